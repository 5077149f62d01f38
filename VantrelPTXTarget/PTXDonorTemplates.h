#pragma once

#include "VantrelCore/Model/QRBPoolFile.h"
#include "VantrelCore/Model/QRBTargetDiagnostic.h"
#include "VantrelPTXTargetProjection/PTXMIDITrackProjection.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

// The donor templates a Pro Tools session is spliced from. Only templates that
// Pro Tools itself saved can be used; the program ships the few documented byte
// for byte, the rest come from a pack harvested from the user's own sessions
// (LX_PTX_TEMPLATE_PACK). A session whose templates are not all at hand cannot
// be written; the preflight says which are missing and how to supply them.
namespace PTXDonorTemplates {

// The template ids the session needs: the empty session it starts from, the
// containers and view states of its tracks, the one-track family when its
// pool (`poolFiles`, as the document holds them) holds audio files, and the
// marker row when it has markers.
std::vector<std::string> requiredTemplateIDs(const PTXSessionSpec& spec, std::span<const QRBPoolFile> poolFiles);

// A needed template the pack cannot give, and why.
struct Missing {
    std::string id;
    std::string reason;
    friend bool operator==(const Missing&, const Missing&) = default;
};

// The needed templates the pack lacks or marked unavailable, or that the
// builder's own checks refuse (the empty session; the marker row, with the empty
// session's marker layout), in the order needed.
std::vector<Missing> missingTemplates(const std::vector<std::string>& required, const TemplatePack& pack);

// The error "ptx.donor-templates" naming each missing template with its reason
// and how to supply a pack; nothing when none is missing.
std::optional<QRBTargetDiagnostic> diagnostic(const std::vector<Missing>& missing, const std::string& packName);

// The finding for the session description against the process's pack (LX_PTX_TEMPLATE_PACK, else
// the embedded default); a pack that does not load makes every needed template
// missing, with the pack's error as the reason.
std::optional<QRBTargetDiagnostic> check(const PTXSessionSpec& spec, std::span<const QRBPoolFile> poolFiles);

// The finding for the session description against the given pack; the pack's
// default panner is needed too where a send's carrier in it is compact and the
// send's panner moves more than its front and rear pan.
std::optional<QRBTargetDiagnostic> check(const PTXSessionSpec& spec, std::span<const QRBPoolFile> poolFiles,
                                         const TemplatePack& pack);

// What the pack offers a document's MIDI tracks: whether it holds a usable MIDI
// and Instrument track container, and the format of its Instrument container
// (the harvest's "track.instrument.format", stereo when the pack does not say).
PTXMIDITrackProjection::Targets midiTrackTargets(const TemplatePack& pack);

// The same for the process's pack; a pack that does not load offers neither
// container.
PTXMIDITrackProjection::Targets midiTrackTargets();

}  // namespace PTXDonorTemplates
