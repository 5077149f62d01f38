#include "VantrelCore/Codec/QRBSerialization.h"

#include "VantrelCore/Codec/QRBJSONPath.h"
#include "VantrelCore/Codec/QRBSchemaReader.h"
#include "VantrelCore/Codec/QRBSessionObject.h"
#include "VantrelCore/Codec/QRBTrackObject.h"
#include "VantrelCore/Codec/detail/QRBJSONTextReader.h"
#include "VantrelCore/Codec/detail/QRBJSONWriter.h"
#include "VantrelCore/Codec/detail/QRBDocumentReader.h"
#include "VantrelCore/Codec/detail/QRBSessionDescription.h"
#include "VantrelCore/Codec/detail/QRBTrackTextWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace QRBSerialization {

using nlohmann::json;

namespace {

// --- Rendering ------------------------------------------------------------------

// References to every member of the session, in order. A member added to
// QRBSession breaks the build here until the binding counts it, so the
// functions built on this list cannot forget one.
auto membersOf(const QRBSession& session) {
    const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41] = session;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39, m40, m41);
}

// Writes the document, the session streamed from its description straight to
// text: a tree of the whole session would take about ten times the text's size,
// and building trees even one track at a time took most of the time.
void renderInto(detail::JSONWriter& writer, const QRBSession& session, const std::optional<std::string>& audioDir) {
    const QRBJSONPath root;
    detail::ObjectText document(writer, root, 0);
    if (audioDir) {
        document.text("audioDir", *audioDir);
    }
    document.integer("qrb", requiresVersion4(session) ? maximumVersion : currentVersion);
    document.member("session", [&](const QRBJSONPath& path, int depth) {
        detail::writeSessionText(writer, session, path, depth);
    });
    document.close();
}

// True when rendering the session gives exactly `expected`; compares as it
// writes, without holding the second text.
bool renderMatches(const QRBSession& session, const std::optional<std::string>& audioDir, bool prettyPrinted,
                   std::string_view expected, const ReadProgress& progress) {
    detail::JSONWriter writer(prettyPrinted, expected);
    if (progress) {
        writer.onCompared(progress);
    }
    renderInto(writer, session, audioDir);
    return writer.matchesExpected();
}

// --- Reading ----------------------------------------------------------------

// True when normalizeTempoMap would leave the session as it is.
bool isTempoMapNormalized(const QRBSession& session) {
    if (session.tempo) {
        return false;
    }
    const auto& map = session.tempoMap;
    if (!map.empty() && map.front().tick != 0) {
        return false;
    }
    for (std::size_t i = 0; i < map.size(); ++i) {
        const bool kept = map[i].tick >= 0 && std::isfinite(map[i].bpm) && map[i].bpm > 0.0;
        if (!kept || (i > 0 && map[i].tick < map[i - 1].tick)) {
            return false;
        }
    }
    return true;
}

// --- Reading a document ---------------------------------------------------------

// The session pass runs over the session without its tracks, and decode throws
// the tracks' first fault of that pass after it: right only while "tracks" is
// the last field the pass checks.
constexpr bool tracksCheckedLast() {
    bool last = false;
    detail::forEachField<QRBSession>([&](const auto& f) {
        if (f.pass == detail::SchemaPass::first) {
            last = f.key == "tracks";
        }
    });
    return last;
}
static_assert(tracksCheckedLast(), "decode throws the tracks' session-pass fault after the session's other fields");

// Throws the fault, if any.
void throwIfFault(const std::optional<QRBError>& fault) {
    if (fault) {
        throw *fault;
    }
}

// Reads the document in one pass over its text and returns its version. A
// faulty document reports the fault that the checks in their order meet first:
// the parser's, the top level's, then those of the three schema passes, each
// over the whole session in its own order, then the mapping's. The tracks are
// checked pass by pass as they are read (detail::readDocumentText); each pass
// throws the first fault it met in them where it reaches "tracks", which is
// last in the session pass and the insert-payload pass.
std::int64_t readDocument(std::string_view text, QRBDocument& document, const DecodeProgress& progress,
                          const detail::ReadingWatch& watch) {
    json tree;
    detail::TracksReadApart tracks;
    detail::SessionMembersReadApart members;
    try {
        detail::readDocumentText(text, tree, tracks, members, progress, watch);
    } catch (const detail::JSONTextReader::GaveUp&) {
        detail::throwTextFault(text);
    }
    detail::checkTopLevelKind(tree);
    const std::int64_t version = detail::readTopLevel(tree, document.audioDir);
    json& sessionObject = tree["session"];
    QRBSchemaReader::checkSessionSchema(sessionObject);
    throwIfFault(tracks.faults.sessionPass);
    QRBSchemaReader::checkInsertPayloads(sessionObject);
    throwIfFault(tracks.faults.insertPayloads);
    QRBSchemaReader::checkMIDISchema(
        sessionObject, {.inlineMIDIWalk = [&] { throwIfFault(tracks.faults.inlineMIDI); },
                        .midiClips = [&] { throwIfFault(tracks.faults.midiClips); }});
    // A "tracks" that is not a list failed the session pass.
    sessionObject.erase("tracks");
    document.session = decodeSessionObject(sessionObject);
    members.moveInto(document.session);
    throwIfFault(tracks.faults.mapping);
    document.session.tracks = std::move(tracks.tracks);
    return version;
}

}  // namespace

std::string renderDocument(const QRBSession& session, const std::optional<std::string>& audioDir,
                           bool prettyPrinted) {
    detail::JSONWriter writer(prettyPrinted);
    renderInto(writer, session, audioDir);
    return writer.take();
}

void encodeInto(const QRBSession& session, const std::optional<std::string>& audioDir, bool prettyPrinted,
                const TextSink& sink) {
    validateRanges(session);
    const auto render = [&](const QRBSession& valid) {
        detail::JSONWriter writer(prettyPrinted, sink);
        renderInto(writer, valid, audioDir);
        writer.finish();
    };
    if (isTempoMapNormalized(session)) {
        validateReferences(session);
        render(session);
        return;
    }
    QRBSession normalized = session;
    normalizeTempoMap(normalized);
    validateReferences(normalized);
    render(normalized);
}

std::string encode(const QRBSession& session, const std::optional<std::string>& audioDir, bool prettyPrinted) {
    validateRanges(session);
    if (isTempoMapNormalized(session)) {
        validateReferences(session);
        return renderDocument(session, audioDir, prettyPrinted);
    }
    QRBSession normalized = session;
    normalizeTempoMap(normalized);
    validateReferences(normalized);
    return renderDocument(normalized, audioDir, prettyPrinted);
}

namespace {

// True when `decoded` is the session that encode(session) rendered: the
// session itself when its tempo map needs no normalising, else the session
// with its tempo folded into a normalised map. Compares member by member
// without copying the session.
bool isSessionAsEncoded(const QRBSession& decoded, const QRBSession& session) {
    if (isTempoMapNormalized(session)) {
        return decoded == session;
    }
    QRBSession tempo;
    tempo.tempo = session.tempo;
    tempo.tempoMap = session.tempoMap;
    normalizeTempoMap(tempo);
    if (decoded.tempo || decoded.tempoMap != tempo.tempoMap) {
        return false;
    }
    const auto left = membersOf(decoded);
    const auto right = membersOf(session);
    const auto sameOrTempo = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        const void* member = &std::get<I>(left);
        return member == &decoded.tempo || member == &decoded.tempoMap || std::get<I>(left) == std::get<I>(right);
    };
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (sameOrTempo(std::integral_constant<std::size_t, I>{}) && ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(left)>>());
}

// Calls `visit` with the description's field of the session member under
// `key` (a field with a member of its own); nothing when no such field has it.
template <class Visit>
void withSessionField(std::string_view key, Visit&& visit) {
    bool found = false;
    detail::forEachField<QRBSession>([&](const auto& f) {
        if constexpr (detail::kHasMember<std::decay_t<decltype(f)>>) {
            if (!found && f.key == key) {
                found = true;
                visit(f);
            }
        }
    });
}

// Calls `visit` with the description's field at `index` (a field with a member of its own).
template <class Visit>
void withSessionFieldAt(int index, Visit&& visit) {
    int at = 0;
    detail::forEachField<QRBSession>([&](const auto& f) {
        if constexpr (detail::kHasMember<std::decay_t<decltype(f)>>) {
            if (at == index) {
                visit(f);
            }
        }
        ++at;
    });
}

template <class T>
inline constexpr bool kIsList = false;
template <class T>
inline constexpr bool kIsList<std::vector<T>> = true;

std::ptrdiff_t offsetWithin(const QRBSession& session, const void* member) {
    return static_cast<const char*>(member) - reinterpret_cast<const char*>(&session);
}

// True when the sessions hold the same members, the tracks and the members
// lying at `passedOver` (offsets within a session) left out.
bool sameMembersBesides(const QRBSession& decoded, const QRBSession& session,
                        const std::vector<std::ptrdiff_t>& passedOver) {
    const auto left = membersOf(decoded);
    const auto right = membersOf(session);
    const auto same = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        const void* member = &std::get<I>(left);
        return member == &decoded.tracks ||
               std::find(passedOver.begin(), passedOver.end(), offsetWithin(decoded, member)) != passedOver.end() ||
               std::get<I>(left) == std::get<I>(right);
    };
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (same(std::integral_constant<std::size_t, I>{}) && ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(left)>>());
}

}  // namespace

bool encodesAgainTo(const QRBDocument& decoded, const QRBSession& session, const std::optional<std::string>& audioDir,
                    bool prettyPrinted, std::string_view text) {
    // Equal sessions render alike, and encode(session) passed the validation
    // that encode(decoded) would run.
    if (decoded.audioDir == audioDir && isSessionAsEncoded(decoded.session, session)) {
        return true;
    }
    return encodesTo(decoded, prettyPrinted, text);
}

bool encodesTo(const QRBDocument& decoded, bool prettyPrinted, std::string_view text, const ReadProgress& progress) {
    // encode's steps for the decoded session: its tempo map is normalised and
    // decode ran the reference validation on it already.
    validateRanges(decoded.session);
    return renderMatches(decoded.session, decoded.audioDir, prettyPrinted, text, progress);
}

bool encodesTo(const QRBDocument& decoded, bool prettyPrinted, const TextSource& text) {
    validateRanges(decoded.session);
    struct Differs {};
    std::string expected;
    try {
        detail::JSONWriter writer(prettyPrinted, [&](std::string_view piece) {
            if (expected.size() < piece.size()) {
                expected.resize(piece.size());
            }
            if (text(expected.data(), piece.size()) != piece.size() ||
                std::string_view(expected.data(), piece.size()) != piece) {
                throw Differs{};
            }
        });
        renderInto(writer, decoded.session, decoded.audioDir);
        writer.finish();
    } catch (const Differs&) {
        return false;
    }
    char after = 0;
    return text(&after, 1) == 0;
}

namespace {

// Whether decodeWatching runs the reference validation on the decoded session.
enum class References { validated, leftToCaller };

QRBDocument decodeWatching(std::string_view text, const DecodeProgress& progress, const detail::ReadingWatch& watch,
                           References references = References::validated) {
    QRBDocument document;
    const std::int64_t version = readDocument(text, document, progress, watch);
    if (version == currentVersion && requiresVersion4(document.session)) {
        throw QRBError::ruleViolation("$.session", "source state requires QRB v4");
    }
    normalizeTempoMap(document.session);
    if (references == References::validated) {
        validateReferences(document.session);
    }
    return document;
}

}  // namespace

QRBDocument decode(std::string_view text, const DecodeProgress& progress) {
    return decodeWatching(text, progress, {});
}

QRBDocument decode(std::span<const std::byte> text) {
    return decode(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

ProvedDocument decodeProving(std::string_view text, QRBSession&& session, const std::optional<std::string>& audioDir,
                             bool prettyPrinted) {
    ComparedDocument compared = decodeComparing(text, nullptr, std::move(session), audioDir);
    ProvedDocument proved{.document = std::move(compared.document), .encodesAgain = compared.asEncoded};
    if (!proved.encodesAgain) {
        proved.encodesAgain = encodesTo(proved.document, prettyPrinted, text);
    }
    return proved;
}

namespace {

// decodeComparing of a text whole at hand or, with `written`, still being written.
ComparedDocument decodeComparingWritten(std::string_view text, const DecodeProgress& progress,
                                        const TextWritten& written, QRBSession&& session,
                                        const std::optional<std::string>& audioDir) {
    // encode rendered the session with its tempo folded into a normalised map.
    if (!isTempoMapNormalized(session)) {
        normalizeTempoMap(session);
    }
    // Each decoded track, and each member read apart, is compared with the
    // session's as soon as it is read, and the session's is let go of, whatever
    // the comparison found: the render that proves a document that differs
    // does not need the session. encode writes every key once, so a key heard
    // twice (or a second session) is not its text, and a track list that
    // starts again or runs past the session's leaves the proof to the render.
    bool asEncoded = true;
    std::size_t nextTrack = 0;
    std::set<std::string, std::less<>> heard;
    std::vector<std::ptrdiff_t> letGo;  // where the members compared and let go of lie in a session
    detail::ReadingWatch watch;
    watch.written = written;
    watch.track = [&](std::size_t index, const QRBTrack& track) {
        if (index != nextTrack || index >= session.tracks.size()) {
            asEncoded = false;
        } else {
            asEncoded = asEncoded && track == session.tracks[index];
            const QRBTrack compared = std::move(session.tracks[index]);
        }
        nextTrack = index + 1;
    };
    // The elements of a list read apart, compared one by one as they are read:
    // the session's elements go while the list is read, not after it.
    int listField = -1;
    std::size_t listSize = 0;  // of the session's list
    std::size_t listElements = 0;
    bool listAsEncoded = true;
    watch.record = [&](int field, std::size_t index, const void* record) {
        withSessionFieldAt(field, [&](const auto& f) {
            using Member = std::decay_t<decltype(session.*(f.member))>;
            // The tracks are heard as tracks, never as records read apart.
            if constexpr (kIsList<Member> && !std::is_same_v<Member, std::vector<QRBTrack>>) {
                auto& elements = session.*(f.member);
                if (field != listField) {
                    listField = field;
                    listSize = elements.size();
                    listElements = 0;
                    listAsEncoded = true;
                }
                if (index != listElements || index >= listSize) {
                    listAsEncoded = false;
                } else {
                    // The read element takes this one's place next (the list is lent).
                    listAsEncoded = listAsEncoded &&
                                    *static_cast<const typename Member::value_type*>(record) == elements[index];
                }
                listElements = index + 1;
            }
        });
    };
    // The session's own list of a member read apart holds the read elements
    // in place of its own, each let go of as the one read takes its place: the
    // read list needs no block beside the session's. Lent once a member: a
    // list left to the tree after its elements began to replace the session's
    // is not the session's any more, and leaves the proof to the render.
    std::vector<std::string_view> lent;  // the keys of the members lent
    watch.listToReadInto = [&](int field) -> void* {
        void* list = nullptr;
        withSessionFieldAt(field, [&](const auto& f) {
            using Member = std::decay_t<decltype(session.*(f.member))>;
            if constexpr (kIsList<Member> && !std::is_same_v<Member, std::vector<QRBTrack>>) {
                if (std::find(lent.begin(), lent.end(), f.key) == lent.end()) {
                    lent.push_back(f.key);
                    list = &(session.*(f.member));
                }
            }
        });
        return list;
    };
    watch.member = [&](std::string_view key, const QRBSession* apart) {
        const int elementsOf = std::exchange(listField, -1);
        if (!heard.emplace(key).second) {
            asEncoded = false;
            return;
        }
        if (apart == nullptr) {
            if (std::find(lent.begin(), lent.end(), key) != lent.end()) {
                asEncoded = false;
            }
            return;
        }
        withSessionField(key, [&](const auto& f) {
            bool same = false;
            bool comparedByElement = false;
            withSessionFieldAt(elementsOf, [&](const auto& g) { comparedByElement = g.key == key; });
            if constexpr (kIsList<std::decay_t<decltype(session.*(f.member))>>) {
                if (comparedByElement) {
                    same = listAsEncoded && listElements == listSize && listElements == (apart->*(f.member)).size();
                }
            }
            if (!comparedByElement) {
                same = apart->*(f.member) == session.*(f.member);
            }
            asEncoded = asEncoded && same;
            static_cast<void>(std::exchange(session.*(f.member), {}));
            letGo.push_back(offsetWithin(session, &(session.*(f.member))));
        });
    };
    // The reference validation decode runs waits for the comparison: a document
    // that came back as the session passed it when encode(session) gave the text.
    ComparedDocument compared{.document = decodeWatching(text, progress, watch, References::leftToCaller)};
    const QRBDocument& document = compared.document;
    // Equal sessions render alike, and encode(session) passed the validation
    // that encode(decoded) would run.
    compared.asEncoded = asEncoded && nextTrack == session.tracks.size() &&
                         document.session.tracks.size() == nextTrack && document.audioDir == audioDir &&
                         sameMembersBesides(document.session, session, letGo);
    session = QRBSession{};
    if (!compared.asEncoded) {
        validateReferences(document.session);
    }
    return compared;
}

}  // namespace

ComparedDocument decodeComparing(std::string_view text, const DecodeProgress& progress, QRBSession&& session,
                                 const std::optional<std::string>& audioDir) {
    return decodeComparingWritten(text, progress, nullptr, std::move(session), audioDir);
}

ComparedDocument decodeComparingAsWritten(const char* text, std::size_t written, const TextWritten& more,
                                          QRBSession&& session, const std::optional<std::string>& audioDir) {
    return decodeComparingWritten(std::string_view(text, written), nullptr, more, std::move(session), audioDir);
}

bool requiresVersion4(const QRBSession& session) {
    return std::any_of(session.tracks.begin(), session.tracks.end(), [](const QRBTrack& track) {
        const bool pannerState = std::any_of(track.surroundPan.begin(), track.surroundPan.end(),
                                             [](const QRBSurroundPan& panner) { return panner.sourceState.has_value(); });
        const bool sendState = std::any_of(track.sends.begin(), track.sends.end(), [](const QRBSend& send) {
            return send.surround && send.surround->sourceState.has_value();
        });
        return pannerState || sendState;
    });
}

void normalizeTempoMap(QRBSession& session) {
    const bool tempoValid = session.tempo && std::isfinite(*session.tempo) && *session.tempo > 0.0;
    auto& map = session.tempoMap;
    std::erase_if(map, [](const QRBTempoPoint& point) {
        return point.tick < 0 || !std::isfinite(point.bpm) || point.bpm <= 0.0;
    });
    std::stable_sort(map.begin(), map.end(),
                     [](const QRBTempoPoint& a, const QRBTempoPoint& b) { return a.tick < b.tick; });
    if (!map.empty() && map.front().tick > 0) {
        map.insert(map.begin(), QRBTempoPoint{.tick = 0, .bpm = tempoValid ? *session.tempo : map.front().bpm,
                                              .linear = false});
    } else if (map.empty() && tempoValid) {
        map.push_back(QRBTempoPoint{.tick = 0, .bpm = *session.tempo, .linear = false});
    }
    session.tempo.reset();
}

}  // namespace QRBSerialization

QRBSession makeDefaultQRBSession() {
    return QRBSession{};
}
