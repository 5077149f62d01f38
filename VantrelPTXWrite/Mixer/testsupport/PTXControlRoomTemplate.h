#pragma once

#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The I/O part of an empty session as the I/O writers expect it and as no
// session Pro Tools saved at hand holds it: a stereo Control Room "CR" with its
// mono sub-paths "CR.L" and "CR.R" in the bus catalogue (0x2603), the head=01
// path "CR" and the head=02 paths "CR", "CR.L", "CR.R" in both mirror passes of
// the path catalogue (0x1022), and an I/O settings owner (0x2033) whose
// Default Output Bus table names the Control Room for stereo and whose
// output-name table lists the given names. Every block is built field by field
// from the row layouts; nothing comes from the writer's own builders.
// Test support only: never a default, never shipped.
namespace PTXControlRoomTemplate {

using Bytes = std::vector<std::byte>;

// The identities the template's rows carry (8 bytes each, all different).
struct Identities {
    Bytes controlRoom;        // the "CR" path (catalogue row and head=02 rows)
    Bytes controlRoomOutput;  // its output: the catalogue row's child and the head=01 row
    Bytes left;
    Bytes right;
};
Identities identities();

struct Options {
    std::vector<std::string> outputNames{"CR", "Analog 1-2"};
    std::uint32_t deviceChannels = 0;  // each 8 bytes of 0x11 in the device-channel table
};

// The three blocks, in session order.
struct IOBlocks {
    Bytes catalogue;
    Bytes mirrors;
    Bytes settings;
};
IOBlocks controlRoomIO(const Options& options = {});

// A session of the three blocks alone (no registry), stored as written.
Bytes session(const IOBlocks& blocks);

// The de-scrambled session with its bus catalogue, path catalogue and I/O
// settings owner (consecutive, as in every session Pro Tools 2022.12 saved)
// replaced by the blocks; the registry's addresses and `sites` behind them
// follow the change of length.
Bytes withIO(const Bytes& session, const IOBlocks& blocks, std::map<std::string, std::vector<std::int64_t>>* sites = nullptr);

// The pack with its empty session template's I/O replaced by the blocks.
TemplatePack withIO(TemplatePack pack, const IOBlocks& blocks);

}  // namespace PTXControlRoomTemplate
