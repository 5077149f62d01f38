#pragma once

#include "VantrelRPPRead/RPPProject.h"
#include "VantrelRPPReadAdapter/RPPToQRBTrackRecords.h"

#include "VantrelCore/Model/QRBMIDI.h"

#include <cstdint>
#include <string>
#include <vector>

class ConversionCancellationToken;
struct RPPPreflightReport;

// MIDI items of a project as QRB MIDI sources, pooled items merged into one source.
namespace RPPToQRBMIDI {

struct ItemEvents {
    std::vector<QRBMIDINote> notes;
    std::vector<QRBMIDIController> controllers;
    std::vector<QRBMIDISysEx> sysex;
    std::string fingerprint;  // canonical text of the three lists
};

// The events of one item in QRB ticks, sorted, with their fingerprint.
ItemEvents convertEvents(const RPPItem& item);

// Gives every MIDI item of the project its source identifier (written into
// `midiSourceID`) and returns the sources in order of first appearance. Pools
// whose items disagree or that no item fills are reported as blocking errors;
// dropped SysEx and uncarried meta events are reported as warnings.
// Throws ConversionCancellationError, tested before each track when a token is given.
std::vector<QRBMIDISource> resolvePools(RPPProject& project, const RPPTickConverter& ticks,
                                        RPPPreflightReport& report,
                                        const ConversionCancellationToken* cancellation = nullptr);

}  // namespace RPPToQRBMIDI
