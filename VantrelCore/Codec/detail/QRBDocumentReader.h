#pragma once

// The document's reading of its text, in one pass over it. The elements of
// $.session.tracks, almost all of a large document, are checked pass by pass
// and mapped as they are read, their clips straight from the text into records,
// and no tree of a track outlives it. The session's lists of records (pool
// files, markers ...) and its text maps go straight into records too when every
// element reads as the schema accepts it. The rest of the document becomes a
// tree for the passes to check as usual, without what was read apart.

#include "VantrelCore/Codec/QRBError.h"
#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Model/QRBTrack.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QRBSerialization::detail {

// The first fault each pass met in the elements of "tracks", in the order that
// pass meets them; the decoder throws each where its pass reaches "tracks".
struct TrackFaults {
    std::optional<QRBError> sessionPass;
    std::optional<QRBError> insertPayloads;
    std::optional<QRBError> inlineMIDI;  // the MIDI pass's search for inline payloads
    std::optional<QRBError> midiClips;   // the MIDI pass's MIDI clip lists
    // The mapping is lenient and has no faults of its own today; one it had
    // would come after the passes' and the rest of the session's.
    std::optional<QRBError> mapping;

    bool any() const { return sessionPass || insertPayloads || inlineMIDI || midiClips || mapping; }
};

// The elements of the list $.session.tracks, when that member is a list.
struct TracksReadApart {
    std::vector<QRBTrack> tracks;  // mapped while no fault is known; incomplete after one
    TrackFaults faults;
};

// Members of $.session other than "tracks" read straight into records: a list
// of records, or a text map, checked by the session pass, whose every element
// reads as the schema accepts it and as the mapping gives it (the quick
// reading of records). Their values have no fault in any pass: they are left
// out of the tree, and the mapped session takes them from here.
struct SessionMembersReadApart {
    QRBSession records;         // the members read apart; every other member is default
    std::uint64_t members = 0;  // one bit per field of the session's description, by index
    // "midiSources", read apart when every source is one the MIDI pass accepts
    // whole: notes, controller lanes and their sample rows, no SysEx.
    bool midiSources = false;

    // Moves the members read apart into `session`.
    void moveInto(QRBSession& session);
};

// What a reading tells as it goes, for a caller that compares the document
// with the session it was written from and lets go of that session's parts as
// they are compared.
struct ReadingWatch {
    // Each element of a "tracks" list as soon as it is mapped, with its index in
    // that list; a later "tracks" list (the last one counts) starts again at 0.
    // A track with a fault, or after one, is not mapped.
    std::function<void(std::size_t index, const QRBTrack& track)> track;
    // Each member of the session object once it has been read, in the order of
    // the text: `apart` holds the value of a member read apart (under the same
    // member), and is nullptr for "tracks" and for a member left in the tree.
    std::function<void(std::string_view key, const QRBSession* apart)> member;
    // Each element of a list of records read apart as soon as it is read: `field`
    // is the index of the session field in its description, `record` points to
    // an element of that member's type. A list one of whose elements then does
    // not read quickly is left to the tree after all (`member` says so).
    std::function<void(int field, std::size_t index, const void* record)> record;
    // The caller's own list for a list of records read apart (`field` as for
    // `record`; a std::vector of that member's elements), or nullptr: each
    // element read, once `record` has heard it, takes the place of the lent
    // element at its index, and the list, cut to the elements read (or extended
    // by those past its end), becomes the member read apart. Asked for once a
    // list has an element; from then on the lent list no longer holds the
    // caller's elements, even where the list is then left to the tree.
    std::function<void*(int field)> listToReadInto;
    // For a text still being written: how many of its bytes are there, asked
    // as the reading goes on (JSONTextReader::onWritten); the text given to
    // the reading holds those there at its start. A reading that gives up
    // throws the JSONError of the bytes there then (throwTextFault).
    std::function<std::size_t(std::size_t reached)> written;
};

// Reads `text` into `document`, a tree of all of it but a $.session.tracks that
// is a list (left out of the tree) and the session members read apart; `tracks`
// gets that list's elements and `members` those members. As the parser does,
// the last of repeated keys wins. Once a track fails the session pass, which no
// fault of a later track can precede, later tracks are only read past. Throws
// JSONTextReader::GaveUp where nlohmann's parser refuses the text. `progress`,
// when given, hears now and then how many bytes at the text's start the
// reading is done with (those before the session member, or the track, being
// read) and how far it has read (see JSONTextReader::onProgress).
void readDocumentText(std::string_view text, nlohmann::json& document, TracksReadApart& tracks,
                      SessionMembersReadApart& members,
                      const std::function<void(std::size_t doneWith, std::size_t reached)>& progress = nullptr,
                      const ReadingWatch& watch = {});

// Throws the JSONError of text that readDocumentText refused, as the parser words it.
[[noreturn]] void throwTextFault(std::string_view text);
// Throws a JSONError unless the document is an object or an array.
void checkTopLevelKind(const nlohmann::json& document);
// Reads "qrb", "session" and "audioDir" of the document in this order, and
// returns the version; throws the QRBError of the first fault.
std::int64_t readTopLevel(const nlohmann::json& document, std::optional<std::string>& audioDir);

}  // namespace QRBSerialization::detail
