#pragma once

#include "VantrelSteinbergRead/CPRAudioEventModel.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

// One tagged clip attribute: 8 inline bytes, or the (offset, length) of an embedded
// object's body within the event payload.
struct CPRClipAttributeObject {
    std::int64_t bodyOffset = 0;
    std::int64_t length = 0;
    friend bool operator==(const CPRClipAttributeObject&, const CPRClipAttributeObject&) = default;
};
using CPRClipAttribute = std::variant<std::array<std::byte, 8>, CPRClipAttributeObject>;
using CPRClipAttributeMap = std::map<std::string, CPRClipAttribute>;

// The record ("tNFC") of an event that holds the next event of a crossfade chain: payload
// offsets of the record, of its object's size field and body, and the body size that
// field claims (which need not fit the payload).
struct CPRNestedEventRecord {
    std::int64_t recordOffset = 0;
    std::int64_t sizeField = 0;
    std::int64_t bodyStart = 0;
    std::int64_t bodySize = 0;
    friend bool operator==(const CPRNestedEventRecord&, const CPRNestedEventRecord&) = default;
};

// The attribute records behind an event's clip member, read once for the attributes, the
// trailer behind them and the nested event record among them.
struct CPRMemberRecords {
    std::optional<std::int64_t> memberEnd;          // as clipMemberEnd finds it
    std::optional<std::int64_t> recordsEnd;         // as attributeRecordsEnd finds it there
    std::optional<CPRClipAttributeMap> attributes;  // the records' attributes, when there are any and they read
    std::optional<CPRNestedEventRecord> nested;     // as nestedEventRecord finds it
    friend bool operator==(const CPRMemberRecords&, const CPRMemberRecords&) = default;
};

// The clip attributes (colour, pitch, volume envelope) and fades of an audio event.
// Nothing here fails: what does not read gives no attribute, no fade or no curve.
namespace CPRClipAttributes {

// Payload offset where the event's clip member ends, or none.
std::optional<std::int64_t> clipMemberEnd(std::span<const std::byte> payload, const CPRParsedFile& parsed);

// Where the attribute records counted by the u32 at `at` end (`at` + 4 when the count is
// 0), or none when the count is beyond 7 or a record does not read.
std::optional<std::int64_t> attributeRecordsEnd(std::span<const std::byte> payload, const CPRParsedFile& parsed,
                                                std::int64_t at);

// The nested event record among the attribute records behind the event's clip member;
// none when the records hold none or the ones before it do not read.
std::optional<CPRNestedEventRecord> nestedEventRecord(std::span<const std::byte> payload, const CPRParsedFile& parsed);

// The records behind the event's clip member, each of the above read from one pass over them.
CPRMemberRecords readMemberRecords(std::span<const std::byte> payload, const CPRParsedFile& parsed);
// The same with the first declaration of the clip class ("PAudioClip") looked up already,
// once for a read of many events; none when the file declares none.
CPRMemberRecords readMemberRecords(std::span<const std::byte> payload, const CPRParsedFile& parsed,
                                   const CPRClassDecl* audioClip);

// The tagged attributes of an event payload. The searches for the event's tail look no
// further back than `tailFrom` (where the events nested in it end).
CPRClipAttributeMap readClipAttributes(std::span<const std::byte> payload, const CPRParsedFile& parsed,
                                       std::int64_t tailFrom = 0);
// The same with the attributes of the records behind the clip member given, as
// readMemberRecords reads them.
CPRClipAttributeMap readClipAttributes(std::span<const std::byte> payload, const CPRParsedFile& parsed, std::int64_t tailFrom,
                                       std::optional<CPRClipAttributeMap> memberAttributes);

// Where the attribute records that end exactly at `end` start: the nearest count of 1 to 7
// from `end` - 18 back to 2047 bytes before `end` whose records read up to `end`; none when
// no count there does.
std::optional<std::int64_t> attributeListBefore(std::span<const std::byte> payload, const CPRGeometry& geometry,
                                                std::int64_t end);
// The same, trying every position: the plain search the one above is checked against.
std::optional<std::int64_t> attributeListBeforePlain(std::span<const std::byte> payload, const CPRGeometry& geometry,
                                                     std::int64_t end);

// The fade of the fade object body [start, start + size) of the file.
std::optional<CPRFadeModel> readFadeObject(const CPRParsedFile& parsed, std::int64_t start, std::int64_t size, bool isFadeOut);

// The fade of one curve object body at p of size z, bounded by `limit`.
std::optional<CPRFadeModel> readFadeCurve(std::string_view className, std::int64_t p, std::int64_t z,
                                          std::span<const std::byte> bytes, std::int64_t limit, bool isFadeOut);

// The 1-based number of the fade preset the normalised points match within 0.001.
std::optional<std::int64_t> matchSplinePreset(const std::vector<CPRCurvePoint>& points, bool isFadeOut);

// volumeCurve and volumeCurveOffset of the event at body P, size N.
void readVolumeCurve(const CPRParsedFile& parsed, std::span<const std::byte> payload, std::int64_t P, std::int64_t N,
                     CPRAudioEventModel& event);
// The same with the payload's attributes already read.
void readVolumeCurve(const CPRParsedFile& parsed, const CPRClipAttributeMap& attributes, std::span<const std::byte> payload,
                     std::int64_t P, std::int64_t N, CPRAudioEventModel& event);

}  // namespace CPRClipAttributes
