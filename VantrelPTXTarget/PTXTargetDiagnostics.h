#pragma once

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Model/QRBTargetDiagnostic.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"

#include <string>
#include <vector>

// Everything a Pro Tools conversion of a document will change, lose or refuse:
// the fidelity notes about the document, then what its projection could not
// carry, then the preflight findings of the projected session.

// The preflight found errors; nothing may be written (code `preflight`). The message is
// "PTX conversion cannot start until these preflight issues are resolved:"
// and one line "[category] message" per error finding.
BuildFailure ptxPreflightFailure(const std::vector<QRBTargetDiagnostic>& findings);

// The description of the error findings, or "" when there is none.
std::string ptxPreflightErrorDescription(const std::vector<QRBTargetDiagnostic>& findings);

// A MIDI source whose clips start before its origin: a note of the shift the
// writer will apply, or a refusal when it cannot be applied safely.
struct PTXMIDISourceRebaseFinding {
    bool isRefusal = false;
    std::string message;
    friend bool operator==(const PTXMIDISourceRebaseFinding&, const PTXMIDISourceRebaseFinding&) = default;
};

// One finding per MIDI source that needs a shift, ordered by message.
std::vector<PTXMIDISourceRebaseFinding> collectPTXMIDISourceRebaseFindings(const QRBSession& session);

// The findings of the document-level notes (ids "ptx.session-duration",
// "ptx.vca-omitted.k", ... "ptx.media-identity.k"), in order. The session
// length is compared with the timeline limit at the session's sample rate.
std::vector<QRBTargetDiagnostic> collectPTXDocumentDiagnostics(const QRBSession& session);

// The document-level notes, then the projection's losses, then the preflight of the projection.
std::vector<QRBTargetDiagnostic> collectPTXTargetDiagnostics(const QRBSession& session);

// Throws BuildFailure (preflight) when collectPTXTargetDiagnostics holds an error.
void requirePTXPreflightClean(const QRBSession& session);
