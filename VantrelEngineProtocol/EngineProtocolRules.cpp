/*
 * Decides whether an envelope may pass in its direction. Each message type has a rule of required
 * keys, optional keys and a validator, kept in one table for requests and one for events, and
 * validate applies them after checking the version and the request ID. A separate recursive search
 * finds sensitive keys at any depth of a payload. The tables and the name set are built once and
 * only read afterwards.
 */
#include "VantrelEngineProtocol/EngineProtocolRules.h"

#include "VantrelCore/Platform/UnicodeText.h"
#include "VantrelEngineProtocol/ContractError.h"

#include <algorithm>

namespace VantrelEngineProtocol {
namespace {

using Keys = std::set<std::string, std::less<>>;
using RuleTable = std::map<std::string, Rule, std::less<>>;

// Tests that the member is there and is a boolean, not that it is true: a false value passes.
bool isBool(const Object& payload, std::string_view key) {
    const Value* value = member(payload, key);
    return value && value->asBool();
}

bool isBoundedStringMember(const Object& payload, std::string_view key) {
    const Value* value = member(payload, key);
    return value && isBoundedString(*value);
}

// Absent is fine, but a member that is present must satisfy the rule: an empty string fails.
bool isAbsentOrBoundedString(const Object& payload, std::string_view key) {
    const Value* value = member(payload, key);
    return !value || isBoundedString(*value);
}

bool isAbsentOrObject(const Object& payload, std::string_view key) {
    const Value* value = member(payload, key);
    return !value || value->asObject();
}

// [1, 2] passes; [] and [1, "2"] do not.
bool isNonEmptyIntegerList(const Object& payload, std::string_view key) {
    const Value* value = member(payload, key);
    const Array* array = value ? value->asArray() : nullptr;
    return array && !array->empty() &&
           std::all_of(array->begin(), array->end(), [](const Value& v) { return v.asInteger() != nullptr; });
}

// The match is exact, case included: "Info" does not match "info".
bool isStringOneOf(const Object& payload, std::string_view key, std::initializer_list<std::string_view> allowed) {
    const Value* value = member(payload, key);
    const std::string* text = value ? value->asString() : nullptr;
    return text && std::find(allowed.begin(), allowed.end(), *text) != allowed.end();
}

RuleTable buildRequestRules() {
    RuleTable rules;
    rules["hello"] = {Keys{"supportedVersions"}, Keys{"client"}, [](const Object& p) {
                          return isNonEmptyIntegerList(p, "supportedVersions") && isAbsentOrBoundedString(p, "client");
                      }};
    rules["capabilities"] = {Keys{}, Keys{}, [](const Object&) { return true; }};
    rules["inspect"] = {Keys{"sourcePath"}, Keys{}, [](const Object& p) { return isBoundedStringMember(p, "sourcePath"); }};
    // searchFolders must be there but may be an empty list, as isBoundedStringList accepts one.
    rules["relinkPreview"] = {
        Keys{"sourcePath", "searchFolders", "matchKey", "matchFormat", "matchDuration"}, Keys{}, [](const Object& p) {
            const Value* folders = member(p, "searchFolders");
            return isBoundedStringMember(p, "sourcePath") && folders && isBoundedStringList(*folders) &&
                   isStringOneOf(p, "matchKey", {"name", "fileID", "nameAndID"}) && isBool(p, "matchFormat") &&
                   isBool(p, "matchDuration");
        }};
    // preflight and convert share keys and validator, so a payload valid for one is valid for the
    // other.
    const Keys optionsKeys{"sourcePath", "targetPath", "optionsVersion", "options"};
    rules["preflight"] = {optionsKeys, Keys{}, isOptionsPayload};
    rules["convert"] = {optionsKeys, Keys{}, isOptionsPayload};
    // Checks only the form of the ID; whether such a request is running is not decided here.
    rules["cancel"] = {Keys{"targetRequestID"}, Keys{}, [](const Object& p) {
                           const Value* target = member(p, "targetRequestID");
                           return target && target->asString() && isRequestID(*target->asString());
                       }};
    return rules;
}

RuleTable buildEventRules() {
    RuleTable rules;
    rules["hello"] = {Keys{"engineVersion", "supportedVersions"}, Keys{}, [](const Object& p) {
                          return isBoundedStringMember(p, "engineVersion") && isNonEmptyIntegerList(p, "supportedVersions");
                      }};
    rules["capabilities"] = {Keys{"sourceFormats", "targetFormats", "operations"}, Keys{}, [](const Object& p) {
                                 // All three lists must be present, yet each may be empty.
                                 for (const char* key : {"sourceFormats", "targetFormats", "operations"}) {
                                     const Value* list = member(p, key);
                                     if (!list || !isBoundedStringList(*list))
                                         return false;
                                 }
                                 return true;
                             }};
    // Progress must satisfy 0 <= completed <= total: 0 of 0 and 3 of 3 pass, 5 of 3 fails.
    rules["progress"] = {Keys{"phase", "completed", "total"}, Keys{"code"}, [](const Object& p) {
                             const Value* completed = member(p, "completed");
                             const Value* total = member(p, "total");
                             return isBoundedStringMember(p, "phase") && completed && completed->asInteger() && total &&
                                    total->asInteger() && *completed->asInteger() >= 0 &&
                                    *total->asInteger() >= *completed->asInteger() && isAbsentOrBoundedString(p, "code");
                         }};
    rules["diagnostic"] = {Keys{"severity", "code"}, Keys{"details"}, [](const Object& p) {
                               return isStringOneOf(p, "severity", {"info", "warning", "error"}) &&
                                      isBoundedStringMember(p, "code") && isAbsentOrObject(p, "details");
                           }};
    // Only the status is required. A failed result without a code passes, and so does a succeeded
    // one without an output path.
    rules["result"] = {Keys{"status"}, Keys{"outputPath", "receiptPath", "code", "details"}, [](const Object& p) {
                           return isStringOneOf(p, "status", {"succeeded", "failed", "cancelled"}) &&
                                  isAbsentOrBoundedString(p, "outputPath") &&
                                  isAbsentOrBoundedString(p, "receiptPath") && isAbsentOrBoundedString(p, "code") &&
                                  isAbsentOrObject(p, "details");
                       }};
    return rules;
}

bool isAllASCII(std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // for ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lowercasedKey(std::string_view key) {
    // Only keys with other characters need the Unicode conversion; ASCII keys are lowered in the
    // loop below.
    if (!isAllASCII(key))
        return UnicodeText::lowercased(key);
    std::string lowered(key);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

// Declared ahead because arrays and values call each other; firstSensitiveField closes the circle
// for objects.
std::optional<std::string> firstSensitiveFieldIn(const Value& value);

std::optional<std::string> firstSensitiveFieldInArray(const Array& array) {
    for (const Value& element : array) {
        if (auto found = firstSensitiveFieldIn(element))
            return found;
    }
    return std::nullopt;
}

std::optional<std::string> firstSensitiveFieldIn(const Value& value) {
    if (const Object* object = value.asObject())
        return firstSensitiveField(*object);
    if (const Array* array = value.asArray())
        return firstSensitiveFieldInArray(*array);
    // A scalar has no keys and so cannot hold a sensitive one. A string's text is not searched.
    return std::nullopt;
}

}  // namespace

const std::map<std::string, Rule, std::less<>>& requestRules() {
    // Built on the first call, which C++ makes safe across threads; the reference stays valid
    // until the program ends.
    static const RuleTable rules = buildRequestRules();
    return rules;
}

const std::map<std::string, Rule, std::less<>>& eventRules() {
    static const RuleTable rules = buildEventRules();
    return rules;
}

const std::set<std::string, std::less<>>& sensitiveFieldNames() {
    // Names must be entered in lower case: keys are lowered before the lookup, so a name with a
    // capital would never match.
    static const Keys names{"token", "secret", "authorization"};
    return names;
}

bool isBoundedString(const Value& value) {
    const std::string* text = value.asString();
    // The length is counted in bytes of UTF-8, not in characters, and the limit itself is still
    // allowed.
    return text && !text->empty() && text->size() <= maximumBoundedStringBytes;
}

bool isBoundedStringList(const Value& value) {
    const Array* array = value.asArray();
    // all_of is true for an empty array, so an empty list passes; rules that need an entry must
    // test for it themselves.
    return array && std::all_of(array->begin(), array->end(), [](const Value& v) { return isBoundedString(v); });
}

bool isRequestID(std::string_view text) {
    if (text.empty() || text.size() > maximumRequestIDBytes)
        return false;
    // The ranges are spelled out so that the locale has no say. "job-1.a_b" passes; a space, a
    // slash or a non-ASCII letter fails.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
    });
}

// Accepts options versions 1 to 5. Of options itself it checks only that it is an object, so its
// content must be checked by whoever reads it.
bool isOptionsPayload(const Object& payload) {
    const Value* version = member(payload, "optionsVersion");
    const Value* options = member(payload, "options");
    return isBoundedStringMember(payload, "sourcePath") && isBoundedStringMember(payload, "targetPath") && version &&
           version->asInteger() && *version->asInteger() >= 1 && *version->asInteger() <= 5 && options &&
           options->asObject();
}

void validate(const Envelope& envelope, Direction direction) {
    // The order of the checks settles which error is reported: a message with both a foreign
    // version and a bad request ID is refused for its version.
    if (envelope.protocolVersion != protocolVersion)
        throw ContractError::unsupportedProtocolVersion(envelope.protocolVersion);
    if (!isRequestID(envelope.requestID))
        throw ContractError::invalidRequestID();
    // The same type name can have different rules in the two tables: a hello request needs
    // supportedVersions, a hello event needs engineVersion too.
    const RuleTable& table = direction == Direction::request ? requestRules() : eventRules();
    const auto found = table.find(envelope.type);
    if (found == table.end())
        throw ContractError::unknownMessage(envelope.type);
    const Rule& rule = found->second;
    for (const std::string& key : rule.requiredKeys) {
        if (!envelope.payload.contains(key))
            throw ContractError::invalidPayload(envelope.type);
    }
    // Keys the rule does not know are refused, not ignored, so a new payload field must be added
    // to the table before either side sends it.
    for (const auto& [key, value] : envelope.payload) {
        if (!rule.requiredKeys.contains(key) && !rule.optionalKeys.contains(key))
            throw ContractError::invalidPayload(envelope.type);
    }
    // Runs last, when the key set is known to be right, and judges the kinds and ranges of the
    // values.
    if (!rule.validator(envelope.payload))
        throw ContractError::invalidPayload(envelope.type);
}

namespace {

// True when the key, lower-cased, is a sensitive field's name. An ASCII key keeps
// its length when lower-cased, so only one of a name's length is compared; a key
// of other characters may lower-case to one (the Kelvin sign to "k") and is
// lower-cased whole. An answer's keys are nearly all ASCII and of other lengths.
bool isSensitiveKey(const std::set<std::string, std::less<>>& names, std::string_view key) {
    // The names have 5, 6 and 13 bytes. "path" has 4 and is dismissed at once; "Token" has 5, is
    // lowered and matches; "status" has 6, is lowered and does not.
    if (isAllASCII(key) && std::none_of(names.begin(), names.end(),
                                        [&](const std::string& name) { return name.size() == key.size(); }))
        return false;
    // The whole key must equal a name: "accessToken" does not match.
    return names.contains(lowercasedKey(key));
}

}  // namespace

std::optional<std::string> firstSensitiveField(const Object& payload) {
    const auto& names = sensitiveFieldNames();
    // Goes depth first in key order, testing a key before looking into its value, and returns the
    // key as it was written. {"a":{"Token":1},"secret":2} gives "Token", as the member a comes
    // before secret.
    for (const auto& [key, value] : payload) {
        if (isSensitiveKey(names, key))
            return key;
        if (auto found = firstSensitiveFieldIn(value))
            return found;
    }
    return std::nullopt;
}

}  // namespace VantrelEngineProtocol
