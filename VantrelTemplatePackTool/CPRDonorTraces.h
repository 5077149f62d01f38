#pragma once

#include <cstddef>
#include <vector>

// What a saved project keeps of the computer and the session it was saved on, beyond its
// tracks and its pool: the computer's identity, the focus of the Quick Controls (a channel
// and plug-in slot of the project), the audio and MIDI ports of the computer's devices and
// the connections to them, and the windows of plug-ins and MIDI devices that were open.
// A base made from the project keeps none of them: the identity becomes the zero GUID (the
// project was saved on no computer the user has), the focus paths become empty (as an
// empty project saves them), the port list is emptied, the bus connections are cleared
// and the plug-in and device windows leave the layouts' window lists. The instrument
// rack, whose slots name the instrument channels of the project, holds no slot (as a
// project without instrument tracks saves it: its slot count 0 alone). The input buses,
// which the user names after the devices ("Focusrite Front Stereo"), take the names Cubase
// gives new ones ("Stereo In", "Mono In", "Mono In 2" ...). The plug-ins in the insert
// slots of the buses the base keeps (the donor's mastering chain on its output) are taken
// out, each slot left empty as Cubase saves an empty slot.
namespace CPRDonorTraces {

// What the removal took out (for the harvest's note and a test).
struct CPRDonorTracesRemoved {
    bool computerIdentityReset = false;
    std::size_t focusPathsCleared = 0;
    std::size_t portsRemoved = 0;
    std::size_t connectionsCleared = 0;  // connection lists (one per bus) that named ports
    std::size_t windowsRemoved = 0;
    std::size_t instrumentSlotsRemoved = 0;  // of the instrument rack
    std::size_t inputBusesRenamed = 0;       // named after the computer's devices
    std::size_t insertsRemoved = 0;          // plug-ins in the insert slots of the base's buses
    friend bool operator==(const CPRDonorTracesRemoved&, const CPRDonorTracesRemoved&) = default;
};

// Returns the project without these traces; the sizes around every edit follow. A project
// that lacks one of the places (the form without project layouts, an older version without
// port descriptors) keeps what it has of the others. Throws CPRError naming the byte when
// a place is of another shape than the one the removal knows (the project is then not made
// a base rather than keep what it cannot take out).
std::vector<std::byte> removeDonorTraces(std::vector<std::byte> project, CPRDonorTracesRemoved& done);

}  // namespace CPRDonorTraces
