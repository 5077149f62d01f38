#pragma once

#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <vector>

// Packs and sessions for the pool writer's tests, made at test time from the
// shared real sessions of Pro Tools 2019.6.
namespace PTXPoolTestPack {

// The base templates of the pool blocks (0x0F3D, 0x1004, 0x262A): the whole
// blocks of a session that holds one file.
TemplatePack poolPack();

// A real empty session of the same version, de-scrambled.
std::vector<std::byte> emptySession2019();

}  // namespace PTXPoolTestPack
