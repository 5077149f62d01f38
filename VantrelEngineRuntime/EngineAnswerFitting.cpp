#include "VantrelEngineRuntime/EngineAnswerFitting.h"

#include "VantrelEngineProtocol/EngineProtocolCodec.h"

#include <algorithm>
#include <cassert>
#include <optional>

// A known false positive of GCC 12: a std::variant holding a std::vector "may be used uninitialized" when it is moved
// (-O3 inlining of the variant's move).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace EngineAnswerFitting {
namespace {

using VantrelEngineProtocol::Array;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;
using VantrelEngineProtocol::Value;
using VantrelEngineProtocol::maximumLineBytes;

constexpr const char* kListedKeys[] = {"missingMedia", "items"};

// What was left out of one list.
struct Cut {
    std::string list;
    std::size_t kept = 0;
    std::size_t total = 0;
};

// How many leading entries fit into `budget` bytes of an array's contents (commas
// included); `used` gets the bytes they take.
std::size_t leadingEntriesWithin(const Array& entries, std::size_t budget, std::size_t& used) {
    used = 0;
    std::size_t kept = 0;
    for (const Value& entry : entries) {
        const std::size_t bytes = VantrelEngineProtocol::encodeValue(entry).size() + (kept > 0 ? 1 : 0);
        if (bytes > budget - used) break;
        used += bytes;
        ++kept;
    }
    return kept;
}

// The result with other details; only the small members beside them are copied.
Envelope withDetails(const Envelope& result, Object details) {
    Envelope changed{.protocolVersion = result.protocolVersion, .requestID = result.requestID, .type = result.type,
                     .payload = {}};
    for (const auto& [key, value] : result.payload) {
        if (key != "details") changed.payload.emplace(key, value);
    }
    changed.payload.emplace("details", Value(std::move(details)));
    return changed;
}

// The first entry of a list that no whole entry fits: itself, with as many of its
// candidates as fit, when that makes it fit. `lineBytes` is the line's length with
// the list empty; the entry and its candidates lengthen it by exactly their bytes
// (and commas), so `used` gets the bytes the entry adds.
std::optional<Value> entryWithFewerCandidates(std::size_t lineBytes, const std::string& key, const Value& entry,
                                              std::vector<Cut>& cuts, std::size_t& used) {
    const Object* fields = entry.asObject();
    const Value* candidates = fields ? VantrelEngineProtocol::member(*fields, "candidates") : nullptr;
    if (candidates == nullptr || candidates->asArray() == nullptr) return std::nullopt;
    Object emptied = *fields;
    emptied.insert_or_assign("candidates", Value(Array{}));
    const std::size_t emptiedBytes = VantrelEngineProtocol::encodeValue(Value(emptied)).size();
    if (emptiedBytes > maximumLineBytes - lineBytes) return std::nullopt;
    const Array& all = *candidates->asArray();
    std::size_t candidateBytes = 0;
    const std::size_t kept = leadingEntriesWithin(all, maximumLineBytes - lineBytes - emptiedBytes, candidateBytes);
    emptied.insert_or_assign("candidates", Value(Array(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept))));
    cuts.push_back({"candidates\" of the first entry of \"" + key, kept, all.size()});
    used = emptiedBytes + candidateBytes;
    return Value(std::move(emptied));
}

bool isListed(std::string_view key) {
    return std::find(std::begin(kListedKeys), std::end(kListedKeys), key) != std::end(kListedKeys);
}

// The result with its lists cut to fit, and what was cut; nothing when it fits as
// it is or cannot be made to fit. The lists start empty and each in turn gets the
// room the earlier ones left. The line with its lists empty is rendered once: each
// entry kept lengthens it by exactly its own bytes and a comma, so the entries are
// measured one by one until they pass the room, and neither the lists nor the
// whole line are rendered to find out: an answer listing fifty thousand missing
// files renders only the entries that fit. The entries kept are moved out of the
// result, which the fitted one replaces.
std::optional<Envelope> fitResult(Envelope& result, const ListTotals& totals, std::vector<Cut>& cuts) {
    const auto detailsMember = result.payload.find("details");
    if (detailsMember == result.payload.end() || detailsMember->second.asObject() == nullptr) return std::nullopt;
    Object& original = *detailsMember->second.asObject();
    Object details;
    for (const auto& [key, value] : original) {
        const bool list = isListed(key) && value.asArray() != nullptr;
        details.emplace(key, list ? Value(Array{}) : value);
    }
    const std::size_t emptyLineBytes = VantrelEngineProtocol::encodedLineBytes(withDetails(result, details));
    if (emptyLineBytes > maximumLineBytes) return std::nullopt;
    struct Fitting {
        const char* key = nullptr;
        std::size_t kept = 0;
        std::optional<Value> first;  // the first entry with fewer candidates, in place of none
    };
    std::vector<Fitting> fittings;
    std::size_t lineBytes = emptyLineBytes;
    for (const char* key : kListedKeys) {
        const Value* list = VantrelEngineProtocol::member(original, key);
        if (list == nullptr || list->asArray() == nullptr || list->asArray()->empty()) continue;
        const Array& all = *list->asArray();
        const auto total = totals.find(std::string_view(key));
        const std::size_t entries = total == totals.end() ? all.size() : std::max(total->second, all.size());
        std::size_t used = 0;
        Fitting fitting{.key = key, .kept = leadingEntriesWithin(all, maximumLineBytes - lineBytes, used)};
        if (fitting.kept == 0) fitting.first = entryWithFewerCandidates(lineBytes, key, all.front(), cuts, used);
        const std::size_t listed = fitting.kept + (fitting.first ? 1 : 0);
        if (listed < entries) cuts.push_back({key, listed, entries});
        lineBytes += used;
        fittings.push_back(std::move(fitting));
    }
    if (cuts.empty()) return std::nullopt;
    for (Fitting& fitting : fittings) {
        Array& all = *original.find(fitting.key)->second.asArray();
        all.resize(fitting.kept);
        if (fitting.first) all.push_back(std::move(*fitting.first));
        details.insert_or_assign(fitting.key, Value(std::move(all)));
    }
    Envelope fitted = withDetails(result, std::move(details));
    assert(VantrelEngineProtocol::encodedLineBytes(fitted) == lineBytes && lineBytes <= maximumLineBytes);
    return fitted;
}

std::string cutText(const std::vector<Cut>& cuts) {
    std::string text = "This answer is too large for one protocol line of " + std::to_string(maximumLineBytes) +
                       " bytes and lists only part of ";
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const Cut& cut = cuts[i];
        if (i > 0) text += " and of ";
        text += "\"" + cut.list + "\": " + std::to_string(cut.total - cut.kept) + " of its " +
                std::to_string(cut.total) + " entries were left out";
    }
    return text + ". The counts of the answer include them all.";
}

}  // namespace

EngineProtocolDispatcher::Events fitToLineLimit(EngineProtocolDispatcher::Events events) {
    return fitToLineLimit(std::move(events), ListTotals{});
}

EngineProtocolDispatcher::Events fitToLineLimit(EngineProtocolDispatcher::Events events, const ListTotals& totals) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].type != "result") continue;
        std::vector<Cut> cuts;
        std::optional<Envelope> fitted = fitResult(events[i], totals, cuts);
        if (!fitted) continue;
        events[i] = std::move(*fitted);
        const std::string requestID = events[i].requestID;
        events.insert(events.begin() + static_cast<std::ptrdiff_t>(i),
                      EngineProtocolDispatcher::warningEvent(requestID, "answer-truncated", cutText(cuts)));
        ++i;
    }
    return events;
}

}  // namespace EngineAnswerFitting
