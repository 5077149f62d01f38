/*
 * Widens a mono track channel to more speakers and empties its insert slots on request, working on
 * the channel's decoded attribute tree. rewriteTrackChannel locates the attributes, proves that
 * they encode back to their own bytes, lets widen and removeInserts edit the tree in place, then
 * splices the new encoding into a copy of the project. The helpers reach into the tree through
 * pointers, so edits need no writing back. Each failed check throws before the splice, and the
 * input project is never modified.
 */
#include "VantrelSteinbergTarget/Audio/CPRTrackChannels.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace CPRTrackChannels {
namespace {

using Bytes = std::vector<std::byte>;
using Attributes = std::vector<FAAttr>;
using Items = std::vector<std::vector<FAAttr>>;

const std::vector<std::int64_t> kMonoSpeakers{0};
const std::vector<std::int64_t> kStereoSpeakers{1, 2};
constexpr std::int64_t kMonoPannerType = 4;
constexpr std::int64_t kStereoPannerType = 2;
constexpr std::int64_t kSurroundPannerType = 5;

// Returns the first attribute of that name as a pointer into the vector, so adding or erasing
// attributes there can invalidate it.
FAAttr* find(Attributes& attributes, std::string_view name) {
    const auto it = std::find_if(attributes.begin(), attributes.end(), [&](const FAAttr& a) { return a.name == name; });
    return it == attributes.end() ? nullptr : &*it;
}

// Null means either that the attribute is absent or that it holds another type; callers cannot
// tell the two apart. T has to be the exact stored type, which is why integers are asked for as
// std::int64_t.
template <class T>
T* value(Attributes& attributes, std::string_view name) {
    auto* attribute = find(attributes, name);
    return attribute ? std::get_if<T>(&attribute->value.value) : nullptr;
}

// Sets the mono speaker list "Type" of one arrangement item to the wider channel's.
struct WidenEdit {
    std::int64_t at;  // the channel record, for messages
    std::vector<std::int64_t> wide;  // the speaker codes the channel gets
    void speakers(Attributes& arrangement, const std::string& where) const {
        auto* type = value<std::vector<std::int64_t>>(arrangement, "Type");
        if (!type) throw CPRError::malformed("channel " + where + " holds no speaker list", at);
        // Demanding exactly [0] also makes a second widening of the same channel throw instead of
        // passing unnoticed.
        if (*type != kMonoSpeakers)
            throw CPRError::malformed("channel " + where + " is not mono (a speaker list other than [0])", at);
        *type = wide;
    }
    // "Audio Input Arrangement" / "Audio Output Arrangement": a list of one item.
    void arrangementList(Attributes& owner, std::string_view name, const std::string& where) const {
        auto* items = value<Items>(owner, name);
        if (!items || items->size() != 1)
            throw CPRError::malformed("channel " + where + " " + std::string(name) + " is not one arrangement", at);
        speakers(items->front(), where + " " + std::string(name));
    }
    // A patcher's connection list of one connection of speaker 0 becomes one connection
    // per speaker (stereo: 1 and 2), each a copy of it with its speaker types set.
    void connections(Attributes& patcher, std::string_view listName, std::string_view speakerName,
                     std::string_view connectionName, const std::string& where) const {
        auto* items = value<Items>(patcher, listName);
        if (!items) return;  // a patcher without such a list has nothing to widen
        const auto shapeError = [&] {
            return CPRError::malformed(
                "channel " + where + " " + std::string(listName) + " is not one connection of speaker 0", at);
        };
        if (items->size() != 1) throw shapeError();
        // The copies are gathered in a separate list because each is taken from the original
        // connection, which must still name speaker 0 on every pass. For speakers 1 and 2 the
        // result is two connections, the first with both of its speaker types set to 1, the second
        // with both set to 2.
        Items widened;
        for (const std::int64_t speaker : wide) {
            auto item = items->front();
            auto* type = value<std::int64_t>(item, speakerName);
            auto* inner = value<Items>(item, connectionName);
            // Outer and inner speaker types are stored separately, so both must be 0 before either
            // is changed; otherwise the connection could end up naming two different speakers.
            if (!type || *type != 0 || !inner || inner->size() != 1) throw shapeError();
            auto* innerType = value<std::int64_t>(inner->front(), "Speaker Type");
            if (!innerType || *innerType != 0) throw shapeError();
            *type = speaker;
            *innerType = speaker;
            widened.push_back(std::move(item));
        }
        *items = std::move(widened);
    }
};

// The name serves only messages and edit descriptions, so a plug-in without one gets a placeholder
// instead of an error.
std::string pluginName(Attributes& plugin) {
    if (const auto* name = value<FAString>(plugin, "Plugin Name")) return name->text;
    return "a plug-in";
}

// Insert slots holding a plug-in become empty slots; returns the plug-ins' names.
std::vector<std::string> removeInserts(Attributes& channel) {
    std::vector<std::string> removed;
    auto* folder = value<Attributes>(channel, "InsertFolder");
    if (!folder) return removed;
    auto* slots = value<Items>(*folder, "Slot");
    if (!slots) return removed;
    for (auto& slot : *slots) {
        auto* plugin = value<Attributes>(slot, "Plugin");
        // Slots without a plug-in stay exactly as they are and are not reported.
        if (!plugin) continue;
        removed.push_back(pluginName(*plugin));
        // The slot is rebuilt from scratch and keeps only its RuntimeID, if it has one. That
        // attribute is copied before the slot is overwritten, because the pointer leads into the
        // old slot.
        Attributes empty;
        if (auto* runtime = find(slot, "RuntimeID")) empty.push_back(*runtime);
        empty.push_back({"State", FAValue{std::int64_t{0}}});
        empty.push_back({"SlotType", FAValue{std::int64_t{-1}}});
        slot = std::move(empty);
    }
    // This has to follow the loop: folder and slots point into the channel, and erasing an
    // attribute shifts those behind it. The flag goes only if a plug-in was removed, so a channel
    // without insert plug-ins stays unchanged.
    if (!removed.empty())
        std::erase_if(channel, [](const FAAttr& attribute) { return attribute.name == "hasAudioInserts"; });
    return removed;
}

// Codes 1 and 2 become "[1, 2]".
std::string listed(const std::vector<std::int64_t>& speakers) {
    std::string text;
    for (const auto code : speakers) text += (text.empty() ? "" : ", ") + std::to_string(code);
    return "[" + text + "]";
}

// Changes the channel step by step and returns a description of each step. A throw can leave the
// tree partly widened, which does no harm as the caller then drops it without encoding it.
// InputFilter, Panner and OwnInputBus are required, while a missing StripFolder is passed over.
std::vector<std::string> widen(Attributes& channel, std::int64_t at, const std::vector<std::int64_t>& speakers) {
    const WidenEdit edit{at, speakers};
    const auto wide = listed(speakers);
    std::vector<std::string> edits;
    auto* inputFilter = value<Attributes>(channel, "InputFilter");
    if (!inputFilter) throw CPRError::malformed("channel holds no InputFilter", at);
    edit.arrangementList(*inputFilter, "Audio Input Arrangement", "InputFilter");
    edit.arrangementList(*inputFilter, "Audio Output Arrangement", "InputFilter");
    edits.push_back("input filter arrangements [0] -> " + wide);

    if (auto* strip = value<Attributes>(channel, "StripFolder"))
        if (auto* slots = value<Items>(*strip, "Slot"))
            for (std::size_t k = 0; k < slots->size(); ++k) {
                auto& slot = (*slots)[k];
                auto* plugin = value<Attributes>(slot, "Plugin");
                // An empty strip slot has no arrangements to widen.
                if (!plugin) continue;
                const auto where = "StripFolder slot " + std::to_string(k) + " '" + pluginName(*plugin) + "'";
                edit.arrangementList(*plugin, "Audio Input Arrangement", where);
                edit.arrangementList(*plugin, "Audio Output Arrangement", where);
                if (auto* patcher = value<Attributes>(slot, "Patcher")) {
                    edit.connections(*patcher, "Prev Output Connections", "Prev Output Speaker Type",
                                     "Prev Output Connection", where);
                    edit.connections(*patcher, "Input Connections", "Input Speaker Type", "Input Connection", where);
                }
                // Dropping the first 11 characters removes "StripFolder", so "StripFolder slot 2
                // 'EQ'" is reported as "channel strip slot 2 'EQ'".
                edits.push_back("channel strip" + where.substr(11) + ": arrangements [0] -> " + wide + ", patcher connections 1 -> " +
                                std::to_string(speakers.size()));
            }

    auto* panner = value<Attributes>(channel, "Panner");
    if (!panner) throw CPRError::malformed("channel holds no Panner", at);
    auto* pannerType = value<Attributes>(*panner, "PannerType");
    auto* type = pannerType ? value<std::int64_t>(*pannerType, "Value") : nullptr;
    if (!type) throw CPRError::malformed("channel Panner lacks PannerType.Value", at);
    // The type must be the mono one before it is replaced. Afterwards exactly [1, 2] selects the
    // stereo panner and any other list, even [2, 1], the surround one.
    if (*type != kMonoPannerType)
        throw CPRError::malformed("channel Panner type is " + std::to_string(*type) + ", not the mono panner's 4", at);
    *type = speakers == kStereoSpeakers ? kStereoPannerType : kSurroundPannerType;
    // Only the input arrangement is widened here; the rest of the panner, apart from its type,
    // stays as it was.
    edit.arrangementList(*panner, "Audio Input Arrangement", "Panner");
    edits.push_back("panner type 4 -> " + std::to_string(*type) + ", input arrangement [0] -> " + wide);

    auto* bus = value<Attributes>(channel, "OwnInputBus");
    if (!bus) throw CPRError::malformed("channel holds no OwnInputBus", at);
    // The bus holds each arrangement directly and not as a list of one item, so speakers is called
    // without arrangementList.
    for (const char* name : {"Input Arrangement", "Output Arrangement"}) {
        auto* arrangement = value<Attributes>(*bus, name);
        if (!arrangement) throw CPRError::malformed(std::string("channel OwnInputBus lacks its ") + name, at);
        edit.speakers(*arrangement, std::string("OwnInputBus ") + name);
    }
    edits.push_back("own input bus arrangements [0] -> " + wide);
    return edits;
}

}  // namespace

CPRChannelRewriteResult rewriteTrackChannel(std::span<const std::byte> project, std::int64_t trackStart,
                                            std::int64_t trackEnd, const CPRChannelRewrite& rewrite) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(project);
    // If the range holds several such objects, the first one returned is rewritten.
    const auto owners = parsed.ownersOfClass("MAudioTrack", trackStart, trackEnd);
    if (owners.empty()) throw CPRError::malformed("the audio track holds no MAudioTrack channel", trackStart);
    const auto& owner = owners.front();
    const std::int64_t body = owner.bodyStart;
    const std::int64_t bodyEnd = owner.bodyStart + owner.bodySize;
    const auto size = static_cast<std::int64_t>(project.size());
    // An inline channel starts with the bytes 00 01, followed by its name, 8 bytes that are
    // skipped, the attribute count and the attributes. With the body at 1000 and the name ending
    // at 1012, the count is at 1020 and the attributes start at 1024.
    if (body + 2 > size || project[static_cast<std::size_t>(body)] != std::byte{0} ||
        project[static_cast<std::size_t>(body + 1)] != std::byte{1})
        throw CPRError::malformed("the audio track's channel is not an inline channel node", body);
    const auto name = FAttributes::readLenstr(project, body + 2);
    const std::int64_t countAt = name.next + 8;
    if (countAt + 4 > bodyEnd)
        throw CPRError::malformed("the audio track's channel ends before its attribute count", countAt);
    const auto count = readUInt32BE(project, countAt);
    auto read = FAttributes::readFAAttributes(project, countAt + 4, count);
    // The attributes' extent is known only once they are read, so the object's end is checked a
    // second time here.
    if (read.next > bodyEnd) throw CPRError::malformed("the channel's attributes run past its object", countAt);
    const auto original = project.subspan(static_cast<std::size_t>(countAt + 4), static_cast<std::size_t>(read.next - countAt - 4));
    // The whole attribute block is encoded anew later, so anything the decoder or encoder did not
    // preserve would alter bytes no edit asked for. Comparing before the first edit rules that
    // out.
    const auto encoded = FAttributes::encodeFAAttributes(read.value);
    if (!std::equal(original.begin(), original.end(), encoded.begin(), encoded.end()))
        throw CPRError::malformed(
            "the channel's attributes do not encode again to their own bytes; nothing is rewritten", countAt + 4);

    CPRChannelRewriteResult result;
    auto& channel = read.value;
    // An explicit speaker list takes precedence over toStereo. A list of just [0] counts as no
    // request, so toStereo still applies beside it.
    if (!rewrite.toSpeakers.empty() && rewrite.toSpeakers != kMonoSpeakers)
        result.edits = widen(channel, body, rewrite.toSpeakers);
    else if (rewrite.toStereo)
        result.edits = widen(channel, body, kStereoSpeakers);
    if (rewrite.removeInserts) {
        const auto removed = removeInserts(channel);
        if (!removed.empty()) {
            std::string names;
            for (const auto& plugin : removed) names += (names.empty() ? "'" : ", '") + plugin + "'";
            result.edits.push_back("insert plug-ins removed (" + names + ")");
        }
    }
    Bytes replacement;
    // The count is taken again after the edits because removeInserts may erase a top-level
    // attribute.
    const auto countWord = bytesUInt32BE(static_cast<std::uint32_t>(channel.size()));
    replacement.insert(replacement.end(), countWord.begin(), countWord.end());
    const auto attributes = FAttributes::encodeFAAttributes(channel);
    replacement.insert(replacement.end(), attributes.begin(), attributes.end());
    const Bytes bytes(project.begin(), project.end());
    // The replaced range runs from the count word to the end of the attributes, so object bytes
    // behind them are kept. The new block can differ in length, hence the size fields of the
    // containers around it are handed over for adjustment.
    result.project = CPRSplice::spliceWithFixups(bytes, countAt, read.next - countAt, replacement,
                                                 CPRSplice::containerSizeFieldsAround(bytes, countAt));
    return result;
}

}  // namespace CPRTrackChannels
