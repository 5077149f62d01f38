/*
 * Finds the "MTrackVariation" objects inside a collection body and decodes each into a version
 * model with its name, ID, timebase and MIDI parts. Versions are read under one try block and the
 * MIDI parts inside them under another, so a CPRError drops just the version or part concerned and
 * leaves a diagnostic. The audio and video event lists are left empty here; bodyStart and bodyEnd
 * tell later readers where to look.
 */
#include "VantrelSteinbergRead/CPRTrackVersions.h"

#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRText.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>

namespace CPRTrackVersions {

using CPRWire::fail;

namespace {

CPRTrackVersionModel readVersion(const CPRParsedFile& parsed, const CPROwnerOfClass& owner, std::int64_t start,
                                 std::int64_t limit, const CPRMidiRegistryWords& words,
                                 std::vector<CPRReadDiagnostic>& diagnostics) {
    const auto s = owner.bodyStart;
    const auto z = owner.bodySize;
    // The 12 bytes are the name length, the content word and the trailing ID, four each. A 20-byte
    // body thus holds a name of at most 8 bytes: length at 0, name at 4, content word at 12, ID at
    // 16.
    if (s < start || z < 12 || s + z > limit) fail("Track Version frame exceeds its collection owner", s);
    auto body = CPRWire::region(parsed.data, s, s + z, "Track Version frame exceeds its collection owner");
    const auto nameLength = body.u32be("version name length");
    if (nameLength == 0 || nameLength > z - 12) fail("Track Version name exceeds its frame owner", s);
    auto name = CPRText::view(body.take(nameLength, "version name"));
    // Cuts the name at its first NUL; without one, find gives npos and substr keeps the whole
    // name.
    name = name.substr(0, name.find('\0'));
    CPRTrackVersionModel version{.name = CPRText::decodeReplacingInvalid(name), .bodyStart = s, .bodyEnd = s + z};
    version.isEmpty = body.u32be("version content word") == 0;
    version.versionID = readUInt32BE(parsed.data, s + z - 4);
    // An empty version leaves here with its name and ID set, but no timebase and no MIDI parts.
    if (version.isEmpty) return version;
    switch (trackVersionTimebase(parsed, s, s + z)) {
        case CPRTrackVersionTimebase::linear: version.timebase = "linear"; break;
        case CPRTrackVersionTimebase::musical: version.timebase = "musical"; break;
        case CPRTrackVersionTimebase::undetermined: break;
    }
    for (const auto& part : parsed.ownersOfClass("MMidiPartEvent", s, s + z)) {
        try {
            version.midiParts.push_back(CPRMidi::readMidiPartFrame(parsed, part.bodyStart, part.bodySize, words, diagnostics));
        } catch (const CPRError& error) {
            diagnostics.push_back({part.bodyStart, "MIDI part of Track Version \"" + version.name + "\" at byte " +
                                                       std::to_string(part.bodyStart) + " skipped: " + error.what()});
        }
    }
    return version;
}

}  // namespace

CPRTrackVersionsRead readTrackVersionFrames(const CPRParsedFile& parsed, std::int64_t start, std::int64_t length,
                                            const CPRMidiRegistryWords& words) {
    CPRTrackVersionsRead result;
    const auto fileLength = static_cast<std::int64_t>(parsed.data.size());
    // The word at start + 6 takes bytes 6 to 9, so the body must have at least 10 bytes.
    if (length <= 9 || start < 0 || start + 10 > fileLength || !parsed.classesByName.contains("MTrackVariation")) return result;
    if (readUInt32BE(parsed.data, start + 6) == 0) return result;
    const auto end = start + length;
    // Both the search and the frame check in readVersion stop at the file's end, even when the
    // stored length runs past it.
    const auto limit = std::min(end, fileLength);
    for (const auto& owner : parsed.ownersOfClass("MTrackVariation", start, limit)) {
        try {
            result.versions.push_back(readVersion(parsed, owner, start, limit, words, result.diagnostics));
        } catch (const CPRError& error) {
            result.diagnostics.push_back({owner.bodyStart, std::string("Track Version at byte ") +
                                                               std::to_string(owner.bodyStart) + " skipped: " + error.what()});
        }
    }
    return result;
}

std::span<const CPRTrackVersionModel> alternativeVersions(std::span<const CPRTrackVersionModel> versions) {
    // The result views the caller's storage and lives no longer than it. Two or more versions are
    // all returned, empty ones included.
    if (versions.size() == 1 && versions.front().isEmpty) return {};
    return versions;
}

CPRTrackVersionTimebase trackVersionTimebase(const CPRParsedFile& parsed, std::int64_t start, std::int64_t end) {
    const auto nodes = parsed.ownersOfClass("MListNode", start, end);
    if (nodes.empty()) return CPRTrackVersionTimebase::undetermined;
    const auto fileLength = static_cast<std::int64_t>(parsed.data.size());
    const auto g = nodes.front().bodyStart;
    if (g + 4 > fileLength) return CPRTrackVersionTimebase::undetermined;
    // A length word at g is stepped over together with the bytes it counts. With g = 100 and a
    // length of 6, the kind word is at 110 and the double at 114.
    const auto k = g + 4 + static_cast<std::int64_t>(readUInt32BE(parsed.data, g));
    if (k + 4 > end || k + 4 > fileLength) return CPRTrackVersionTimebase::undetermined;
    const auto kind = readUInt32BE(parsed.data, k);
    if (kind == 0) return CPRTrackVersionTimebase::musical;
    if (kind != 1 || k + 12 > fileLength) return CPRTrackVersionTimebase::undetermined;
    return readFloat64BE(parsed.data, k + 4) == 1.0 ? CPRTrackVersionTimebase::linear : CPRTrackVersionTimebase::undetermined;
}

}  // namespace CPRTrackVersions
