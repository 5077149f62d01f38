/*
 * Turns session markers into the bytes of a project's marker track. prepareLaneMarkers brings
 * positions into the lane's unit and refuses bad values, buildMarkerEvents serialises the result,
 * and writeTailMarkerLane splices it into a parsed base project. Events depend on where they land:
 * a class is written in full once and afterwards named by its distance from the reference origin,
 * so they must be built for the very offset they are inserted at. Size fields go out as zero and
 * are patched once their content is complete.
 */
#include "VantrelSteinbergTarget/Markers/CPRMarkerTracks.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace CPRMarkerTracks {
namespace {

void put(std::vector<std::byte>& out, std::span<const std::byte> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}
void putText(std::vector<std::byte>& out, std::string_view text) {
    put(out, std::as_bytes(std::span(text.data(), text.size())));
}
void putZeros(std::vector<std::byte>& out, std::size_t n) { out.insert(out.end(), n, std::byte{0}); }

// Refuses instead of truncating. The largest length let through is 0xFFFFFFFB, so a length never
// comes out as FF FF FF FF, the word that opens a full class head.
std::uint32_t length32(std::size_t n, const char* what) {
    if (n > std::numeric_limits<std::uint32_t>::max() - 4) throw CPRError(CPRError::Kind::malformed, std::string(what) + " is too long for its field", 0);
    return static_cast<std::uint32_t>(n);
}

// u32 (byte count + 4), the bytes, 00 EF BB BF; an empty text is the four bytes 00 00 00 00.
void putWireOrEmpty(std::vector<std::byte>& out, std::string_view text) {
    if (text.empty()) {
        ByteSink::appendU32be(out, 0);
        return;
    }
    put(out, CPRProjectBytes::encodeNameWire(text));
}

// FF FF FF FF, u32 (length + 1), the name, 00, u16 0.
void putFullClassHead(std::vector<std::byte>& out, std::string_view name) {
    // "MMarkerEvent" has 12 characters, so its length field holds 13 and the head takes 4 + 4 + 13
    // + 2 = 23 bytes; "MRangeMarkerEvent" takes 28.
    ByteSink::appendU32be(out, 0xFFFFFFFFu);
    ByteSink::appendU32be(out, length32(name.size() + 1, "class name"));
    putText(out, name);
    out.push_back(std::byte{0});
    ByteSink::appendU16be(out, 0);
}

// The top bit marks the word as a reference and the low 31 bits hold the distance from the origin:
// declaration 10000 with origin 232 gives 9768, hence 0x80002628. A declaration before the origin
// has no such form and throws.
std::uint32_t referenceWord(std::int64_t declaration, std::int64_t origin) {
    const auto distance = declaration - origin;
    if (distance < 0 || distance > 0x7FFFFFFF) throw CPRError(CPRError::Kind::malformed, "marker event: class declaration at byte " + std::to_string(declaration) +
                                                    " cannot be named by a reference word", 0);
    return 0x80000000u | static_cast<std::uint32_t>(distance);
}

// A key as u32 (length + 1), the key, 00; type 8; the text value.
void putTextAttribute(std::vector<std::byte>& out, std::string_view key, std::string_view value) {
    ByteSink::appendU32be(out, length32(key.size() + 1, "attribute key"));
    putText(out, key);
    out.push_back(std::byte{0});
    ByteSink::appendU16be(out, 8);
    putWireOrEmpty(out, value);
}

// Hands the value back so that the check can wrap an expression in place; `what` names the
// offending field in the message.
double finite(double value, const CPRMarkerSpec& marker, const char* what) {
    if (!std::isfinite(value)) throw CPRError(CPRError::Kind::malformed, "marker \"" + marker.name + "\": its " + what + " is not a finite number", 0);
    return value;
}

}  // namespace

std::vector<CPRPreparedMarker> prepareLaneMarkers(const std::vector<CPRMarkerSpec>& markers, bool linearTimebase,
                                                  const std::vector<CPRTempoAnchor>& anchors, double tempoBpm) {
    std::vector<CPRPreparedMarker> prepared;
    for (const auto& marker : markers) {
        CPRPreparedMarker out{.name = marker.name, .colorIndex = marker.colorIndex, .comment = marker.comment};
        // buildMarkerEvents casts the index to an unsigned 64-bit value, where -1 would become a
        // huge number. Index 0 is a valid colour.
        if (marker.colorIndex && *marker.colorIndex < 0)
            throw CPRError(CPRError::Kind::malformed, "marker \"" + marker.name + "\": colour index " + std::to_string(*marker.colorIndex) + " is negative", 0);
        const auto ticksOf = [&](double seconds) { return CPRTempoMap::tickAtSeconds(seconds, anchors, tempoBpm); };
        // A linear lane reads the seconds alone; tick fields play no part here, not even when the
        // seconds are absent.
        if (linearTimebase) {
            out.start = finite(marker.positionSeconds.value_or(0.0), marker, "position");
            if (marker.endSeconds) {
                out.end = finite(*marker.endSeconds, marker, "end");
                out.endAbsent = false;
            }
        } else {
            // Ticks win over seconds. The inner check keeps non-finite seconds out of the tempo
            // map, the outer one covers given ticks and the converted result.
            out.start = finite(marker.positionTicks ? *marker.positionTicks
                                                    : ticksOf(finite(marker.positionSeconds.value_or(0.0), marker, "position")),
                               marker, "position");
            // Start and end pick their source independently, so a start in ticks may pair with an
            // end in seconds; both are ticks by the time they are compared.
            if (marker.endTicks || marker.endSeconds) {
                out.end = finite(marker.endTicks ? *marker.endTicks : ticksOf(finite(*marker.endSeconds, marker, "end")), marker,
                                 "end");
                out.endAbsent = false;
            }
        }
        // Equal values fail too: start 960 with end 960 is refused. Point markers must skip this
        // test, as their end stays 0.0 and would lie before most starts.
        if (!out.endAbsent && !(out.end > out.start))
            throw CPRError(CPRError::Kind::malformed, "marker \"" + marker.name + "\": a range must end after it starts", 0);
        prepared.push_back(std::move(out));
    }
    return prepared;
}

std::vector<std::byte> buildMarkerEvents(const std::vector<CPRPreparedMarker>& markers, std::int64_t position,
                                         std::int64_t attributesDeclaration, std::int64_t origin,
                                         CPRMarkerClassState& state) {
    // Sorts indices, which leaves the caller's markers untouched and uncopied.
    std::vector<std::size_t> order(markers.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return markers[a].start < markers[b].start; });
    std::vector<std::byte> events;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto& marker = markers[order[k]];
        const bool point = marker.endAbsent;
        // Points and ranges keep separate declarations, so the first range still writes a full
        // head after any number of points. Binding by reference lets the assignment below reach
        // the caller's state.
        auto& declared = point ? state.pointMarkerDeclaration : state.rangeMarkerDeclaration;
        // Taken before the head is appended: later references name the position of the head's
        // first byte.
        const auto at = position + static_cast<std::int64_t>(events.size());
        if (declared) {
            ByteSink::appendU32be(events, referenceWord(*declared, origin));
        } else {
            putFullClassHead(events, point ? "MMarkerEvent" : "MRangeMarkerEvent");
            declared = at;
        }
        // Placeholder, patched at the end of the loop body with the count of bytes after this
        // field; the field's own four bytes are not included.
        const auto sizeAt = events.size();
        ByteSink::appendU32be(events, 0);
        putWireOrEmpty(events, marker.name);
        ByteSink::appendU32be(events, static_cast<std::uint32_t>(k + 1));
        ByteSink::appendU16be(events, 0);
        ByteSink::appendF64be(events, marker.start);
        // Both branches write 20 bytes, so the fields that follow sit at the same distance for
        // either kind. A point's first eight zeros read as a length of 0.0.
        if (point) {
            putZeros(events, 20);
        } else {
            ByteSink::appendF64be(events, marker.end - marker.start);
            putZeros(events, 12);
        }
        // Counts the tagged blocks that follow: "AMAt" is always written, "braF" only with a
        // colour. It must change together with the colour test below.
        ByteSink::appendU32be(events, marker.colorIndex ? 2 : 1);
        putText(events, "AMAt");
        ByteSink::appendU16be(events, 0x22);
        ByteSink::appendU32be(events, referenceWord(attributesDeclaration, origin));
        const auto attributesSizeAt = events.size();
        ByteSink::appendU32be(events, 0);
        // An empty comment is treated like an absent one. The count written next must equal the
        // number of putTextAttribute calls; with 0 the block is just its count, and its size is 4.
        const bool comment = marker.comment && !marker.comment->empty();
        ByteSink::appendU32be(events, comment ? 3 : 0);
        if (comment) {
            putTextAttribute(events, "User:STR_MAComment", *marker.comment);
            putTextAttribute(events, "User:STR_MACharacter", "");
            putTextAttribute(events, "User:STR_MADialog", "");
        }
        ByteSink::patchU32be(events, attributesSizeAt,
                             length32(events.size() - attributesSizeAt - 4, "marker attributes"), "marker tracks field",
                             &CPRError::fromSink);
        // Appended after the attribute size is patched, so these 14 bytes count towards the
        // event's size but not the attribute block's.
        if (marker.colorIndex) {
            putText(events, "braF");
            ByteSink::appendU16be(events, 1);
            ByteSink::appendU64be(events, static_cast<std::uint64_t>(*marker.colorIndex));
        }
        ByteSink::patchU32be(events, sizeAt, length32(events.size() - sizeAt - 4, "marker event"),
                             "marker tracks field", &CPRError::fromSink);
    }
    return events;
}

std::vector<std::byte> writeTailMarkerLane(std::span<const std::byte> project, const std::string& laneName,
                                           bool linearTimebase, const std::vector<CPRPreparedMarker>& markers) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(project);
    const auto owner = std::find_if(parsed.markerOwners.begin(), parsed.markerOwners.end(),
                                    [](const auto& entry) { return entry.second.className == "MMarkerTrackEvent"; });
    if (owner == parsed.markerOwners.end()) throw CPRError(CPRError::Kind::malformed, "the base project has no marker track in its Arrangement", 0);
    const auto attributes = parsed.classesByName.find("FAttributes");
    if (attributes == parsed.classesByName.end()) throw CPRError(CPRError::Kind::malformed, "marker track needs FAttributes declared", 0);
    const auto origin = parsed.geometry.archiveBase;
    const auto& bytes = parsed.data;
    // The track's fields (26 bytes), then its list node: reference, size, name wire,
    // 12 timebase bytes, the marker count, the events.
    const auto s = owner->second.payloadStart;
    // The node's size field follows the 26 field bytes and the 4-byte reference, hence s + 30, and
    // its content starts at s + 34.
    const auto nodeSize = static_cast<std::int64_t>(readUInt32BE(bytes, s + 30));
    const auto n0 = s + 34;
    const auto n1 = n0 + nodeSize;
    const auto nameLength = static_cast<std::int64_t>(readUInt32BE(bytes, n0));
    const auto q = n0 + 4 + nameLength;
    // q + 16 spans the 12 timebase bytes and the 4-byte count, and must still lie inside the node.
    if (n1 > owner->second.payloadEnd || q + 16 > n1) throw CPRError(CPRError::Kind::malformed, "the base's marker track has no room for its count", n0);
    // Events are inserted directly after the count, which is then overwritten, not added to, so it
    // has to start at zero.
    if (readUInt32BE(bytes, q + 12) != 0) throw CPRError(CPRError::Kind::malformed, "the base's marker track already holds markers", q + 12);

    CPRMarkerClassState state;
    // q + 16 is both the position the events are built for and the splice offset below; if the two
    // differed, references to classes declared here would miss.
    const auto events = buildMarkerEvents(markers, q + 16, attributes->second.declarationOffset, origin, state);
    // The events end the list node: it does not contain their position, so its size is named.
    auto grown = CPRSplice::containerSizeFieldsAround(project, q + 16);
    if (n1 == q + 16) grown.push_back(s + 30);
    auto out = CPRSplice::spliceParsedWithFixups(parsed, q + 16, 0, events, grown);
    // The count lies before the insertion point, so its offset still holds in the grown bytes.
    writeUInt32BE(out, q + 12, static_cast<std::uint32_t>(markers.size()));
    // Fills the 12 timebase bytes in place, a u32 1 and then the double 1.0, so no size field
    // changes.
    if (linearTimebase) {
        writeUInt32BE(out, q, 1);
        const auto one = bytesUInt64BE(0x3FF0000000000000ull);
        std::copy(one.begin(), one.end(), out.begin() + q + 4);
    }
    const auto wire = CPRProjectBytes::encodeNameWire(laneName);
    // The name goes last because a new length moves everything behind it, q included. n0 lies
    // before that change and stays valid, while the enclosing size fields are looked up again in
    // the grown bytes.
    return CPRSplice::spliceWithFixups(out, n0, 4 + nameLength, wire, CPRSplice::containerSizeFieldsAround(out, n0));
}

}  // namespace CPRMarkerTracks
