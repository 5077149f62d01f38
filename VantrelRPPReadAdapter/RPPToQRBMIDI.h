#pragma once

#include "VantrelRPPRead/RPPProject.h"
#include "VantrelRPPReadAdapter/RPPToQRBTrackRecords.h"

#include "VantrelCore/Model/QRBMIDI.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class ConversionCancellationToken;
struct RPPPreflightReport;

// The QRB MIDI source identifier of each MIDI item, keyed by the item's place in
// the project it was resolved from (valid while that project lives unchanged).
using RPPMIDISourceIDs = std::unordered_map<const RPPItem*, std::string>;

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

// The MIDI sources of a project and the source identifier of each MIDI item.
struct ResolvedPools {
    std::vector<QRBMIDISource> sources;  // in order of first appearance
    RPPMIDISourceIDs sourceIDs;          // one entry per MIDI item of the project
};

// Gives every MIDI item of the project its source identifier and returns the
// sources in order of first appearance; the project is left as it is. Pools
// whose items disagree or that no item fills are reported as blocking errors;
// dropped SysEx and uncarried meta events are reported as warnings.
// Throws ConversionCancellationError, tested before each track when a token is given.
ResolvedPools resolvePools(const RPPProject& project, const RPPTickConverter& ticks, RPPPreflightReport& report,
                           const ConversionCancellationToken* cancellation = nullptr);

}  // namespace RPPToQRBMIDI
