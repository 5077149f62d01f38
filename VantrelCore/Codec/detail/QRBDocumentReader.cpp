#include "VantrelCore/Codec/detail/QRBDocumentReader.h"

#include "VantrelCore/Codec/QRBClipObject.h"
#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Codec/QRBTrackObject.h"
#include "VantrelCore/Codec/detail/QRBClipDescription.h"
#include "VantrelCore/Codec/detail/QRBJSONTextReader.h"
#include "VantrelCore/Codec/detail/QRBSchemaReaders.h"
#include "VantrelCore/Codec/detail/QRBSessionDescription.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace QRBSerialization::detail {

namespace {

namespace S = QRBSchemaReader::detail;

// Keeps the first fault of one pass: runs `check` unless that pass has one.
// Only faults of the document are kept; any other exception is a fault of this
// code and goes on to the caller.
template <class Check>
void keepFirstFault(std::optional<QRBError>& first, Check&& check) {
    if (first) {
        return;
    }
    try {
        check();
    } catch (const QRBError& fault) {
        first = fault;
    }
}

// --- Tracks -----------------------------------------------------------------

// Members of a track read straight from the text into its record: the long
// lists of rows (a volume lane holds a point per change of level), whose every
// row the quick reading takes only in the form the schema accepts, and the
// MIDI clips, each taken only when every member is one of the description's in
// the form both the session pass and the MIDI pass accept. No rule of the
// track reads them, and neither holds a key the MIDI pass's search for inline
// MIDI could meet (no description lists one), so no pass could find a fault in
// what the tree of the track lacks; a value the quick reading leaves is read
// into the tree as before.
constexpr std::string_view kTrackMembersReadApart[] = {"volume", "midiClips"};

template <std::size_t Index>
constexpr bool trackFieldReadsApart() {
    constexpr const auto& f = fieldAt<QRBTrack, Index>();
    using F = std::decay_t<decltype(f)>;
    if constexpr (!kHasMember<F>) {
        return false;
    } else {
        for (const RecordRule<QRBTrack>& rule : rulesOf<QRBTrack>()) {
            if (rule.key == f.key || rule.checkedAfter() == f.key) return false;
        }
        return f.pass == SchemaPass::first && f.presence == Presence::optional && f.absentKind.empty() &&
               std::find(std::begin(kTrackMembersReadApart), std::end(kTrackMembersReadApart), f.key) !=
                   std::end(kTrackMembersReadApart);
    }
}

// The index of the track field with the key when it is read apart, else -1.
int trackFieldReadApart(std::string_view key) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        int found = -1;
        static_cast<void>(((trackFieldReadsApart<I>() && kKeys<QRBTrack>[I] == key
                                ? (found = static_cast<int>(I), true)
                                : false) ||
                           ...));
        return found;
    }(std::make_index_sequence<kFieldCount<QRBTrack>>());
}

// Reads the value of the track field `index` into its member of `track`; false,
// with the reader anywhere in the value, when it does not read quickly.
bool readTrackFieldApart(int index, JSONTextReader& text, QRBTrack& track, TextScratch& scratch) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        bool read = false;
        static_cast<void>(((static_cast<int>(I) == index
                                ? (read = [&] {
                                       if constexpr (trackFieldReadsApart<I>()) {
                                           return readFieldText<QRBTrack, I>(text, track, scratch);
                                       } else {
                                           return false;
                                       }
                                   }(),
                                   true)
                                : false) ||
                           ...));
        return read;
    }(std::make_index_sequence<kFieldCount<QRBTrack>>());
}

// Moves the members of the fields in `fields` (one bit per field, by index) from `from` into `to`.
void moveTrackFieldsApart(std::uint64_t fields, QRBTrack& from, QRBTrack& to) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        const auto move = [&]<std::size_t Index>(std::integral_constant<std::size_t, Index>) {
            if constexpr (trackFieldReadsApart<Index>()) {
                constexpr const auto& f = fieldAt<QRBTrack, Index>();
                if ((fields & (std::uint64_t{1} << Index)) != 0) to.*(f.member) = std::move(from.*(f.member));
            }
        };
        (move(std::integral_constant<std::size_t, I>{}), ...);
    }(std::make_index_sequence<kFieldCount<QRBTrack>>());
}

class TrackReader {
public:
    TrackReader(JSONTextReader& text, TracksReadApart& out, const ReadingWatch& watch)
        : text_(text), out_(out), watch_(watch) {}

    // The elements of the list at the reader's position.
    void readTracks() {
        text_.expect('[');
        if (text_.consume(']')) {
            return;
        }
        std::size_t index = 0;
        do {
            // A track's clips are read again (rewind, placeClips) only within the track.
            text_.keepFrom(text_.position());
            readTrack(index++);
        } while (text_.consume(','));
        text_.expect(']');
    }

private:
    void readTrack(std::size_t index) {
        // An earlier track's session-pass fault precedes any of this one.
        if (out_.faults.sessionPass) {
            text_.skipValue();
            return;
        }
        const QRBJSONPath root;
        const QRBJSONPath session = root / "session";
        const QRBJSONPath tracks = session / "tracks";
        const QRBJSONPath path = tracks / index;
        Json track;
        if (text_.peek() != '{') {
            text_.readValue(track);
            check(track, path);
            return;
        }
        readMembers(track, path);
        if (clipFault_) {
            placeClips(track);
        }
        check(track, path);
        if (!out_.faults.any()) {
            keepFirstFault(out_.faults.mapping, [&] {
                for (auto& [index, tree] : clipTrees_) {
                    clips_[index] = decodeClipObject(tree);
                }
                QRBTrack& mapped = out_.tracks.emplace_back(decodeTrackObject(track));
                mapped.clips.assign(std::make_move_iterator(clips_.begin()), std::make_move_iterator(clips_.end()));
                moveTrackFieldsApart(fieldsApart_, apart_, mapped);
            });
            if (watch_.track && !out_.faults.mapping) {
                watch_.track(index, out_.tracks.back());
            }
        }
    }

    // Every member but a "clips" list becomes the track's tree; the clips, the
    // bulk of a track, are read into records as the text goes.
    void readMembers(Json& track, const QRBJSONPath& path) {
        text_.expect('{');
        track = Json(Json::value_t::object);
        auto& members = track.get_ref<Json::object_t&>();
        forgetClips();
        fieldsApart_ = 0;
        if (text_.consume('}')) {
            return;
        }
        do {
            std::string key(text_.readString());
            text_.expect(':');
            if (key == "clips") {
                forgetClips();
                members.erase("clips");
                if (text_.peek() == '[') {
                    readClips(path);
                    continue;
                }
            }
            // The last of repeated keys wins, read apart or into the tree.
            if (const int field = trackFieldReadApart(key); field >= 0) {
                const std::uint64_t bit = std::uint64_t{1} << field;
                members.erase(key);
                fieldsApart_ &= ~bit;
                const char* start = text_.position();
                if (readTrackFieldApart(field, text_, apart_, scratch_)) {
                    fieldsApart_ |= bit;
                    continue;
                }
                text_.rewind(start);
            }
            text_.readValue(members[std::move(key)]);
        } while (text_.consume(','));
        text_.expect('}');
    }

    void forgetClips() {
        clips_.clear();
        clipTexts_.clear();
        clipTrees_.clear();
        clipFault_ = false;
    }

    void readClips(const QRBJSONPath& trackPath) {
        text_.expect('[');
        if (text_.consume(']')) {
            return;
        }
        const QRBJSONPath clipsPath = trackPath / "clips";
        std::size_t index = 0;
        do {
            const char* start = text_.position();
            QRBNestedClip& clip = clips_.emplace_back();
            if (!readRecordText(text_, clip, scratch_)) {
                text_.rewind(start);
                clip = QRBNestedClip{};
                readClipTree(clipsPath / index, index);
            }
            clipTexts_.emplace_back(start, static_cast<std::size_t>(text_.position() - start));
            ++index;
        } while (text_.consume(','));
        text_.expect(']');
    }

    // A clip the direct reading leaves alone, checked as a tree by the passes
    // that look into clips; mapped with its track. Its tree is kept until then,
    // also for the case that one clip has a fault.
    void readClipTree(const QRBJSONPath& path, std::size_t index) {
        Json& tree = clipTrees_.emplace_back(index, Json()).second;
        text_.readValue(tree);
        try {
            S::readClip(tree, path);
            // A clip lies four levels below the session object.
            S::rejectInlineMIDIPayload(tree, path, 4);
        } catch (const QRBError&) {
            clipFault_ = true;
        }
    }

    // A clip has a fault: the passes must see the clips in the track, to meet
    // its faults in their order among the track's. The clips read straight from
    // the text have none, and are read again, as trees, from their text: only
    // in this track, and only in a faulty document. The clips' trees move into
    // the track, which is not mapped: a fault is known.
    void placeClips(Json& track) {
        Json clips(Json::value_t::array);
        auto& elements = clips.get_ref<Json::array_t&>();
        elements.reserve(clips_.size());
        auto tree = clipTrees_.begin();
        for (std::size_t i = 0; i < clips_.size(); ++i) {
            if (tree != clipTrees_.end() && tree->first == i) {
                elements.push_back(std::move(tree->second));
                ++tree;
            } else {
                JSONTextReader clipText(clipTexts_[i]);
                clipText.readValue(elements.emplace_back());
            }
        }
        track["clips"] = std::move(clips);
    }

    // Each pass's checks of the track, for the passes that have not met a fault
    // in an earlier track.
    void check(const Json& track, const QRBJSONPath& path) {
        TrackFaults& faults = out_.faults;
        keepFirstFault(faults.sessionPass, [&] { S::checkTrackObject(track, path); });
        if (faults.sessionPass) {
            return;
        }
        keepFirstFault(faults.insertPayloads, [&] { S::checkTrackInsertPayloads(track, path); });
        // A track lies two levels below the session object.
        keepFirstFault(faults.inlineMIDI, [&] { S::rejectInlineMIDIPayload(track, path, 2); });
        keepFirstFault(faults.midiClips, [&] { S::checkTrackMIDIClips(track, path); });
    }

    JSONTextReader& text_;
    TracksReadApart& out_;
    const ReadingWatch& watch_;
    TextScratch scratch_;                // kept from clip to clip
    std::vector<QRBNestedClip> clips_;   // of the track being read
    std::vector<std::string_view> clipTexts_;  // their text
    std::vector<std::pair<std::size_t, Json>> clipTrees_;  // its clips read as trees, by index
    bool clipFault_ = false;             // one of those has a fault
    QRBTrack apart_;                     // the members of the track being read that were read apart
    std::uint64_t fieldsApart_ = 0;      // which those are, one bit per field by index
};

// --- Session members read apart ---------------------------------------------------

// The elements of a list read one by one, held in pieces of a bounded size and
// joined once at their exact count: a list of a large session (ninety thousand
// pool files) neither keeps the spare room of a vector grown by doubling, up to
// as much again as it holds, nor asks for that doubled room in one block.
//
// With a list lent by the caller (ReadingWatch::listToReadInto), each element
// read takes the place of the lent one at its index once kept, and only those
// past the lent list's end go into pieces: a list as long as the caller's
// (a session's, read back from its own text) needs no block of its own, and the
// caller's is not held beside the read one.
template <class T>
class PiecewiseList {
public:
    explicit PiecewiseList(std::vector<T>* lent = nullptr) : lent_(lent) {}

    // The place of the next element, default made; keep() ends it.
    T& next() {
        if (lent_ != nullptr && count_ < lent_->size()) {
            renewHeld();
            return held_;
        }
        if (pieces_.empty() || pieces_.back().size() >= kPieceElements) {
            const std::size_t room = pieces_.empty() ? kFirstPieceElements : kPieceElements;
            pieces_.emplace_back().reserve(room);
        }
        return pieces_.back().emplace_back();
    }

    // Keeps the element next() gave, read and heard.
    void keep() {
        if (lent_ != nullptr && count_ < lent_->size()) {
            (*lent_)[count_] = std::move(held_);
        }
        ++count_;
    }

    // Moves the elements kept into `out`, in their order, giving up each piece
    // once moved; a lent list's elements past those kept go.
    void moveInto(std::vector<T>& out) {
        out.clear();
        if (lent_ != nullptr) {
            if (count_ < lent_->size()) {
                lent_->erase(lent_->begin() + static_cast<std::ptrdiff_t>(count_), lent_->end());
            }
            out = std::move(*lent_);
        }
        out.reserve(count_);
        for (auto& piece : pieces_) {
            out.insert(out.end(), std::make_move_iterator(piece.begin()), std::make_move_iterator(piece.end()));
            std::vector<T>().swap(piece);
        }
        pieces_.clear();
        count_ = 0;
    }

private:
    // Makes the held element a default one again: in its place when that
    // cannot throw, with no default element made beside it and moved in.
    void renewHeld() {
        if constexpr (std::is_nothrow_default_constructible_v<T>) {
            std::destroy_at(&held_);
            std::construct_at(&held_);
        } else {
            held_ = T{};
        }
    }

    static constexpr std::size_t kPieceElements = std::max<std::size_t>(16, (std::size_t{512} << 10) / sizeof(T));
    // Most lists are short: the first piece is small and grows as a vector does.
    static constexpr std::size_t kFirstPieceElements = 16;
    std::vector<T>* lent_ = nullptr;
    T held_{};  // an element read into a lent place, until kept
    std::vector<std::vector<T>> pieces_;
    std::size_t count_ = 0;
};

template <class Kind>
struct RecordListTraits {
    static constexpr bool isRecordList = false;
};
template <Described Record, std::vector<Record> TextScratch::*Scratch>
struct RecordListTraits<RecordListKind<Record, Scratch>> {
    static constexpr bool isRecordList = true;
    using Element = Record;
};

// The session's members that grow with a session, one element a media file or
// a marker, and that no pass but the session pass looks into beyond their keys
// (the insert-payload pass reads only inserts, the MIDI pass only MIDI sources
// and tracks besides its search for inline MIDI keys, which no record read
// quickly has).
constexpr std::string_view kMembersReadApart[] = {"poolFiles", "audioAbsPaths", "markers", "videoClips"};

// True for a session field read apart: one of those, checked by the session
// pass, with a member, and a list of records the quick reading takes (no
// checks of the object, which need the tree) or a text map.
template <std::size_t Index>
constexpr bool readsApart() {
    constexpr const auto& f = fieldAt<QRBSession, Index>();
    using F = std::decay_t<decltype(f)>;
    using Kind = typename F::KindType;
    if constexpr (!kHasMember<F>) {
        return false;
    } else if (f.pass != SchemaPass::first ||
               std::find(std::begin(kMembersReadApart), std::end(kMembersReadApart), f.key) ==
                   std::end(kMembersReadApart)) {
        return false;
    } else if constexpr (RecordListTraits<Kind>::isRecordList) {
        return objectChecksOf<typename RecordListTraits<Kind>::Element>().size() == 0;
    } else {
        return std::is_same_v<Kind, TextMapKind>;
    }
}

// Reads the value of the session field `Index` into its member; false, with
// the reader anywhere in the value, when an element does not read quickly.
template <std::size_t Index>
bool readApart(JSONTextReader& text, QRBSession& session, TextScratch& scratch, const ReadingWatch& watch) {
    constexpr const auto& f = fieldAt<QRBSession, Index>();
    using F = std::decay_t<decltype(f)>;
    using Kind = typename F::KindType;
    if constexpr (RecordListTraits<Kind>::isRecordList) {
        if (!text.consume('[')) return false;
        auto& records = session.*(f.member);
        records.clear();
        if (text.consume(']')) return f.range.holds(records);
        using Element = typename RecordListTraits<Kind>::Element;
        std::vector<Element>* lent =
            watch.listToReadInto ? static_cast<std::vector<Element>*>(watch.listToReadInto(static_cast<int>(Index)))
                                 : nullptr;
        PiecewiseList<Element> read(lent);
        std::size_t index = 0;
        do {
            auto& record = read.next();
            if (!readRecordText(text, record, scratch)) return false;
            if (watch.record) {
                watch.record(static_cast<int>(Index), index, &record);
            }
            read.keep();
            ++index;
        } while (text.consume(','));
        text.expect(']');
        read.moveInto(records);
        return f.range.holds(records);
    } else {
        typename F::Value value{};
        if (!Kind::read(text, value, scratch) || !f.range.holds(value)) return false;
        session.*(f.member) = std::move(value);
        return true;
    }
}

template <std::size_t Index>
bool readsApartAndReads(JSONTextReader& text, QRBSession& session, TextScratch& scratch, const ReadingWatch& watch) {
    if constexpr (readsApart<Index>()) {
        return readApart<Index>(text, session, scratch, watch);
    } else {
        return false;
    }
}

// The index of the session field with the key when it is read apart, else -1.
int fieldReadApart(std::string_view key) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        int found = -1;
        static_cast<void>(
            ((readsApart<I>() && kKeys<QRBSession>[I] == key ? (found = static_cast<int>(I), true) : false) || ...));
        return found;
    }(std::make_index_sequence<kFieldCount<QRBSession>>());
}

bool readFieldApart(int index, JSONTextReader& text, QRBSession& session, TextScratch& scratch,
                    const ReadingWatch& watch) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        bool read = false;
        static_cast<void>(
            ((static_cast<int>(I) == index ? (read = readsApartAndReads<I>(text, session, scratch, watch), true) : false) ||
             ...));
        return read;
    }(std::make_index_sequence<kFieldCount<QRBSession>>());
}

// --- MIDI sources read apart ------------------------------------------------------

// A note row of four or five integers in the ranges the MIDI pass accepts.
// Inlined into the loop over a list's rows: a session has hundreds
// of thousands, and a call for each would set up its frame and constants anew.
[[gnu::always_inline]] inline bool readNoteRow(JSONTextReader& text, QRBMIDINote& note) {
    std::int64_t values[5] = {};
    std::size_t count = 0;
    // Nearly every row of a written document is read whole at once.
    if (!text.readCompactIntegerRow(values, 5, count)) {
        if (!text.consume('[') || text.consume(']')) return false;
        do {
            if (count == 5 || !readIntegerText(text, values[count])) return false;
            ++count;
        } while (text.consume(','));
        text.expect(']');
    }
    const bool inRange = count >= 4 && values[0] >= 0 && values[1] >= 0 && values[1] <= 127 && values[2] >= 0 &&
                         values[3] >= 1 && values[3] <= 127 && values[4] >= 0 && values[4] <= 15;
    if (!inRange) return false;
    note = QRBMIDINote{.tick = values[0], .pitch = values[1], .lengthTick = values[2], .velocity = values[3],
                       .channel = values[4]};
    return true;
}

// A row of the sample position and length of a note, both not negative.
bool readSampleRow(JSONTextReader& text, std::pair<std::int64_t, std::int64_t>& row) {
    return text.consume('[') && readIntegerText(text, row.first) && row.first >= 0 && text.consume(',') &&
           readIntegerText(text, row.second) && row.second >= 0 && text.consume(']');
}

// An empty list: a source with SysEx stays with the tree.
bool readEmptyList(JSONTextReader& text) {
    return text.consume('[') && text.consume(']');
}

// The rows of a list, collected in `buffer` (kept from list to list) and handed
// to `rows` at their exact count: a session's notes grown by doubling would keep
// up to as much spare room again.
template <class Row, class ReadRow>
bool readRowsInto(JSONTextReader& text, std::vector<Row>& rows, ReadRow&& readRow) {
    rows.clear();
    if (!text.consume('[')) return false;
    if (text.consume(']')) return true;
    do {
        if (!readRow(text, rows.emplace_back())) return false;
    } while (text.consume(','));
    text.expect(']');
    return true;
}

template <class Row, class ReadRow>
bool readRows(JSONTextReader& text, std::vector<Row>& rows, std::vector<Row>& buffer, ReadRow&& readRow) {
    rows.clear();
    if (!readRowsInto(text, buffer, readRow)) return false;
    rows.assign(std::make_move_iterator(buffer.begin()), std::make_move_iterator(buffer.end()));
    return true;
}

// The buffers of the rows of MIDI sources, one for each kind of row.
struct MIDIRowBuffers {
    std::vector<QRBMIDINote> notes;
    std::vector<std::pair<std::int64_t, std::int64_t>> noteSamples;
    std::vector<QRBMIDIController> controllers;
    std::vector<QRBMIDIController::Breakpoint> points;
    std::vector<std::int64_t> pointSamples;
};

bool readPointRow(JSONTextReader& text, QRBMIDIController::Breakpoint& point) {
    std::int64_t values[2] = {};
    std::size_t count = 0;
    if (text.readCompactIntegerRow(values, 2, count)) {
        point.tick = values[0];
        point.value = values[1];
        return count == 2 && point.tick >= 0;
    }
    return text.consume('[') && readIntegerText(text, point.tick) && point.tick >= 0 && text.consume(',') &&
           readIntegerText(text, point.value) && text.consume(']');
}

bool readSampleValue(JSONTextReader& text, std::int64_t& sample) {
    return readIntegerText(text, sample) && sample >= 0;
}

// The members of one object, each read by `readMember` with its index in `keys`:
// false for an empty object, a key not in `keys`, a key given twice or a member
// `readMember` refuses; `seen` marks the keys read, one bit per index.
template <std::size_t N, class ReadMember>
bool readMembersOnce(JSONTextReader& text, const std::string_view (&keys)[N], unsigned& seen, ReadMember readMember) {
    static_assert(N <= 32);
    if (!text.consume('{') || text.consume('}')) return false;
    do {
        const std::string_view key = text.readString();
        const auto found = std::find(std::begin(keys), std::end(keys), key);
        if (found == std::end(keys)) return false;
        const auto index = static_cast<unsigned>(found - std::begin(keys));
        if ((seen & (1u << index)) != 0) return false;
        seen |= 1u << index;
        text.expect(':');
        if (!readMember(index)) return false;
    } while (text.consume(','));
    text.expect('}');
    return true;
}

// A controller lane the MIDI pass accepts whole: a known type, a 7-bit number,
// a channel in 0...15, points of two integers with values in the type's range,
// and sample positions beside the points, one each.
bool readControllerText(JSONTextReader& text, QRBMIDIController& lane, MIDIRowBuffers& buffers) {
    constexpr std::string_view kKeys[] = {"ctrlType", "ctrlNum", "channel", "breakpoints", "breakpointSamples"};
    unsigned seen = 0;
    const bool whole = readMembersOnce(text, kKeys, seen, [&](unsigned index) {
        bool read = false;
        switch (index) {
        case 0: read = readIntegerText(text, lane.ctrlType); break;
        case 1: read = readIntegerText(text, lane.ctrlNum); break;
        case 2: read = readIntegerText(text, lane.channel) && lane.channel >= 0 && lane.channel <= 15; break;
        case 3: read = readRows(text, lane.breakpoints, buffers.points, readPointRow); break;
        default: read = readRows(text, lane.breakpointSamples.emplace(), buffers.pointSamples, readSampleValue); break;
        }
        return read;
    });
    if (!whole) return false;
    constexpr unsigned kRequired = 0b11;
    constexpr unsigned kPoints = 1u << 3;
    if ((seen & kRequired) != kRequired || lane.ctrlType < 1 || lane.ctrlType > 5 || lane.ctrlNum < 0 ||
        lane.ctrlNum > 127) {
        return false;
    }
    if (lane.breakpointSamples &&
        ((seen & kPoints) == 0 || lane.breakpointSamples->size() != lane.breakpoints.size())) {
        return false;
    }
    const std::int64_t lower = lane.ctrlType == 1 ? -8192 : 0;
    const std::int64_t upper = lane.ctrlType == 1 ? 8191 : 127;
    return std::all_of(lane.breakpoints.begin(), lane.breakpoints.end(),
                       [&](const QRBMIDIController::Breakpoint& point) {
                           return point.value >= lower && point.value <= upper;
                       });
}

// One MIDI source that the MIDI pass accepts whole, with what the mapping
// makes of it; false leaves it to the tree. Every member once, "id" present,
// "noteSamples" only beside "notes" and with one row per note, no SysEx.
bool readMIDISourceText(JSONTextReader& text, QRBMIDISource& source, MIDIRowBuffers& buffers,
                        TextScratch& scratch) {
    // Only read to place each note; never handed on.
    auto& samples = buffers.noteSamples;
    constexpr std::string_view kKeys[] = {"id",          "name",        "lengthTick", "lengthSamples", "notes",
                                          "noteSamples", "controllers", "sysex",      "provenance"};
    unsigned seen = 0;
    const bool whole = readMembersOnce(text, kKeys, seen, [&](unsigned index) {
        bool read = false;
        switch (index) {
        case 0:
        case 1:
            read = text.peek() == '"';
            if (read) (index == 0 ? source.id : source.name.emplace()) = text.readString();
            break;
        case 2:
        case 3: {
            std::int64_t length = 0;
            read = readIntegerText(text, length) && length >= 0;
            (index == 2 ? source.lengthTick : source.lengthSamples) = length;
            break;
        }
        case 4:
            read = readRows(text, source.notes, buffers.notes,
                            [](JSONTextReader& reader, QRBMIDINote& note) { return readNoteRow(reader, note); });
            break;
        case 5: read = readRowsInto(text, samples, readSampleRow); break;
        case 6:
            read = readRows(text, source.controllers, buffers.controllers,
                            [&](JSONTextReader& reader, QRBMIDIController& lane) {
                                return readControllerText(reader, lane, buffers);
                            });
            break;
        case 7: read = readEmptyList(text); break;
        default: read = TextMapKind::read(text, source.provenance, scratch); break;
        }
        return read;
    });
    if (!whole) return false;
    constexpr unsigned kID = 1u << 0;
    constexpr unsigned kNotes = 1u << 4;
    constexpr unsigned kSamples = 1u << 5;
    if ((seen & kID) == 0) return false;
    if ((seen & kSamples) != 0) {
        if ((seen & kNotes) == 0 || samples.size() != source.notes.size()) return false;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            source.notes[i].positionSamples = samples[i].first;
            source.notes[i].lengthSamples = samples[i].second;
        }
    }
    return true;
}

bool readMIDISourcesText(JSONTextReader& text, std::vector<QRBMIDISource>& sources, TextScratch& scratch) {
    sources.clear();
    if (!text.consume('[')) return false;
    if (text.consume(']')) return true;
    MIDIRowBuffers buffers;
    PiecewiseList<QRBMIDISource> read;
    do {
        if (!readMIDISourceText(text, read.next(), buffers, scratch)) return false;
        read.keep();
    } while (text.consume(','));
    text.expect(']');
    read.moveInto(sources);
    return true;
}

// --- Document -----------------------------------------------------------------

const Json* topLevelMember(const Json& document, std::string_view key) {
    const auto& members = document.get_ref<const Json::object_t&>();
    const auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
}


// A "tracks" list and the members that read apart are read apart; any other
// value stays in the tree. Of two "tracks", or two of another member, the last
// one counts.
void readSession(JSONTextReader& text, Json& session, TracksReadApart& tracks, SessionMembersReadApart& apart,
                 const ReadingWatch& watch) {
    text.expect('{');
    session = Json(Json::value_t::object);
    auto& members = session.get_ref<Json::object_t&>();
    if (text.consume('}')) {
        return;
    }
    const auto heard = [&](std::string_view key, const QRBSession* value) {
        if (watch.member) {
            watch.member(key, value);
        }
    };
    TextScratch scratch;
    do {
        // A member read apart is read again from its start only while it is read.
        text.keepFrom(text.position());
        std::string key(text.readString());
        text.expect(':');
        if (key == "tracks") {
            tracks = TracksReadApart{};
            members.erase("tracks");
            if (text.peek() == '[') {
                TrackReader(text, tracks, watch).readTracks();
                heard(key, nullptr);
                continue;
            }
        } else if (key == "midiSources") {
            apart.midiSources = false;
            members.erase(key);
            const char* start = text.position();
            if (readMIDISourcesText(text, apart.records.midiSources, scratch)) {
                apart.midiSources = true;
                heard(key, &apart.records);
                continue;
            }
            apart.records.midiSources.clear();
            text.rewind(start);
        } else if (const int field = fieldReadApart(key); field >= 0) {
            const std::uint64_t bit = std::uint64_t{1} << field;
            apart.members &= ~bit;
            members.erase(key);
            const char* start = text.position();
            if (readFieldApart(field, text, apart.records, scratch, watch)) {
                apart.members |= bit;
                heard(key, &apart.records);
                continue;
            }
            text.rewind(start);
        }
        const auto member = members.try_emplace(std::move(key)).first;
        text.readValue(member->second);
        heard(member->first, nullptr);
    } while (text.consume(','));
    text.expect('}');
}

void readTopLevelMembers(JSONTextReader& text, Json& document, TracksReadApart& tracks,
                         SessionMembersReadApart& apart, const ReadingWatch& watch) {
    text.expect('{');
    document = Json(Json::value_t::object);
    auto& members = document.get_ref<Json::object_t&>();
    if (text.consume('}')) {
        return;
    }
    do {
        std::string key(text.readString());
        text.expect(':');
        if (key == "session") {
            // The tracks and members of an earlier "session" do not belong to this one.
            tracks = TracksReadApart{};
            apart = SessionMembersReadApart{};
            Json& session = members["session"];
            if (text.peek() == '{') {
                readSession(text, session, tracks, apart, watch);
                continue;
            }
        }
        text.readValue(members[std::move(key)]);
    } while (text.consume(','));
    text.expect('}');
}

}  // namespace

// The fault of text the reader refused, in the parser's own words: its message
// names the line, the column and the token, as a user of any JSON tool knows
// them. Runs the parser without building anything; it stops at the fault.
[[noreturn]] void throwTextFault(std::string_view text) {
    struct FaultOnly : nlohmann::json_sax<Json> {
        std::optional<std::string> message;
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(number_integer_t) override { return true; }
        bool number_unsigned(number_unsigned_t) override { return true; }
        bool number_float(number_float_t, const string_t&) override { return true; }
        bool string(string_t&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool start_object(std::size_t) override { return true; }
        bool key(string_t&) override { return true; }
        bool end_object() override { return true; }
        bool start_array(std::size_t) override { return true; }
        bool end_array() override { return true; }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
            message = e.what();
            return false;
        }
    } parser;
    Json::sax_parse(text.begin(), text.end(), &parser);
    if (parser.message) {
        throw JSONError("QRB text is not valid JSON: " + *parser.message);
    }
    // The parser takes a NUL byte outside a text for the end of the input, so a
    // document followed by a NUL and anything else would read as valid.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        throw JSONError("QRB text is not valid JSON: a NUL byte at byte offset " + std::to_string(nul));
    }
    throw std::logic_error("the document reader refused text the JSON parser takes");
}

void checkTopLevelKind(const Json& tree) {
    if (!tree.is_object() && !tree.is_array()) {
        throw JSONError("QRB text is not valid JSON: the top level must be an object or an array, not a " +
                        std::string(tree.type_name()));
    }
}

// Reads "qrb", "session" and "audioDir" in this order; the version itself is
// tested only after all three, so a bad "audioDir" wins over a bad version.
std::int64_t readTopLevel(const Json& document, std::optional<std::string>& audioDir) {
    if (!document.is_object()) {
        throw QRBError::invalidValue("$", "object");
    }
    const Json* version = topLevelMember(document, "qrb");
    if (version == nullptr) {
        throw QRBError::missingField("$.qrb");
    }
    const bool fits = version->is_number_integer() &&
                      (!version->is_number_unsigned() ||
                       version->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (!fits) {
        throw QRBError::invalidValue("$.qrb", "integer");
    }
    const Json* session = topLevelMember(document, "session");
    if (session == nullptr) {
        throw QRBError::missingField("$.session");
    }
    if (!session->is_object()) {
        throw QRBError::invalidValue("$.session", "object");
    }
    if (const Json* folder = topLevelMember(document, "audioDir")) {
        if (!folder->is_string()) {
            throw QRBError::invalidValue("$.audioDir", "string");
        }
        audioDir = folder->get<std::string>();
    }
    const auto number = version->get<std::int64_t>();
    if (number < currentVersion || number > maximumVersion) {
        throw QRBError::unsupportedVersion(number);
    }
    return number;
}

void SessionMembersReadApart::moveInto(QRBSession& session) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        const auto move = [&]<std::size_t Index>(std::integral_constant<std::size_t, Index>) {
            if constexpr (readsApart<Index>()) {
                constexpr const auto& f = fieldAt<QRBSession, Index>();
                if ((members & (std::uint64_t{1} << Index)) != 0) session.*(f.member) = std::move(records.*(f.member));
            }
        };
        (move(std::integral_constant<std::size_t, I>{}), ...);
    }(std::make_index_sequence<kFieldCount<QRBSession>>());
    if (midiSources) session.midiSources = std::move(records.midiSources);
}

void readDocumentText(std::string_view text, Json& document, TracksReadApart& tracks,
                      SessionMembersReadApart& members,
                      const std::function<void(std::size_t doneWith, std::size_t reached)>& progress,
                      const ReadingWatch& watch) {
    JSONTextReader reader(text);
    if (progress) {
        reader.onProgress(progress);
    }
    if (watch.written) {
        reader.onWritten(watch.written);
    }
    try {
        reader.skipByteOrderMark();
        if (reader.peek() == '{') {
            readTopLevelMembers(reader, document, tracks, members, watch);
        } else {
            reader.readValue(document);
        }
        if (!reader.atEnd()) {
            JSONTextReader::giveUp();
        }
    } catch (const JSONTextReader::GaveUp&) {
        // Of a text still being written, only the bytes there can be worded.
        if (watch.written) {
            throwTextFault(reader.textThere());
        }
        throw;
    }
}

}  // namespace QRBSerialization::detail
