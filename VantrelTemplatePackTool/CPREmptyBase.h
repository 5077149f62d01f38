#pragma once

#include "VantrelTemplatePackTool/CPRDonorTraces.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The empty base of a Cubase/Nuendo pack, made from a project Cubase saved: every
// track of the Arrangement list is taken out but the system outputs folder ("Input/
// Output Channels", which holds the output device track with the tempo and signature
// tracks). What the removal touches is repaired: the list's size fields and child
// count, the enclosing chunks, the class declarations the removed tracks made that
// later objects refer to (declared again where the first later object uses them), the
// index rows before the arrangement set-up, and the track lists of the layouts (both, or
// the window layouts alone in the form Cubase LE and Elements save). The
// entries of the pool's root folders (audio and video files, the trash) are taken out
// too, the folders' child counts set to zero: a base carries nothing of the project it
// came from. The result parses, passes the structural check and holds no track and no
// pool entry. What it keeps of the computer and session it was saved on (its identity,
// the Quick Controls' focus, the device ports and connections, plug-in windows) is taken
// out as well (CPRDonorTraces).
namespace CPREmptyBase {

// What the strip took out (for the harvest's note and a test).
struct CPRStripSummary {
    std::size_t tracksRemoved = 0;
    std::size_t poolEntriesRemoved = 0;
    std::size_t eventsRemoved = 0;
    std::size_t classesDeclaredAgain = 0;
    std::size_t bytesRemoved = 0;
    CPRDonorTraces::CPRDonorTracesRemoved traces;  // of the computer and session it was saved on
    friend bool operator==(const CPRStripSummary&, const CPRStripSummary&) = default;
};

// Returns the project without its tracks and pool entries. Throws CPRError when it
// cannot be made empty this way: it has no tempo track, no system outputs
// folder as its first track, a removed declaration is named by a word that does not head an
// object, or the result does not validate.
std::vector<std::byte> stripToEmptyProject(std::span<const std::byte> project, CPRStripSummary* summary = nullptr);

// Returns the project with every entry of its pool's root folders taken out (audio and
// video files, the trash), the folders' child counts zero, the classes the entries
// declared declared again where a later object first uses them; `done` counts the
// entries and bytes. Throws CPRError when a later word names a removed declaration
// without heading an object. The tracks stay: their events may still name the clips.
std::vector<std::byte> stripPoolEntries(std::vector<std::byte> project, CPRStripSummary& done);

// Returns the project with the events of the Arrangement list child [trackStart,
// trackEnd) taken out: its event count zero, the classes the events declared declared
// again where a later object first uses them (the rest of the track, or a later track),
// the size fields around repaired. The classes the tracks before it declared that it
// names are declared again in it first, so that it can be cut out on its own. What else of the project names the events (a reuse
// event of another track naming a clip one of them holds) is left as it is: the result
// serves to cut the track out, not as a project. Throws CPRError when the events do not
// follow one another from the count on, or a later word names a removed declaration
// without heading an object.
std::vector<std::byte> stripTrackEvents(std::span<const std::byte> project, std::int64_t trackStart, std::int64_t trackEnd,
                                        CPRStripSummary* summary = nullptr);

}  // namespace CPREmptyBase
