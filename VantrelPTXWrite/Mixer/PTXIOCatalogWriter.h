#pragma once

#include "VantrelPTXRead/Format/PTXBusCatalogLayout.h"
#include "VantrelPTXRead/Format/PTXBusPathLayouts.h"
#include "VantrelPTXWrite/Mixer/PTXIORows.h"
#include "VantrelPTXWrite/Mixer/PTXIOSettings.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"
#include "VantrelPTXWrite/Spec/PTXRoutingSpecs.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class PTXRandomSource;
struct PTXIOSetup;
struct PTXIOStep;

// The I/O catalogue of a session: the bus catalogue (0x2603), the passes of
// the bus-path mirror catalogue (0x1022: two mirrored passes, or the one counted
// list the sessions Pro Tools saves hold) and the I/O settings owner (0x2033).
// Every operation changes the session buffer in place and applies its insertions
// and removals to the session registry before it returns. Failures are
// BuildFailure; each function says what a failure leaves behind.
namespace PTXIOCatalogWriter {

// Ready-made rows and names for the catalogue and the mirror passes, with the
// names of the rows they follow.
struct IOConfigSpec {
    std::vector<std::vector<std::byte>> outputPathRows;
    std::string outputAnchor = "CR";
    std::vector<OutputName> outputNames;
    std::vector<std::vector<std::byte>> busPathRows;
    std::string busAnchor = "CR";
    std::vector<std::vector<std::byte>> busCatalogueRows;
};

struct BusCatalog {
    PTXStructureIndex::Entry owner;
    std::vector<PTXBusCatalogLayout::Row> rows;
};

// The bus catalogue and its rows; throws when there is not exactly one or it does not decode.
BusCatalog busCatalog(std::span<const std::byte> session);
// The mirror catalogue's passes (two mirrored ones, or one); throws like busCatalog.
PTXBusMirrorLayout busPathMirrors(std::span<const std::byte> session);

// Remove the Control Room's sub-paths ("CR.L", "CR.R"), or the whole Control Room
// family with the Default Output Bus slots naming it, from the catalogue and both
// passes. Both check that the two catalogues agree before anything is written.
void checkControlRoomSubPaths(std::vector<std::byte>& session);
void checkControlRoomFamily(std::vector<std::byte>& session);

// Puts ready-made rows into every pass (after the anchors; at the pass's end in a
// session without the anchor row), the catalogue and the
// output-name table. Bus rows take the block type and the length of the
// session's own rows (each Pro Tools version saves a prefix of the builders'
// layout). Throws for an anchor not found once per pass, and when there
// are catalogue rows but no catalogue to take them (before anything is written).
void emitOutputAndBusPaths(std::vector<std::byte>& session, const IOConfigSpec& spec);

// Makes the Control Room a path of the format with the given sub-paths; stereo,
// mono or no format leave the session unchanged.
void emitControlRoom(std::vector<std::byte>& session, const std::optional<std::string>& format,
                     const std::vector<PTXSubPathSpec>& subPaths, PTXRandomSource& random);
// Per mirror pass, the end of its last head=02 row of the Control Room family.
std::vector<std::int64_t> controlRoomAnchor(const PTXBusMirrorLayout& mirrors);

// The first channel id no catalogue row holds.
std::uint16_t allocateChannelID(std::span<const PTXBusCatalogLayout::Row> rows);
// Writes the mix buses and their sub-paths with fresh channel ids: catalogue rows
// behind the catalogue's last row, path rows after the Control Room family in
// both passes. A sub-path names its bus by the bus's path number, counted as the
// session's own sub-paths count theirs; the rows take the shape of the session's
// own rows, as emitOutputAndBusPaths says.
void emitBusPaths(std::vector<std::byte>& session, const std::vector<PTXBusSpec>& buses, PTXRandomSource& random);
// The mix buses to write. A bus that is also a sub-path of another bus of the
// list (a session read back lists every path of its catalogue as a bus) is that
// sub-path, written with its parent, so its name reaches one row; a note names it
// when its format or own sub-paths differ from the sub-path that is written.
std::vector<PTXBusSpec> busesToWrite(const std::vector<PTXBusSpec>& buses, std::vector<std::string>& notes);
// Inserts the path rows after the Control Room family of both passes, recording
// the insertions in the coordinates before the list's first insertion.
void insertMirrorRows(std::vector<std::byte>& session, const std::vector<std::vector<std::byte>>& rows,
                      std::vector<PTXRegistry::Insertion>& insertions);

// The layout of the output members (0x2600) of the session's catalogue rows: the
// block type and format length of the first member its rows hold, so that a new
// member is written as the session's version saves it. Throws BuildFailure when
// the catalogue holds no member, or one of a format length no real session shows
// (only 22 and 29 are known), naming it.
PTXIORows::OutputMemberLayout outputMemberLayout(std::span<const std::byte> session);

// The catalogue and path rows of the hardware output buses, their output
// members in `member`'s layout.
IOConfigSpec hardwareBusRows(const PTXIOSetup& setup, PTXRandomSource& random, PTXIORows::OutputMemberLayout member = {});

// The session's I/O set-up, in the order the catalogue needs: Control Room
// sub-path removal, the Control Room, the hardware buses, the mix buses, the
// Control Room removal and the main output bus.
void writeIO(const PTXIOStep& state, const PTXIOSetup& setup, PTXRandomSource& random);

}  // namespace PTXIOCatalogWriter
