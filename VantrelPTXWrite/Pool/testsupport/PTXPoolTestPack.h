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

// The pack harvested at test time from a real empty session of Pro Tools
// 2022.12, with the embedded default's templates it lacks, and with what a session with tracks, pool files and clips needs that an
// empty session cannot give, cut from the same one-file session of Pro Tools
// 2019.6: its stereo audio track's container ("ptx.automation.stereo") and the
// pool's base templates.
TemplatePack sessionPack();

}  // namespace PTXPoolTestPack
