#include "VantrelPTXWrite/Tracks/testsupport/PTXSyntheticTrackContainers.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelPTXWrite/Templates/PTXTemplates.h"
#include "VantrelPTXWrite/Tracks/detail/TrackBytes.h"

#include <bit>
#include <stdexcept>

namespace PTXSyntheticTrackContainers {

namespace {

using namespace PTXTrackBytes::detail;
using Entry = PTXStructureIndex::Entry;

constexpr const char* kNote = "synthetic (test support only): composed from the documented layout of its kind, with the "
                              "shared blocks of a real container of the same pack";

std::size_t at(std::int64_t v) { return static_cast<std::size_t>(v); }

[[noreturn]] void missing(const std::string& what) {
    throw std::runtime_error("synthetic track containers: the pack has no usable " + what);
}

// The first block of a content type that starts in [from, to) and ends by `to`.
Entry first(std::span<const std::byte> b, std::uint16_t contentType, std::int64_t from, std::int64_t to,
            const char* what) {
    for (auto p = from; p + 9 <= to; ++p)
        if (ByteCursor::at(b, at(p)).u8("synthetic track containers field") == 0x5A &&
            ByteCursor::at(b, at(p + 7)).u16le("synthetic track containers field") == contentType)
            if (const auto e = Entry::read(b, p, to)) return *e;
    missing(what);
}

Bytes slice(std::span<const std::byte> b, std::int64_t from, std::int64_t to) { return Bytes(b.begin() + from, b.begin() + to); }

Bytes slice(std::span<const std::byte> b, const Entry& e) { return slice(b, e.offset, e.end); }

// A block of the given type around a payload; its size counts from the content type.
Bytes block(std::uint8_t blockType, std::uint16_t contentType, std::span<const std::byte> payload) {
    Bytes out;
    addHeader(out, blockType, static_cast<std::uint32_t>(payload.size() + 2), contentType);
    addBytes(out, payload);
    return out;
}

// An empty 0x2037 block, and a one-value wrapper of one (0x2038, 0x203a).
Bytes empty2037() { return block(1, 0x2037, {}); }
Bytes wrapper(std::uint16_t contentType, std::uint8_t value) {
    auto payload = empty2037();
    ByteSink::appendU8(payload, value);
    return block(1, contentType, payload);
}

const TemplatePackEntry& entryOf(const TemplatePack& pack, const std::string& id) {
    const auto* e = TemplatePacks::findAvailable(pack, id);
    if (!e) missing("'" + id + "'");
    return *e;
}

// The harvested Instrument container and the blocks of it the other kinds share.
struct Instrument {
    Bytes bytes;
    Entry identityGroup;  // 0x102d
    Entry state;          // 0x2619
    Entry view;           // 0x2010
    Entry body;           // 0x200a
    Entry record;         // 0x2015
    std::vector<Entry> recordChildren;  // the 0x203a blocks of the record, outside its 0x2580 group
    Entry marker;         // 0x2434
    Entry ordinals;       // 0x2611 (the lane owner behind the view state)
    Entry activeField;    // 0x206f
};

Instrument instrument(const TemplatePack& pack) {
    Instrument i{.bytes = entryOf(pack, "ptx.instrument.container").bytes};
    const std::span<const std::byte> b = i.bytes;
    const auto n = static_cast<std::int64_t>(b.size());
    i.identityGroup = first(b, 0x102d, 9, n, "Instrument identity group (0x102d)");
    i.state = first(b, 0x2619, i.identityGroup.payloadStart, i.identityGroup.end, "Instrument state record (0x2619)");
    i.view = first(b, 0x2010, i.identityGroup.end, n, "Instrument view state (0x2010)");
    i.body = first(b, 0x200a, i.view.payloadStart, i.view.end, "Instrument view body (0x200a)");
    i.record = first(b, 0x2015, i.body.payloadStart, i.body.end, "Instrument display record (0x2015)");
    i.marker = first(b, 0x2434, i.record.payloadStart, i.record.end, "Instrument display marker (0x2434)");
    const auto group = first(b, 0x2580, i.record.payloadStart, i.record.end, "Instrument view group (0x2580)");
    for (auto p = i.record.payloadStart; p < group.offset;) {
        const auto c = first(b, 0x203a, p, group.offset, "Instrument display value (0x203a)");
        i.recordChildren.push_back(c);
        p = c.end;
        if (i.recordChildren.size() == 3) break;
    }
    if (i.recordChildren.size() != 3) missing("Instrument display record with three values");
    i.activeField = first(b, 0x206f, i.view.end, n, "Instrument active field (0x206f)");
    i.ordinals = first(b, 0x2611, i.activeField.end, n, "Instrument lane owner (0x2611)");
    return i;
}

Bytes doubleBytes(double v) {
    Bytes out;
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int k = 0; k < 8; ++k) ByteSink::appendU8(out, static_cast<std::uint8_t>(bits >> (8 * k)));
    return out;
}

TemplatePackEntry entry(std::string id, Bytes bytes, std::map<std::string, std::vector<std::int64_t>> sites) {
    return {.id = std::move(id), .bytes = std::move(bytes), .sites = std::move(sites), .origin = {.note = kNote}};
}

void setSize(Bytes& b, std::int64_t headerOffset, std::int64_t end) {
    ByteSink::patchU32le(b, at(headerOffset + 3), static_cast<std::uint32_t>(end - headerOffset - 7),
                         "synthetic track containers field");
}

}  // namespace

TemplatePackEntry folder(const TemplatePack& pack) {
    const auto inst = instrument(pack);
    const std::span<const std::byte> b = inst.bytes;

    // The state record (0x2619, block type 9) with the documented 8-byte name;
    // its identity fields follow the name as in the Instrument's.
    auto state = slice(b, inst.state);
    const auto oldLength = std::int64_t{ByteCursor::at(state, 9).u32le("synthetic track containers field")};
    if (oldLength < 1 || 13 + oldLength > static_cast<std::int64_t>(state.size())) missing("Instrument state record name");
    Bytes name;
    ByteSink::appendU32le(name, 8);
    addText(name, "Folder 1");
    state.erase(state.begin() + 9, state.begin() + 13 + oldLength);
    state.insert(state.begin() + 9, name.begin(), name.end());
    setSize(state, 0, static_cast<std::int64_t>(state.size()));
    state[1] = std::byte{9};

    // The display record: the Instrument's fields between its values, with the
    // folder's 0x2038 values, no comments, the folder's trailer value (0.528),
    // state 0 (a folder is never tick-based) and no colour (FE FF).
    const auto& c = inst.recordChildren;
    Bytes record;
    addBytes(record, wrapper(0x2038, ByteCursor::at(b, at(c[0].end - 1)).u8("synthetic track containers field")));
    auto fields = slice(b, c[0].end, c[1].offset);  // 6 bytes, height, comments, trailer, state, 23 bytes
    if (fields.size() != 49 || ByteCursor::at(fields, 8).u32le("synthetic track containers field") != 0)
        missing("Instrument display record without comments");
    const auto trailer = doubleBytes(0.528);
    std::copy(trailer.begin(), trailer.end(), fields.begin() + 13);
    ByteSink::patchU32le(fields, 22, 0x01FFFE00, "synthetic track containers field");  // state 0, colour FE FF, present
    addBytes(record, fields);
    addBytes(record, wrapper(0x2038, ByteCursor::at(b, at(c[1].end - 1)).u8("synthetic track containers field")));
    addBytes(record, slice(b, c[1].end, inst.marker.offset));  // 13 bytes
    addBytes(record, slice(b, inst.marker));
    addBytes(record, slice(b, inst.marker.end, inst.marker.end + 4));  // the display number
    addBytes(record, wrapper(0x2038, ByteCursor::at(b, at(c[2].end - 1)).u8("synthetic track containers field")));
    addBytes(record, slice(b, c[2].end, c[2].end + 5));
    addZeros(record, 8);

    Bytes body = block(21, 0x2015, record);
    addBytes(body, slice(b, inst.record.end, inst.record.end + 2));
    addBytes(body, empty2037());
    const auto second = first(b, 0x203a, inst.record.end, inst.body.end, "Instrument body value");
    const auto third = first(b, 0x203a, second.end, inst.body.end, "Instrument body value");
    addBytes(body, slice(b, second.end, third.offset));  // 12 bytes
    addBytes(body, empty2037());
    const auto fourth = first(b, 0x203a, third.end, inst.body.end, "Instrument body value");
    addBytes(body, slice(b, third.end, fourth.offset));  // 4 bytes
    addBytes(body, empty2037());
    addBytes(body, empty2037());

    Bytes payload = state;
    addRaw(payload, {1, 0, 0});  // the Basic Folder owner: 1, muted, soloed
    addBytes(payload, block(2, 0x4701, block(10, 0x200a, body)));
    ByteSink::appendU8(payload, 0);
    auto row = block(5, 0x263b, payload);
    // Sites as in the state record: behind the name, as the Instrument's.
    const auto shift = 9 - inst.state.offset + (8 - oldLength);
    const auto& sites = entryOf(pack, "ptx.instrument.container").sites.at("containerSites");
    std::vector<std::int64_t> moved;
    for (const auto s : sites) moved.push_back(s + shift);
    return entry("ptx.track.folder.container", std::move(row), {{"containerSites", moved}});
}

TemplatePackEntry midi(const TemplatePack& pack) {
    const auto inst = instrument(pack);
    const std::span<const std::byte> b = inst.bytes;
    // The identity group (0x102d, block type 3) ends 7 bytes after the state
    // record: 00 01 00 00 00 01 00.
    Bytes group = slice(b, inst.state);
    addRaw(group, {0, 1, 0, 0, 0, 1, 0});
    Bytes payload = block(3, 0x102d, group);
    ByteSink::appendU32le(payload, 0);  // the lane container id
    ByteSink::appendU32le(payload, 1);  // one lane slot
    ByteSink::appendU32le(payload, 0);  // its lane
    ByteSink::appendU8(payload, 1);     // the list's terminator, the active byte
    addBytes(payload, slice(b, inst.ordinals));
    auto view = slice(b, inst.view);
    view[1] = std::byte{5};
    addBytes(payload, view);
    addZeros(payload, 8);
    addBytes(payload, slice(b, inst.activeField));
    ByteSink::appendU8(payload, 1);  // the active byte's mirror
    addZeros(payload, 22);  // the ordinal trailer (u32) and what follows it
    auto row = block(8, 0x2620, payload);
    const auto shift = 18 - inst.state.offset;
    std::vector<std::int64_t> moved;
    for (const auto s : entryOf(pack, "ptx.instrument.container").sites.at("containerSites")) moved.push_back(s + shift);
    return entry("ptx.midi.container", std::move(row), {{"containerSites", moved}});
}

TemplatePackEntry routingFolder(const TemplatePack& pack, const std::string& format) {
    const auto id = PTXTemplateCatalog::auxId(format);
    const auto& aux = entryOf(pack, id);
    auto bytes = PTXTemplates::auxTemplate(pack, format);
    if (!bytes) missing("'" + id + "'");
    auto& t = *bytes;
    const std::span<const std::byte> b = t;
    const auto n = static_cast<std::int64_t>(t.size());
    const auto metadata = first(b, 0x200d, 9, n, "aux metadata (0x200d)");
    const auto record = first(b, 0x2015, metadata.payloadStart, metadata.end, "aux display record (0x2015)");
    const auto child = Entry::read(b, record.payloadStart, record.end);
    if (!child) missing("aux display record value");
    // The nesting flag: 3 bytes after the record's first value (01 00 flag 00 00),
    // then the track height, which the field's owner holds as 92 pixels.
    const auto f = child->end + 3;
    t[at(f)] = std::byte{0};
    t[at(f + 3)] = std::byte{0x5C};
    t[at(f + 4)] = std::byte{0};
    return entry(PTXTemplateCatalog::routingFolderId(format), std::move(t),
                 {{"containerSites", aux.sites.at("containerSites")}, {"fieldSites", {f}}});
}

TemplatePackEntry audio(const TemplatePack& pack, const std::string& format) {
    const auto& stereo = entryOf(pack, PTXTemplateCatalog::automationId("stereo"));
    auto bytes = PTXTemplates::automationTemplate(pack, "stereo");
    if (!bytes) missing("stereo audio container");
    return entry(PTXTemplateCatalog::automationId(format), std::move(*bytes), stereo.sites);
}

void addTo(TemplatePack& pack) {
    std::vector<TemplatePackEntry> added;
    const auto add = [&](TemplatePackEntry e) {
        if (!TemplatePacks::findAvailable(pack, e.id)) added.push_back(std::move(e));
    };
    add(folder(pack));
    // The folder's view state: the documented one the embedded default pack holds.
    add(PTXTemplatePack::entry(PTXTemplatePack::documentedTemplates(), "ptx.view.folder"));
    add(midi(pack));
    for (const auto* f : {"mono", "stereo"}) add(routingFolder(pack, f));
    for (const auto* f : {"4.0", "5.1", "7.1"}) add(audio(pack, f));
    for (auto& e : added) {
        std::erase_if(pack.templates, [&](const auto& t) { return t.id == e.id; });
        pack.templates.push_back(std::move(e));
    }
    PTXTemplatePack::applyShapeChecks(pack);
}

}  // namespace PTXSyntheticTrackContainers
