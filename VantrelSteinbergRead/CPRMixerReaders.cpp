/*
 * Reads mixer state out of a parsed project into the model: the output buses, and each track's
 * volume, routing, sends, solo state and panner. readOutputArrangement walks the "Devices" root by
 * hand to reach the mixer's attribute tree. The three channel readers instead find the first
 * object of a class inside a track's byte range, check the head of its record and then read its
 * attributes. All of them share the helpers in the unnamed namespace, and readSends and
 * readTrackPanner serve all three channel kinds. Attributes that are absent mostly leave the
 * model's earlier values in place, so the readers can run over partly filled tracks.
 */
#include "VantrelSteinbergRead/CPRMixerReaders.h"

#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/CPRModelTables.h"
#include "VantrelSteinbergRead/Container/CPRVolumeScale.h"
#include "VantrelSteinbergRead/detail/CPRAttributeLookup.h"
#include "VantrelSteinbergRead/detail/CPRModelBytes.h"

#include "VantrelCore/Platform/ByteCursor.h"

#include <cmath>
#include <span>
#include <string_view>

namespace CPRMixerReaders {
namespace {

using namespace CPRModelBytes;
using namespace CPRAttributeLookup;

// Accepts null so that the result of nested() can be passed in directly. A missing arrangement and
// one without "Type" both give an empty list, which callers test before trying another spelling of
// the key.
std::vector<std::int64_t> speakerCodes(const Attributes* arrangement) {
    if (!arrangement) return {};
    const auto* codes = as<std::vector<std::int64_t>>(*arrangement, "Type");
    return codes ? *codes : std::vector<std::int64_t>{};
}

// Steps through the fixed prefix of the first "Devices" root; each x is the offset of the next
// field, derived from the one before. A prefix that does not match gives none, but once the
// attribute count has been read, data that ends early is thrown as a CPRError.
std::optional<std::vector<FAAttr>> devicesAttributes(const CPRParsedFile& parsed) {
    const auto& bytes = parsed.data;
    const auto& g = parsed.geometry;
    const CPRRootChunk* devices = nullptr;
    for (const auto& root : parsed.roots)
        if (root.name == "Devices") {
            devices = &root;
            break;
        }
    if (!devices) return std::nullopt;
    const auto x0 = devices->offset + g.chunkHeaderSize;
    const auto l1 = u32(bytes, x0);
    if (!l1) return std::nullopt;
    // A length word is followed by that many bytes: with x0 = 100 and a length of 12, the next
    // field starts at 100 + 4 + 12 = 116.
    const auto x1 = x0 + 4 + static_cast<std::int64_t>(*l1);
    const auto l2 = u32(bytes, x1);
    // 11 is the length of the text "FAttributes", so length and text are checked together and x2
    // can step over both by constants.
    if (!l2 || *l2 != 11 || !matches(bytes, x1 + 4, "FAttributes")) return std::nullopt;
    const auto x2 = x1 + 4 + 11;
    if (!matches(bytes, x2, "ARCH")) return std::nullopt;
    // Header, marker and reference sizes come from the file's geometry, so the same steps serve
    // files of different field widths. Replacing one with a constant would shift every later
    // offset.
    const auto x3 = x2 + g.chunkHeaderSize;
    if (!isAlternateMarker(bytes, x3, g.sizeWidth)) return std::nullopt;
    const auto x4 = x3 + g.sizeWidth;
    const auto l3 = u32(bytes, x4);
    if (!l3) return std::nullopt;
    const auto x5 = x4 + 4 + static_cast<std::int64_t>(*l3) + 2;
    if (!isFullMarker(bytes, x5, g.sizeWidth)) return std::nullopt;
    const auto x6 = x5 + g.sizeWidth;
    const auto l4 = u32(bytes, x6);
    if (!l4) return std::nullopt;
    // Past the string lie two more bytes and one reference. With x6 = 200, a length of 10 and a
    // reference width of 4, the count is at 200 + 4 + 10 + 2 + 4 = 220.
    const auto x7 = x6 + 4 + static_cast<std::int64_t>(*l4) + 2 + g.referenceWidth;
    const auto count = u32(bytes, x7);
    if (!count) return std::nullopt;
    try {
        return FAttributes::readFAAttributes(bytes, x7 + 4, *count).value;
    } catch (const ByteCursorError& error) {
        // The reported offset is that of the attribute count, where the list begins, not the place
        // where the data ran out.
        throw CPRError::malformed(std::string("Devices attributes cut short: ") + error.what(), x7);
    }
}

// Joins two attribute groups of one channel: name, speakers and connections come from the output
// bus, while the UID and the child buses come from the channel's own inputs. Whatever is absent
// keeps its default, and a missing UID becomes 0.
CPROutputBus outputBus(const Attributes& ownInputs, const Attributes& outputBusAttributes) {
    CPROutputBus bus;
    if (const auto* name = string(outputBusAttributes, "Name")) bus.name = *name;
    bus.speakers = speakerCodes(nested(outputBusAttributes, {"Audio Output Arrangement"}));
    bus.format = CPRModelTables::speakerLayoutName(bus.speakers);
    if (const auto* connections = as<FAStringList>(outputBusAttributes, "Connections")) bus.connections = connections->texts;
    bus.busUID = integer(ownInputs, "Bus UID").value_or(0);
    // Each child bus becomes a sub path in stored order, even when its name or speakers are
    // missing.
    if (const auto* children = as<std::vector<Attributes>>(ownInputs, "Child Bus"))
        for (const auto& child : *children) {
            CPRSubPath path;
            if (const auto* name = string(child, "Name")) path.name = *name;
            path.speakers = speakerCodes(nested(child, {"Audio Output Arrangement"}));
            // Cubase 7 spells a child bus's arrangement as its parent's: "Output Arrangement".
            if (path.speakers.empty()) path.speakers = speakerCodes(nested(child, {"Output Arrangement"}));
            path.format = CPRModelTables::layoutName(path.speakers);
            path.busUID = integer(child, "Bus UID").value_or(0);
            bus.subPaths.push_back(std::move(path));
        }
    return bus;
}

// The channel record of the first object of `className` in [from, to): the attributes
// after name, type, device tag and count, or none at the first mismatch.
struct ChannelRecord {
    std::string name;
    std::uint32_t type = 0;
    // True only when the body starts with the bytes 0 and 1. The rest is parsed either way,
    // because readDeviceChannelSettings recognises output channels by name when this is false.
    bool versionOK = false;
    std::int64_t attributesStart = 0;
    std::uint32_t count = 0;
    bool tagOK = false;
};

// Searches the half-open range [from, to). A negative start or an empty range gives none, so a
// track whose offsets were never set needs no check before the call.
std::optional<ChannelRecord> channelRecord(const CPRParsedFile& parsed, const char* className, std::int64_t from,
                                           std::int64_t to) {
    const auto declaration = parsed.classesByName.find(className);
    if (declaration == parsed.classesByName.end() || from < 0 || to <= from) return std::nullopt;
    // The first owner is the one the search of all of them lists first; a track's content
    // holds its automation and events behind it, which the search need not pass over.
    const auto owner = parsed.firstOwnerOf(declaration->second, from, to);
    if (!owner) return std::nullopt;
    const auto& bytes = parsed.data;
    const auto body = owner->bodyStart;
    ChannelRecord record;
    record.versionOK = u8(bytes, body) == 0 && u8(bytes, body + 1) == 1;
    try {
        const auto name = FAttributes::readLenstr(bytes, body + 2);
        record.name = name.value.text;
        // Three 32-bit words follow the name: if it ends at 50, the type is at 50, the device tag
        // at 54, the count at 58 and the attributes start at 62.
        const auto f = name.next;
        const auto type = u32(bytes, f);
        const auto tag = u32(bytes, f + 4);
        const auto count = u32(bytes, f + 8);
        // The record is still returned with its name, but type 0 and a false tagOK keep the
        // callers from reading attributes through it.
        if (!type) return record;
        record.type = *type;
        record.tagOK = tag == CPRModelTables::channelDeviceTag();
        if (count) record.count = *count;
        record.attributesStart = f + 12;
    } catch (const CPRError&) {
        return std::nullopt;
    } catch (const ByteCursorError&) {
        return std::nullopt;
    }
    return record;
}

// What the readers below read of a send slot, of a panner and of the send folder.
constexpr FASelection kPannerRead[] = {{"Plugin Name"}, {"Plugin UID"}, {"audioComponent"}, {"PannerType"}};
// A name that readSends or readTrackPanner looks up must be listed in these tables too. An
// unlisted one is stepped over and then looks to the reader like an attribute the file lacks.
constexpr FASelection kSlotRead[] = {{"Output"}, {"Volume"}, {"Panner", kPannerRead}, {"Pre"}, {"On"}};
constexpr FASelection kSendFolderRead[] = {{"Slot", kSlotRead}};

// The channel's attributes the reader asks for, the others stepped over: a channel's tree
// (its inserts, its panner, its sends) is long, and a large project has a channel for each
// track. Where any of the tree fails to read, none is read.
std::optional<Attributes> channelAttributes(const CPRParsedFile& parsed, const ChannelRecord& record,
                                            std::span<const FASelection> selection) {
    // The count is bounded before any parsing starts: 1 and 511 are accepted, 0 and 512 are not.
    if (!record.tagOK || record.count < 1 || record.count > 511) return std::nullopt;
    try {
        return FAttributes::readFAAttributesSelected(parsed.data, record.attributesStart, record.count, selection).value;
    } catch (const CPRError&) {
        return std::nullopt;
    } catch (const ByteCursorError&) {
        return std::nullopt;
    }
}

// Without the attribute the track keeps its solo state; when present, only the value 1 means
// soloed, so 2 clears it.
void readSoloAttribute(const Attributes& attributes, CPRTrackModel& track) {
    if (const auto solo = integer(attributes, "Solo")) track.solo = *solo == 1;
}

// hasVolume is set together with the level, which tells a volume read from the file apart from the
// field's default.
void applyVolume(const Attributes& attributes, CPRTrackModel& track, bool plus12Scale) {
    const auto* volume = nested(attributes, {"Volume"});
    if (!volume) return;
    if (const auto value = float32(*volume, "Value")) {
        track.volume = CPRVolumeScale::decibelsFromSteinbergVolume(*value, plus12Scale);
        track.hasVolume = true;
    }
}

// Cubase 7 to 15 store a channel's output as "OutputBusValue" -> "Value"; "OutputBus" ->
// "Value" is kept for other writers.
std::optional<std::int64_t> outputBusValue(const Attributes& attributes) {
    // "OutputBus" is tried first and wins when both hold a value. One without an integer "Value"
    // does not end the search.
    for (const auto* name : {"OutputBus", "OutputBusValue"})
        if (const auto* output = nested(attributes, {name}))
            if (const auto value = integer(*output, "Value")) return value;
    return std::nullopt;
}

// The result points into the panner's attributes and must not outlive them. Null means there is no
// such blob.
const std::vector<std::byte>* pannerBlob(const Attributes& panner) {
    const auto* blob = as<FABytes>(panner, "audioComponent");
    return blob ? &blob->bytes : nullptr;
}

}  // namespace

// Without a "Devices" root or a "VST Mixer" entry the model is left as it was. Once the mixer is
// found, outputBuses is replaced, even by an empty list. A CPRError from devicesAttributes passes
// through to the caller.
void readOutputArrangement(const CPRParsedFile& parsed, CPRProjectModel& model) {
    const auto attributes = devicesAttributes(parsed);
    if (!attributes) return;
    const auto* mixer = nested(*attributes, {"VST Mixer"});
    if (!mixer) return;
    const auto* channels = as<std::vector<Attributes>>(*mixer, "Output Channels");
    // A missing default counts as 0, making the first channel the default one.
    const auto defaultOutput = integer(*mixer, "Default Output").value_or(0);
    std::vector<CPROutputBus> buses;
    if (channels)
        for (std::size_t i = 0; i < channels->size(); ++i) {
            const auto& channel = (*channels)[i];
            // Cubase 7 to 15 name the input list "OwnInputBus" and the arrangement
            // "Output Arrangement"; the other spellings are kept for older projects.
            const auto* ownInputs = nested(channel, {"OwnInputBus"});
            if (!ownInputs) ownInputs = nested(channel, {"OwnInputs"});
            const auto* outputBusAttributes = nested(channel, {"OutputBus"});
            if (!ownInputs || !outputBusAttributes) continue;
            auto bus = outputBus(*ownInputs, *outputBusAttributes);
            // outputBus has tried only "Audio Output Arrangement" for the bus itself, so the other
            // spelling is tried here. The format has to be derived again afterwards, since the
            // speakers may have changed.
            if (bus.speakers.empty())
                bus.speakers = speakerCodes(nested(*outputBusAttributes, {"Output Arrangement"}));
            bus.format = CPRModelTables::speakerLayoutName(bus.speakers);
            // The default is an index into the stored channels, not into buses. If channel 0 was
            // skipped above and the default is 1, the first bus in the list is the default.
            bus.isDefault = static_cast<std::int64_t>(i) == defaultOutput;
            // Only the default bus sets the main volume, and the anchor is stored without
            // conversion. It must be finite, non-zero and below 100 in magnitude: -3.5 is taken,
            // while 0 and 100 leave mainOutputVolume unchanged.
            if (bus.isDefault)
                if (const auto* volume = nested(channel, {"Volume"}))
                    if (const auto anchor = float64(*volume, "AnchorValue");
                        anchor && std::isfinite(*anchor) && *anchor != 0.0 && std::abs(*anchor) < 100.0)
                        model.mainOutputVolume = *anchor;
            buses.push_back(std::move(bus));
        }
    model.outputBuses = std::move(buses);
}

// Returns the used slots only, each keeping its index in the folder: destinations 0, 7, 0, 9 give
// two sends, with slots 1 and 3.
std::vector<CPRSendModel> readSends(const std::vector<FAAttr>& sendFolder, bool plus12Scale) {
    std::vector<CPRSendModel> sends;
    const auto* slots = as<std::vector<Attributes>>(sendFolder, "Slot");
    if (!slots) return sends;
    for (std::size_t d = 0; d < slots->size(); ++d) {
        const auto& slot = (*slots)[d];
        const auto* output = nested(slot, {"Output"});
        const auto destination = output ? integer(*output, "Value") : std::nullopt;
        // A destination of 0 is treated like a missing one, as an unused slot.
        if (!destination || *destination == 0) continue;
        CPRSendModel send{.slot = static_cast<std::int64_t>(d), .destinationID = *destination};
        if (const auto* volume = nested(slot, {"Volume"}))
            if (const auto value = float32(*volume, "Value")) {
                const auto decibels = CPRVolumeScale::decibelsFromSteinbergVolume(*value, plus12Scale);
                // Finite levels are rounded to four decimals, so -6.02059 becomes -6.0206; an
                // infinite level is passed on as it is.
                send.level = std::isfinite(decibels) ? std::round(decibels * 10000.0) / 10000.0 : decibels;
            }
        if (const auto* panner = nested(slot, {"Panner"})) {
            const auto* pluginName = string(*panner, "Plugin Name");
            const auto* blob = pannerBlob(*panner);
            // The size check covers the two 32-bit floats at bytes 0 and 4, which are dereferenced
            // without further tests. Stored positions from 0 to 1 are mapped to -1 to 1: 0.5
            // becomes 0 and 0.75 becomes 0.5.
            if (pluginName && *pluginName == "Standard Panner" && blob && blob->size() >= 8) {
                send.pan = 2.0 * *f32le(*blob, 0) - 1.0;
                send.panY = 2.0 * *f32le(*blob, 4) - 1.0;
                if (const auto* type = nested(*panner, {"PannerType"}))
                    if (const auto value = integer(*type, "Value")) send.pannerType = *value;
            }
        }
        // The two switches read their numbers differently: "Pre" needs exactly 1, while "On"
        // accepts any non-zero value. A 2 therefore enables the send but does not make it
        // pre-fader.
        if (const auto pre = integer(slot, "Pre")) send.isPreFader = *pre == 1;
        if (const auto on = integer(slot, "On"); on && *on != 0) send.isEnabled = true;
        sends.push_back(std::move(send));
    }
    return sends;
}

// Yields a panner only for this one plugin GUID with a blob of at least eight bytes. The positions
// are returned as stored, not mapped to -1 to 1 as readSends does, so the two must not be compared
// directly.
std::optional<CPRTrackPanner> readTrackPanner(const std::vector<FAAttr>& channel) {
    const auto* uid = nested(channel, {"Panner", "Plugin UID"});
    const auto* guid = uid ? string(*uid, "GUID") : nullptr;
    if (!guid || *guid != "44E1149EDB3E4387BDD827FEA3A39EE7") return std::nullopt;
    // nested() cannot fail here, because the GUID was just found beneath the same "Panner" entry.
    const auto* blob = pannerBlob(*nested(channel, {"Panner"}));
    if (!blob || blob->size() <= 7) return std::nullopt;
    CPRTrackPanner panner{.x = *f32le(*blob, 0), .y = *f32le(*blob, 4)};
    if (const auto* type = nested(channel, {"Panner", "PannerType"}))
        if (const auto value = integer(*type, "Value")) panner.pannerType = *value;
    return panner;
}

// Accepts a different plugin GUID from readTrackPanner, so for one channel at most one of the two
// yields a result. Any mismatch gives an empty map.
std::map<std::string, double> readSurroundPannerParameters(const std::vector<FAAttr>& channel) {
    const auto* uid = nested(channel, {"Panner", "Plugin UID"});
    const auto* guid = uid ? string(*uid, "GUID") : nullptr;
    if (!guid || *guid != "A3CA1186A3A241FEA552717108932238") return {};
    const auto* blob = pannerBlob(*nested(channel, {"Panner"}));
    // The size test must come first, since the four leading bytes are then indexed directly.
    if (!blob || blob->size() <= 3 || (*blob)[0] != std::byte{0x78} || (*blob)[1] != std::byte{0x56} ||
        (*blob)[2] != std::byte{0x34} || (*blob)[3] != std::byte{0x12})
        return {};
    return CPRModelTables::readPannerParameterBlock(*blob);
}

// Applies the first "MAudioTrack" record of type 1 in the track's range. The search starts at the
// header where the track has one, otherwise at the object itself.
void readAudioChannelSettings(const CPRParsedFile& parsed, CPRTrackModel& track,
                              const std::map<std::int64_t, std::string>& busNameByUID, bool plus12Scale) {
    (void)plus12Scale;
    const auto from = track.headerStart >= 0 ? track.headerStart : track.objectStart;
    const auto record = channelRecord(parsed, "MAudioTrack", from, track.objectEnd);
    if (!record || record->type != 1) return;
    static constexpr FASelection kRead[] = {{"GroupName"},  {"OutputBus"}, {"OutputBusValue"},
                                            {"SendFolder", kSendFolderRead}, {"Solo"}, {"Panner", kPannerRead}};
    const auto attributes = channelAttributes(parsed, *record, kRead);
    if (!attributes) return;
    if (const auto* group = string(*attributes, "GroupName"); group && !group->empty()) track.groupName = *group;
    if (const auto output = outputBusValue(*attributes)) {
        track.outputBusID = *output;
        // The ID is kept even when no known bus has that UID; the output name then stays as it
        // was.
        if (const auto name = busNameByUID.find(*output); name != busNameByUID.end()) track.outputName = name->second;
    }
    if (const auto* sendFolder = nested(*attributes, {"SendFolder"})) track.sends = readSends(*sendFolder, plus12Scale);
    readSoloAttribute(*attributes, track);
    // The parameter map is overwritten even with an empty result, while the panner type and
    // positions below change only when readTrackPanner succeeds.
    track.pannerParameters = readSurroundPannerParameters(*attributes);
    if (const auto panner = readTrackPanner(*attributes)) {
        track.pannerType = panner->pannerType;
        track.pannerX = panner->x;
        track.pannerY = panner->y;
    }
}

// Classifies a device track by its record and then reads the settings that suit its kind. The kind
// is set before the attributes are read, so it stands even if their tree cannot be read.
void readDeviceChannelSettings(const CPRParsedFile& parsed, CPRTrackModel& track, bool plus12Scale) {
    const auto record = channelRecord(parsed, "MTrack", track.objectStart, track.objectEnd);
    if (!record) return;
    // Under these version bytes the name alone decides: an output channel gets its kind and none
    // of its attributes are read.
    if (!record->versionOK) {
        if (record->name == "VST Mixer\\Channels\\OutputChannel") track.kind = "OutputBus";
        return;
    }
    if (record->name != "VST Multitrack" || !record->tagOK) return;
    static const std::map<std::uint32_t, std::string> kChannelKindByType = {{4, "Group"}, {5, "FXChannel"}, {9, "VCA"}};
    const auto kind = kChannelKindByType.find(record->type);
    // A type outside the table leaves the track untouched.
    if (kind == kChannelKindByType.end()) return;
    track.kind = kind->second;
    static constexpr FASelection kRead[] = {{"OutputBus"},  {"OutputBusValue"}, {"OwnInputBus"},
                                            {"OwnInputs"},  {"GroupName"},      {"GroupToControl"},
                                            {"SendFolder", kSendFolderRead},    {"Solo"},
                                            {"Panner", kPannerRead},            {"Volume"}};
    const auto attributes = channelAttributes(parsed, *record, kRead);
    if (!attributes) return;
    if (const auto output = outputBusValue(*attributes)) track.outputBusID = *output;
    const auto* ownInputs = nested(*attributes, {"OwnInputBus"});
    if (!ownInputs) ownInputs = nested(*attributes, {"OwnInputs"});
    if (ownInputs) {
        auto speakers = speakerCodes(nested(*ownInputs, {"Output Arrangement"}));
        if (speakers.empty()) speakers = speakerCodes(nested(*ownInputs, {"Audio Output Arrangement"}));
        // The format is written only if an arrangement exists under either spelling. An existing
        // one without codes still sets it, from an empty speaker list.
        if (nested(*ownInputs, {"Output Arrangement"}) || nested(*ownInputs, {"Audio Output Arrangement"}))
            track.channelFormat = CPRModelTables::speakerLayoutName(speakers);
        if (const auto uid = integer(*ownInputs, "Bus UID")) track.busUID = *uid;
    }
    if (const auto* group = string(*attributes, "GroupName"); group && !group->empty()) track.groupName = *group;
    // A VCA channel takes the group it controls instead of sends; a "SendFolder" on one is
    // ignored, as is its panner further down.
    if (track.kind == "VCA") {
        if (const auto* control = string(*attributes, "GroupToControl")) track.groupToControl = *control;
    } else if (const auto* sendFolder = nested(*attributes, {"SendFolder"})) {
        track.sends = readSends(*sendFolder, plus12Scale);
    }
    readSoloAttribute(*attributes, track);
    if (track.kind != "VCA") {
        track.pannerParameters = readSurroundPannerParameters(*attributes);
        // A group or FX channel pans as an audio channel of its width does.
        if (const auto panner = readTrackPanner(*attributes)) {
            track.pannerType = panner->pannerType;
            track.pannerX = panner->x;
            track.pannerY = panner->y;
        }
    }
    applyVolume(*attributes, track, plus12Scale);
}

// Applies the attributes of an instrument channel one at a time instead of reading a selected
// tree. When one fails to read, those applied before it remain, whereas channelAttributes would
// give none.
void readInstrumentChannelSettings(const CPRParsedFile& parsed, CPRTrackModel& track, bool plus12Scale) {
    if (track.headerStart < 0 && track.objectStart < 0) return;
    const auto from = track.headerStart >= 0 ? track.headerStart : track.objectStart;
    const auto record = channelRecord(parsed, "MInstrumentTrack", from, track.objectEnd);
    if (!record || record->name != "VST Multitrack" || (record->type != 8 && record->type != 10)) return;
    bool volumeRead = false, outputRead = false, sendsRead = false;
    auto p = record->attributesStart;
    // Attributes apply as they are read; reading stops once volume, output and sends are
    // known, so a later "Solo" or "Panner" is not applied.
    for (std::uint32_t i = 0; i < record->count; ++i) {
        FAAttr attribute;
        try {
            auto read = FAttributes::readFAAttribute(parsed.data, p);
            attribute = std::move(read.value);
            // The next attribute starts where this one ended, so p has to advance before any of
            // the branches below runs.
            p = read.next;
        } catch (const CPRError&) {
            return;
        } catch (const ByteCursorError&) {
            return;
        }
        // The lookup helpers search a list of attributes, so the single one is wrapped to reuse
        // them.
        const Attributes one{attribute};
        if (attribute.name == "Volume") {
            applyVolume(one, track, plus12Scale);
            volumeRead = true;
        } else if (attribute.name == "OutputBus" || attribute.name == "OutputBusValue") {
            if (const auto output = outputBusValue(one)) track.outputBusID = *output;
            // The flag records that the attribute was met, not that it held a usable value, so an
            // unreadable output still counts towards stopping.
            outputRead = true;
        } else if (attribute.name == "SendFolder") {
            if (const auto* folder = nested(one, {"SendFolder"})) track.sends = readSends(*folder, plus12Scale);
            sendsRead = true;
        } else if (attribute.name == "Solo") {
            readSoloAttribute(one, track);
        } else if (attribute.name == "Panner") {
            // The channel pans as an audio track's: a stereo panner's type and positions.
            if (const auto stereo = readTrackPanner(one)) {
                track.pannerType = stereo->pannerType;
                track.pannerX = stereo->x;
                track.pannerY = stereo->y;
            }
            const auto* panner = nested(one, {"Panner"});
            // Here the arrangement is a list of attribute groups, not a single group as in the
            // device channels; the first entry gives the channel's format.
            const auto* arrangement = panner ? as<std::vector<Attributes>>(*panner, "Audio Output Arrangement") : nullptr;
            if (arrangement && !arrangement->empty())
                track.channelFormat = CPRModelTables::speakerLayoutName(speakerCodes(&arrangement->front()));
        }
        if (volumeRead && outputRead && sendsRead) return;
    }
}

}  // namespace CPRMixerReaders
