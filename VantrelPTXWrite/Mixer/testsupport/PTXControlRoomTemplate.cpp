#include "VantrelPTXWrite/Mixer/testsupport/PTXControlRoomTemplate.h"

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace PTXControlRoomTemplate {

namespace {

using namespace PTXTestSessions;

Bytes filled(int value) { return Bytes(8, static_cast<std::byte>(value)); }

void appendChannels(Bytes& out, const std::vector<std::uint16_t>& ids) {
    appendU32(out, static_cast<std::uint32_t>(ids.size()));
    for (const auto id : ids) appendU16(out, id);
}

// A catalogue row (0x2602, block type 14): head 02, format code, name, channels,
// the 36-byte identity part, the child block, FF 00, the two channel groups with
// their codes, 00 00 FE FF.
Bytes catalogueRow(std::uint8_t code, const std::string& name, const std::vector<std::uint16_t>& channels,
                   const Bytes& identityPart, const Bytes& child, std::uint8_t groupCode) {
    Bytes c = bytes({0x02, code});
    appendText(c, name);
    appendChannels(c, channels);
    append(c, identityPart);
    append(c, child);
    append(c, bytes({0xFF, 0x00, groupCode}));
    appendChannels(c, {});
    append(c, bytes({0, 0, 0x01, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, groupCode}));
    appendChannels(c, {});
    append(c, bytes({0, 0, 0xFE, 0xFF}));
    return block(0x000E, 0x2602, c);
}

// The identity part of a row without parent: FF FF, 01, 01 (a path with an
// output), four zero bytes, the tag 42, the identity, 16 zero bytes.
Bytes rootPart(const Bytes& identity) {
    Bytes p = bytes({0xFF, 0xFF, 0x01, 0x01, 0, 0, 0, 0, 0x2A, 0, 0, 0});
    append(p, identity);
    appendZeros(p, 16);
    return p;
}

// The identity part of a sub-path: its first channel, 01 and five zero bytes,
// the tag 42, the identity, four zero bytes, the tag 42, the parent's identity.
Bytes subPathPart(std::uint16_t firstChannel, const Bytes& identity, const Bytes& parent) {
    Bytes p;
    appendU16(p, firstChannel);
    append(p, bytes({0x01, 0, 0, 0, 0, 0, 0x2A, 0, 0, 0}));
    append(p, identity);
    append(p, bytes({0, 0, 0, 0, 0x2A, 0, 0, 0}));
    append(p, parent);
    return p;
}

// The child block of a path with an output: 0x2601 holding one 0x2600 with its
// constant, the output's identity, the output name and the 29-byte format record.
Bytes outputChild(const Bytes& identity, const std::string& outputName, std::uint8_t code) {
    Bytes inner = bytes({0x29, 0x04, 0x1C, 0x1D, 0xD3, 0xDE, 0x50, 0, 0, 0, 0, 0, 0x2A, 0, 0, 0});
    append(inner, identity);
    appendText(inner, outputName);
    std::array<std::uint8_t, 29> format{};
    format[0] = code;
    format[1] = 1;
    format[7] = code;
    format[8] = format[9] = format[10] = 1;
    format[15] = code;
    format[16] = format[17] = code;
    format[22] = code;
    for (const auto b : format) appendU8(inner, b);
    Bytes members;
    appendU32(members, 1);
    append(members, block(0x000A, 0x2600, inner));
    return block(0x0001, 0x2601, members);
}

Bytes emptyChild() {
    Bytes members;
    appendU32(members, 0);
    return block(0x0001, 0x2601, members);
}

// A head=02 path row (0x1021, block type 19) of a path without height channels.
Bytes pathRow(std::uint8_t family, std::uint8_t code, const std::string& name, const std::vector<std::uint16_t>& channels,
              const Bytes& identity, bool subPath) {
    Bytes c = bytes({0x02, family});
    appendText(c, name);
    appendChannels(c, channels);
    append(c, subPath ? bytes({0x01, 0x00}) : bytes({0xFF, 0xFF}));
    append(c, bytes({0x01, 0, 0, 0, 0, 0x2A, 0, 0, 0}));
    append(c, identity);
    append(c, bytes({0, 0, 0, 0xFF, 0xFF, 0}));
    appendText(c, name);
    append(c, bytes({code, 0, 0, code}));
    appendChannels(c, {});
    append(c, bytes({0x01, 0, 0, 0, 0, code, 0, 0, 0, 0}));
    appendText(c, name);
    appendU8(c, code);
    appendChannels(c, channels);
    append(c, bytes({0xFE, 0xFF}));
    appendZeros(c, 17);
    append(c, Bytes(8, std::byte{0xFF}));
    return block(0x0013, 0x1021, c);
}

// The head=01 path row of the Control Room's output: head 01, code 01, the
// name, the channels [1, 2], FF FF 01, four zero bytes, the tag 42, the identity,
// then the output's own records with the name twice more.
Bytes mainPathRow(const std::string& name, const Bytes& identity) {
    Bytes c = bytes({0x01, 0x01});
    appendText(c, name);
    appendChannels(c, {1, 2});
    append(c, bytes({0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0x2A, 0, 0, 0}));
    append(c, identity);
    append(c, bytes({0, 0, 0, 0xFF, 0xFF, 0}));
    appendText(c, name);
    append(c, bytes({0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01,
                     0x00, 0x5A, 0x02, 0x00, 0x11, 0x00, 0x00, 0x00, 0x09, 0x48, 0x01, 0x00, 0x00, 0x00, 0x02,
                     0x00, 0x01, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x5A,
                     0x02, 0x00, 0x11, 0x00, 0x00, 0x00, 0x09, 0x48, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01,
                     0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}));
    appendText(c, name);
    append(c, bytes({0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0xFE, 0xFF}));
    appendZeros(c, 17);
    append(c, Bytes(8, std::byte{0xFF}));
    return block(0x0013, 0x1021, c);
}

}  // namespace

Identities identities() { return {filled(0xC1), filled(0xC2), filled(0xC3), filled(0xC4)}; }

IOBlocks controlRoomIO(const Options& options) {
    const auto ids = identities();
    IOBlocks out;

    Bytes catalogue;
    appendU32(catalogue, 3);
    append(catalogue, catalogueRow(1, "CR", {1, 2}, rootPart(ids.controlRoom), outputChild(ids.controlRoomOutput, "CR", 1), 1));
    append(catalogue, catalogueRow(0, "CR.L", {1}, subPathPart(1, ids.left, ids.controlRoom), emptyChild(), 0));
    append(catalogue, catalogueRow(0, "CR.R", {2}, subPathPart(1, ids.right, ids.controlRoom), emptyChild(), 0));
    out.catalogue = block(0x0001, 0x2603, catalogue);

    // Two passes, each a u32 count and its rows closed by four zero bytes.
    Bytes mirrors;
    for (int pass = 0; pass < 2; ++pass) {
        appendU32(mirrors, 4);
        append(mirrors, mainPathRow("CR", ids.controlRoomOutput));
        append(mirrors, pathRow(1, 1, "CR", {1, 2}, ids.controlRoom, false));
        append(mirrors, pathRow(0, 0, "CR.L", {1}, ids.left, true));
        append(mirrors, pathRow(0, 0, "CR.R", {2}, ids.right, true));
        appendZeros(mirrors, 4);
    }
    out.mirrors = block(0x0002, 0x1022, mirrors);

    // Header (58 bytes, the two output-path counters at 34 and 36), the device
    // channels, 141 bytes, the 16 Default Output Bus slots, 332 bytes, the
    // output-name preamble and table, the owner-family marker and the rest of a
    // 4748-byte family.
    Bytes settings;
    appendZeros(settings, 34);
    appendU16(settings, static_cast<std::uint16_t>(options.outputNames.size()));
    appendU16(settings, static_cast<std::uint16_t>(options.outputNames.size()));
    appendZeros(settings, 58 - 38);
    appendU32(settings, options.deviceChannels);
    settings.insert(settings.end(), 8 * static_cast<std::size_t>(options.deviceChannels), std::byte{0x11});
    appendZeros(settings, 141);
    for (int slot = 0; slot < 16; ++slot) {
        if (slot == 1) {
            appendU32(settings, 42);
            append(settings, ids.controlRoom);
        } else {
            appendZeros(settings, 12);
        }
        appendZeros(settings, 4);
    }
    appendZeros(settings, 332);
    append(settings, bytes({1, 0, 0, 0, 1, 0, 0, 0}));
    appendU32(settings, static_cast<std::uint32_t>(options.outputNames.size()));
    for (std::size_t i = 0; i < options.outputNames.size(); ++i) {
        appendU32(settings, static_cast<std::uint32_t>(i));
        appendText(settings, options.outputNames[i]);
    }
    append(settings, bytes({4, 0, 3, 0, 0, 0, 1, 1, 1, 0x1A, 0, 0, 0}));
    appendZeros(settings, 4748 - 13);
    out.settings = block(0x0019, 0x2033, settings);
    return out;
}

Bytes session(const IOBlocks& blocks) { return PTXTestSessions::session({blocks.catalogue, blocks.mirrors, blocks.settings}); }

Bytes withIO(const Bytes& session, const IOBlocks& blocks, std::map<std::string, std::vector<std::int64_t>>* sites) {
    const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    const auto catalogue = PTXStructureIndex::uniqueEntry(index.entries, 0x2603);
    const auto mirrors = PTXStructureIndex::uniqueEntry(index.entries, 0x1022);
    const auto settings = PTXStructureIndex::uniqueEntry(index.entries, 0x2033);
    if (!catalogue || !mirrors || !settings || mirrors->offset != catalogue->end || settings->offset != mirrors->end)
        throw std::invalid_argument("the session's bus catalogue, path catalogue and I/O settings do not follow each other");
    // Each block takes the place of one; the registry names each block's start,
    // so each change of length counts from the end of the block it replaces.
    Bytes out(session.begin(), session.begin() + catalogue->offset);
    std::vector<PTXRegistry::Insertion> changes;
    const std::pair<const PTXStructureIndex::Entry*, const Bytes*> replaced[] = {
        {&*catalogue, &blocks.catalogue}, {&*mirrors, &blocks.mirrors}, {&*settings, &blocks.settings}};
    for (const auto& [entry, bytes] : replaced) {
        append(out, *bytes);
        changes.push_back({.offset = entry->end, .length = static_cast<std::int64_t>(bytes->size()) - (entry->end - entry->offset)});
    }
    out.insert(out.end(), session.begin() + settings->end, session.end());
    PTXRegistry::applyInsertions(out, changes);
    if (sites)
        for (auto& [name, offsets] : *sites)
            for (auto& at : offsets) {
                std::int64_t shift = 0;
                for (const auto& change : changes)
                    if (at >= change.offset) shift += change.length;
                at += shift;
            }
    return out;
}

TemplatePack withIO(TemplatePack pack, const IOBlocks& blocks) {
    const auto empty = std::find_if(pack.templates.begin(), pack.templates.end(),
                                    [](const TemplatePackEntry& e) { return e.id == PTXTemplateCatalog::kSessionEmpty; });
    if (empty == pack.templates.end()) throw std::invalid_argument("the pack has no empty session");
    empty->bytes = withIO(empty->bytes, blocks, &empty->sites);
    return pack;
}

}  // namespace PTXControlRoomTemplate
