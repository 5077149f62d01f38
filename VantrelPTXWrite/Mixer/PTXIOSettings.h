#pragma once

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The session's I/O settings owner (0x2033): its Default Output Bus table and its
// output-name table. Every operation parses the owner afresh from the buffer it
// changes; failures are BuildFailure with a plain message and leave the buffer
// as the function says.
namespace PTXIOCatalogWriter {

struct IOSettingsLayout {
    struct PathRow {
        std::string name;
        std::int64_t start = 0;  // the row's u32 index
        std::int64_t end = 0;    // behind its name
        friend bool operator==(const PathRow&, const PathRow&) = default;
    };
    PTXStructureIndex::Entry owner;
    std::int64_t headerStart = 0;
    std::vector<std::int64_t> defaultOutputBusSlots;  // 16
    std::int64_t outputNameCountOffset = 0;
    std::vector<PathRow> outputNameRows;
    std::int64_t outputNameRowsEnd = 0;

    // Returns the layout of the one top-level 0x2033 block. Without
    // `requireOutputNames` an owner without a recognisable name table parses with
    // no rows. Throws BuildFailure naming the first part that does not match, or
    // the structure index's fault.
    static IOSettingsLayout parse(std::span<const std::byte> session, bool requireOutputNames);
};

// Makes the bus the default output bus of the format: its identity goes into the
// format's slot and leaves every other slot. Throws for a format without a code,
// a bus missing from the catalogue or a slot of unknown shape.
void resolveMainOutputBus(std::vector<std::byte>& session, const std::string& bus, const std::string& format);

// Adds names to the output-name table (each after the named row when given, else
// at the end), raising the owner's size and its two output-path counters; returns
// the registry insertion the growth needs. Throws before any write for a duplicate
// or empty name, counters that disagree or overflow.
struct OutputName {
    std::string name;
    std::optional<std::string> after;
};
std::vector<PTXRegistry::Insertion> appendOutputNames(std::vector<std::byte>& session, std::span<const OutputName> names);

// Writes the Control Room's part of the physical I/O settings: the output-path
// counters reset, the mono and stereo Default Output Bus slots cleared, the
// Control Room identity, and the output name "CR" renamed "HP". The fields
// behind the device-channel table are found behind it, whatever its length.
void writeControlRoomPhysicalIO(std::vector<std::byte>& session, std::span<const std::byte> identity);

}  // namespace PTXIOCatalogWriter
