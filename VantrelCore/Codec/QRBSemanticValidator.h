#pragma once

struct QRBSession;

// The semantic validator of QRB documents: rules on a session value that JSON
// kinds cannot show. Both passes stop at the first violation and throw it as a
// QRBSerialization::QRBError (ruleViolation) naming the JSON path of the value.
namespace QRBSerialization {

// Value ranges and the consistency of single records (an end after its start, a
// range marker with an end, declared channel counts in pairs, output connection
// widths, surround panner lanes). The encoder runs it on the caller's session.
void validateRanges(const QRBSession& session);

// Identifiers, references and relations: unique and resolvable pool-file, bus,
// MIDI source, alternative and take ids, bus parents without cycles, timebase
// inheritance, insert slots, send slots and MIDI source windows. Encoder and
// decoder both run it.
void validateReferences(const QRBSession& session);

}  // namespace QRBSerialization
