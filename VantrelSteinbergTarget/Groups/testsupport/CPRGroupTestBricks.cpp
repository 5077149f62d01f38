/*
 * Finds the byte range of a project's first FX or group track, and turns an FX brick into a group
 * brick by patching a copy of its bytes. The patch re-encodes the channel's attribute list at a
 * new length, so the size fields around it and the class word offsets behind it change by the same
 * growth. Size fields are located and written while the old list is still in place, because their
 * offsets refer to the unedited layout.
 */
#include "VantrelSteinbergTarget/Groups/testsupport/CPRGroupTestBricks.h"

#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"

#include <algorithm>
#include <set>

namespace CPRGroupTestBricks {

std::pair<std::int64_t, std::int64_t> groupTrackRange(std::span<const std::byte> project) {
    const auto model = CPRProjectParse::parseProjectModel(project);
    for (const auto& track : model.tracks)
        if (track.kind == "FXChannel" || track.kind == "Group") return {track.objectStart - 8, track.objectEnd};
    throw CPRError(CPRError::Kind::malformed, "the project holds no group or FX channel track");
}

CPRGroupTrackTemplate groupBrickFromFXBrick(const CPRGroupTrackTemplate& fx) {
    if (fx.kind != "fx") throw CPRError(CPRError::Kind::malformed, "the brick is no FX track");
    CPRGroupTrackTemplate group = fx;
    auto& bytes = group.bytes;
    const std::int64_t node = group.mtrack + 8;
    const auto device = FAttributes::readLenstr(bytes, node + 2);
    // Layout from here: the type word at e, the attribute count at e + 8, the attributes from e +
    // 12.
    const std::int64_t e = device.next;
    writeUInt32BE(bytes, e, 4);
    auto attributes = FAttributes::readFAAttributes(bytes, e + 12, readUInt32BE(bytes, e + 8));
    auto& list = attributes.value;
    const auto own = std::find_if(list.begin(), list.end(), [](const FAAttr& a) { return a.name == "OwnInputBus"; });
    if (own == list.end()) throw CPRError(CPRError::Kind::malformed, "the FX brick's channel has no own input bus");
    auto recorder = *own;
    recorder.name = "RecorderBus";
    list.insert(own + 1, recorder);
    for (auto& attribute : list)
        if (attribute.name == "IDString") attribute.value.value = FAString{"GroupChannel"};
    const auto encoded = FAttributes::encodeFAAttributes(list);
    writeUInt32BE(bytes, e + 8, static_cast<std::uint32_t>(list.size()));
    // If a list of 200 bytes is encoded again as 260, growth is 60, and the enclosing sizes rise
    // by 60.
    const std::int64_t growth = static_cast<std::int64_t>(encoded.size()) - (attributes.next - (e + 12));
    std::set<std::int64_t> words;
    for (const auto& [offset, name] : group.classWords) words.insert(offset);
    for (const auto field : CPRProjectBytes::findTemplateEnclosingSizeFields(bytes, e + 12, words, kCPRWriterArchiveBase))
        writeUInt32BE(bytes, field, static_cast<std::uint32_t>(readUInt32BE(bytes, field) + growth));
    bytes.erase(bytes.begin() + e + 12, bytes.begin() + attributes.next);
    bytes.insert(bytes.begin() + e + 12, encoded.begin(), encoded.end());
    // Offsets before the list's old end stay valid. mtrack lies before the list too, so it needs
    // no change.
    for (auto& [offset, name] : group.classWords)
        if (offset >= attributes.next) offset += growth;
    group.kind = "group";
    return group;
}

}  // namespace CPRGroupTestBricks
