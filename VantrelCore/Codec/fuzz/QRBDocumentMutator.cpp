// Mutations for the decoder fuzzer that keep most documents JSON. Byte
// mutations of a document almost always break its syntax, and so rarely reach
// the schema, the mapping and the quick reader's clips. Half of the time a
// document that parses is changed as a tree instead (a value replaced by an
// edge value or by another value of the document, a member added under a key
// the document uses elsewhere, a member or element removed) and written again,
// compact or indented. The rest, and any text that is not a JSON object, gets
// libFuzzer's own mutations, which bring the odd spellings.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

using Json = nlohmann::json;

// The writer recurses; deeper documents get byte mutations only.
constexpr int kMaximumDepth = 48;

const char* const kValues[] = {
    "0", "-1", "1", "2", "255", "256", "-0", "-0.0", "0.5", "1.0", "1.5", "3.5", "-3.01", "1e300", "5e-324",
    "9223372036854775807", "9223372036854775808", "-9223372036854775808", "18446744073709551616", "\"\"",
    "\"-inf\"", "\"inf\"", "\"sourceDefault\"", "\"fade_in\"", "\"crossfade\"", "\"x\\u00e9\"", "\"P1\"", "true",
    "false", "null", "[]", "{}", "[1, 2, 3]", "[0, 0, 256]", "[[0, 1]]", "[[0, \"-inf\", 2]]", "[[0]]",
    "[{\"direction\": \"fade_in\", \"start\": 0, \"duration\": 1}]", "{\"takes\": [], \"activeTakeIndex\": 0}"};

struct Nodes {
    std::vector<Json*> values;
    std::vector<std::string> keys;
    bool tooDeep = false;
};

void collect(Json& value, int depth, Nodes& nodes) {
    if (depth > kMaximumDepth) {
        nodes.tooDeep = true;
        return;
    }
    nodes.values.push_back(&value);
    if (value.is_object()) {
        for (auto member = value.begin(); member != value.end(); ++member) {
            nodes.keys.push_back(member.key());
            collect(member.value(), depth + 1, nodes);
        }
    } else if (value.is_array()) {
        for (Json& element : value) {
            collect(element, depth + 1, nodes);
        }
    }
}

// One change somewhere in `document`; false when the document is too deep.
bool mutateOnce(Json& document, std::mt19937& random) {
    Nodes nodes;
    collect(document, 0, nodes);
    if (nodes.tooDeep) {
        return false;
    }
    const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    Json& target = *nodes.values[pick(nodes.values.size())];
    const auto newValue = [&]() -> Json {
        if (random() % 3 == 0) {
            return *nodes.values[pick(nodes.values.size())];
        }
        return Json::parse(kValues[pick(std::size(kValues))]);
    };
    switch (random() % 3) {
    case 0:
        if (&target != &document) {
            target = newValue();
        }
        break;
    case 1:
        if (target.is_object() && !nodes.keys.empty()) {
            target[nodes.keys[pick(nodes.keys.size())]] = newValue();
        } else if (target.is_array()) {
            target.insert(target.begin() + static_cast<std::ptrdiff_t>(pick(target.size() + 1)), newValue());
        }
        break;
    default:
        if (target.is_object() && !target.empty()) {
            target.erase(std::next(target.begin(), static_cast<std::ptrdiff_t>(pick(target.size()))));
        } else if (target.is_array() && !target.empty()) {
            target.erase(pick(target.size()));
        }
        break;
    }
    return true;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    std::mt19937 random(seed);
    if (random() % 2 == 0) {
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    Json document = Json::parse(data, data + size, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    for (unsigned changes = 1 + random() % 3; changes > 0; --changes) {
        if (!mutateOnce(document, random)) {
            return LLVMFuzzerMutate(data, size, maxSize);
        }
    }
    const std::string text =
        document.dump(random() % 2 == 0 ? -1 : 2, ' ', false, Json::error_handler_t::replace);
    if (text.size() > maxSize) {
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    std::memcpy(data, text.data(), text.size());
    return text.size();
}
