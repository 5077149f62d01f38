#pragma once

// One description per document record, and every way of reading, checking,
// writing and comparing the record derived from it.
//
// A description lists the record's fields in the order the schema checks them:
// the key, the member it maps to, the kind of its value (QRBFieldKinds.h),
// whether the key must be present and the range of the value; beside them, the
// rules across fields as named functions. A field is written when it is required or
// differs from the member's default in the record type; the text writer puts the
// keys in byte order. Adding a field to a described record is one line here.
//
// From the description come:
//   checkRecord     the schema check of a tree, with its exact messages and paths
//   decodeRecord    the lenient mapping of a tree (a value of the wrong kind keeps the default)
//   readRecordText  the quick reading straight from text: true with the record when
//                   every member is one the schema accepts, false to leave the
//                   value to checkRecord and decodeRecord
//   writeRecordText the streaming writer, and encodeRecord the tree writer
//   validateRecord  the validation of a value about to be written
//   forEachField    the fields, for the field-by-field comparison of tests

#include "VantrelCore/Codec/QRBJSONPath.h"
#include "VantrelCore/Codec/detail/QRBFieldKinds.h"
#include "VantrelCore/Codec/detail/QRBValidatorRules.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace QRBSerialization::detail {

// The range a value must lie in beyond its kind, and the message of a value outside it.
struct Range {
    enum class Bound { any, notNegative, positive, within };
    Bound bound = Bound::any;
    double lower = 0.0;
    double upper = 0.0;
    std::string_view message{};

    template <class Value>
    constexpr bool holds(const Value& value) const {
        if constexpr (std::is_arithmetic_v<Value> && !std::is_same_v<Value, bool>) {
            switch (bound) {
            case Bound::any: return true;
            case Bound::notNegative: return value >= 0;
            case Bound::positive: return value > 0;
            case Bound::within: return value >= lower && value <= upper;
            }
            return true;
        } else {
            return true;
        }
    }
};

inline constexpr Range kNotNegative{Range::Bound::notNegative, 0.0, 0.0, "must not be negative"};
inline constexpr Range kPositive{Range::Bound::positive, 0.0, 0.0, "must be greater than zero"};
// Both bounds included; `message` names the range, for example "must be in -1...1".
constexpr Range within(double lower, double upper, std::string_view message) {
    return Range{Range::Bound::within, lower, upper, message};
}

// The schema pass that checks a field (none: the schema leaves it alone). The
// first pass checks most fields; what a MIDI clip holds besides its colour and
// timebase is checked by the MIDI pass, which runs after the insert payloads.
enum class SchemaPass : std::uint8_t { none, first, midi };

template <class Member>
struct MemberTraits {
    using Value = Member;
    static constexpr bool isOptional = false;
};
template <class T>
struct MemberTraits<std::optional<T>> {
    using Value = T;
    static constexpr bool isOptional = true;
};

// One field of a record: see the top of this file.
template <class Record, class Member, class Kind>
struct Field {
    using RecordType = Record;
    using KindType = Kind;
    using Value = typename MemberTraits<Member>::Value;
    static constexpr bool isOptional = MemberTraits<Member>::isOptional;

    std::string_view key;
    Member Record::*member;
    Presence presence = Presence::optional;
    Range range{};
    // None for a value the schema leaves alone: only the mapping reads it, as
    // well as it can.
    SchemaPass pass = SchemaPass::first;
    // True for a field written even when it holds its default.
    bool alwaysWritten = false;
    // True for a field left out when it holds an empty value, even a present one.
    bool leftOutWhenEmpty = false;
    // When not empty: an absent key fails as a value of the wrong kind, this one.
    std::string_view absentKind{};
    // When set, the field is written exactly when this holds: for keys that share
    // one member, and for a key read from documents but never written.
    bool (*writtenWhen)(const Record&) = nullptr;
    // False for a field the schema checks but the validation of a value leaves alone.
    bool validated = true;

    constexpr Field required() const { auto f = *this; f.presence = Presence::required; return f; }
    constexpr Field in(Range r) const { auto f = *this; f.range = r; return f; }
    constexpr Field unchecked() const { auto f = *this; f.pass = SchemaPass::none; return f; }
    constexpr Field checkedBy(SchemaPass p) const { auto f = *this; f.pass = p; return f; }
    constexpr Field written() const { auto f = *this; f.alwaysWritten = true; return f; }
    constexpr Field omittedWhenEmpty() const { auto f = *this; f.leftOutWhenEmpty = true; return f; }
    constexpr Field absentAs(std::string_view kind) const { auto f = *this; f.absentKind = kind; return f; }
    constexpr Field writtenIf(bool (*when)(const Record&)) const { auto f = *this; f.writtenWhen = when; return f; }
    constexpr Field unvalidated() const { auto f = *this; f.validated = false; return f; }
};

template <class Kind, class Record, class Member>
constexpr Field<Record, Member, Kind> field(std::string_view key, Member Record::*member) {
    return Field<Record, Member, Kind>{key, member};
}

// A key the schema checks by its kind although the record keeps no member for
// it: older documents carry it, and it is read past and never written.
template <class Record, class Kind>
struct KeyOnly {
    using RecordType = Record;
    using KindType = Kind;
    using Value = typename Kind::Value;
    static constexpr bool isOptional = true;

    std::string_view key;
    Presence presence = Presence::optional;
    Range range{};
    SchemaPass pass = SchemaPass::first;
    bool alwaysWritten = false;
    bool leftOutWhenEmpty = false;
    std::string_view absentKind{};
    bool validated = true;
};

template <class Kind, class Record>
constexpr KeyOnly<Record, Kind> keyOnly(std::string_view key) {
    return KeyOnly<Record, Kind>{key};
}

// A member of a record that the document does not carry (see QRBDescription).
template <class Record, class Member>
struct Unwritten {
    std::string_view name;
    Member Record::*member;
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class Record, class Member>
Unwritten(std::string_view, Member Record::*) -> Unwritten<Record, Member>;

template <class F>
inline constexpr bool kHasMember = requires(const F& f) { f.member; };

// A rule over several fields of a record, reported at the path of the field
// `key` (of the record itself when `key` is empty). The schema checks it right after the field `after` (by default `key`
// itself); the validation of a value checks it before the fields, or after
// them when it has an `after` or is `late`. A rule that only values about to
// be written must hold (`valueOnly`), because documents of older writers break
// it, is not checked by the schema.
template <class Record>
struct RecordRule {
    std::string_view key;
    bool (*holds)(const Record&);
    std::string_view message;
    std::string_view after{};
    bool valueOnly = false;
    bool late = false;

    constexpr std::string_view checkedAfter() const { return after.empty() ? key : after; }
    constexpr bool checkedLate() const { return late || !after.empty(); }
};

// A check of a value about to be written that spans several fields and
// reports its own faults: run by the validation right after the field `after`,
// or first of all when `after` is empty.
template <class Record>
struct RecordCheck {
    std::string_view after;
    void (*check)(const Record&, const QRBJSONPath&);
};

// A check of the object in the document that spans several of its keys, for
// rules that depend on which keys are there or on values no single field's
// kind sees: run by the schema's pass `pass` right after the field `after`, or
// before every field when `after` is empty.
struct ObjectCheck {
    std::string_view after;
    void (*check)(const Json& object, const QRBJSONPath& path);
    SchemaPass pass = SchemaPass::first;
    // True for a check that refuses an object only for holding a key the
    // description does not list: every object the quick reader takes (each
    // member one of the description's, of its kind) passes it.
    bool refusesOnlyUndescribedKeys = false;
};

// Specialised for each described record with `static constexpr auto fields =
// std::tuple{...}` and, when the record has rules across its fields,
// `static constexpr std::array<RecordRule<Record>, N> rules{...}` (see
// RecordRule for when each is checked), and checks of values that report their
// own faults in `static constexpr std::array<RecordCheck<Record>, N> checks{...}`, checks of
// the object in `static constexpr std::array<ObjectCheck, N> objectChecks{...}`. A record with members the document
// does not carry lists them in `static constexpr auto unwritten =
// std::tuple{Unwritten{"name", &Record::member}, ...}` for the comparison of tests.
template <class Record>
struct QRBDescription;

template <class Record>
concept Described = requires { QRBDescription<Record>::fields; };

template <class Record>
constexpr auto checksOf() {
    if constexpr (requires { QRBDescription<Record>::checks; }) {
        return QRBDescription<Record>::checks;
    } else {
        return std::array<RecordCheck<Record>, 0>{};
    }
}

template <class Record>
constexpr auto objectChecksOf() {
    if constexpr (requires { QRBDescription<Record>::objectChecks; }) {
        return QRBDescription<Record>::objectChecks;
    } else {
        return std::array<ObjectCheck, 0>{};
    }
}

template <class Record>
constexpr auto rulesOf() {
    if constexpr (requires { QRBDescription<Record>::rules; }) {
        return QRBDescription<Record>::rules;
    } else {
        return std::array<RecordRule<Record>, 0>{};
    }
}

// --- Walking the fields ---------------------------------------------------------

template <class Record>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<std::decay_t<decltype(QRBDescription<Record>::fields)>>;

// Calls visit(field) for each field in the description's order.
template <class Record, class Visit>
constexpr void forEachField(Visit&& visit) {
    std::apply([&](const auto&... fields) { (visit(fields), ...); }, QRBDescription<Record>::fields);
}

// The field indices in the byte order of their keys: the order of the text.
template <class Record>
inline constexpr auto kKeyOrder = [] {
    std::array<std::string_view, kFieldCount<Record>> keys{};
    std::size_t i = 0;
    forEachField<Record>([&](const auto& f) { keys[i++] = f.key; });
    std::array<std::size_t, kFieldCount<Record>> order{};
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    for (std::size_t k = 1; k < order.size(); ++k) {
        if (!(keys[order[k - 1]] < keys[order[k]])) throw "a key is described twice";
    }
    return order;
}();

// The field at `index` in the description's order.
template <class Record, std::size_t Index>
constexpr const auto& fieldAt() {
    return std::get<Index>(QRBDescription<Record>::fields);
}

template <class Record>
inline constexpr auto kKeys = [] {
    std::array<std::string_view, kFieldCount<Record>> keys{};
    std::size_t i = 0;
    forEachField<Record>([&](const auto& f) { keys[i++] = f.key; });
    return keys;
}();

// --- Member access --------------------------------------------------------------

template <class F>
const typename F::Value* valueOf(const F& f, const typename F::RecordType& record) {
    if constexpr (!kHasMember<F>) {
        return nullptr;
    } else if constexpr (F::isOptional) {
        const auto& member = record.*(f.member);
        return member ? &*member : nullptr;
    } else {
        return &(record.*(f.member));
    }
}

// A known false positive of GCC 12: a std::string member of an aggregate, destroyed on
// the exception path of the aggregate's initialisation, "may be used uninitialized".
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The record's member defaults, against which a field is written or left out.
template <class Record>
const Record& defaultRecord() {
    static const Record kDefault{};
    return kDefault;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// True when the field is written: required, or different from its default in
// `defaults` (defaultRecord, which a writer of many fields looks up once; a NaN
// counts as different, for the writer to refuse).
template <class F>
[[gnu::always_inline]] inline bool isWritten(const F& f, const typename F::RecordType& record,
                                             const typename F::RecordType& defaults) {
    if constexpr (!kHasMember<F>) {
        return false;
    } else {
        if (f.writtenWhen != nullptr) return f.writtenWhen(record);
        if (f.presence == Presence::required || f.alwaysWritten) return true;
        const auto& member = record.*(f.member);
        if constexpr (F::isOptional) {
            if constexpr (requires { member->empty(); }) {
                if (f.leftOutWhenEmpty && member && member->empty()) return false;
            }
            return member.has_value();
        } else {
            return !(member == defaults.*(f.member));
        }
    }
}
template <class F>
bool isWritten(const F& f, const typename F::RecordType& record) {
    return isWritten(f, record, defaultRecord<typename F::RecordType>());
}

// --- The schema check of a tree -------------------------------------------------

// Checks one element that must be an object with the record's fields of the
// pass `Pass`, in the description's order, and returns the record of the
// checked values (other fields keep their defaults). Throws the first fault as a QRBError.
template <Described Record, SchemaPass Pass = SchemaPass::first>
Record checkRecord(const Json& element, const QRBJSONPath& path) {
    const Json& object = QRBSchemaReader::detail::requireObject(element, path);
    Record record{};
    for (const ObjectCheck& check : objectChecksOf<Record>()) {
        if (check.pass == Pass && check.after.empty()) check.check(object, path);
    }
    forEachField<Record>([&](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        if (f.pass == Pass) {
            const QRBJSONPath fieldPath = path / f.key;
            if (const Json* value = QRBSchemaReader::detail::member(object, f.key)) {
                typename F::Value checked = F::KindType::check(*value, fieldPath);
                if (!f.range.holds(checked)) QRBSchemaReader::detail::failRule(fieldPath, f.range.message);
                if constexpr (kHasMember<F>) record.*(f.member) = std::move(checked);
            } else if (!f.absentKind.empty()) {
                QRBSchemaReader::detail::failKind(fieldPath, f.absentKind);
            } else if (f.presence == Presence::required) {
                QRBSchemaReader::detail::failMissing(fieldPath);
            }
            for (const RecordRule<Record>& rule : rulesOf<Record>()) {
                if (!rule.valueOnly && rule.checkedAfter() == f.key && !rule.holds(record)) {
                    QRBSchemaReader::detail::failRule(rule.key.empty() ? path : path / rule.key, rule.message);
                }
            }
        }
        for (const ObjectCheck& check : objectChecksOf<Record>()) {
            if (check.pass == Pass && check.after == f.key) check.check(object, path);
        }
    });
    return record;
}

// --- The lenient mapping of a tree ----------------------------------------------

// The record of `object` (anything: a value that is not an object reads as one
// whose members are all absent). A member absent, null or of the wrong kind
// keeps its default, unless its kind reads absence as a value of its own.
template <Described Record>
Record decodeRecord(const Json& object, const DecodeContext& context = {}) {
    Record record{};
    forEachField<Record>([&](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        if constexpr (kHasMember<F>) {
            if (std::optional<typename F::Value> mapped = F::KindType::lenient(object, f.key, context)) {
                record.*(f.member) = std::move(*mapped);
            }
        }
    });
    return record;
}

// --- Validation of a value ------------------------------------------------------

// Checks the values the text cannot carry (non-finite numbers) and the ranges
// and rules of the description, in its order; throws the first as a QRBError.
template <Described Record>
void validateRecord(const Record& record, const QRBJSONPath& path) {
    const auto checkRules = [&](bool late) {
        for (const RecordRule<Record>& rule : rulesOf<Record>()) {
            if (rule.checkedLate() == late && !rule.holds(record)) {
                QRBSemanticValidator::detail::fail(rule.key.empty() ? path : path / rule.key, rule.message);
            }
        }
    };
    for (const RecordCheck<Record>& check : checksOf<Record>()) {
        if (check.after.empty()) check.check(record, path);
    }
    checkRules(false);
    forEachField<Record>([&](const auto& f) {
        if (f.pass == SchemaPass::none || !f.validated) return;
        const QRBJSONPath fieldPath = path / f.key;
        if (const auto* value = valueOf(f, record)) {
            using F = std::decay_t<decltype(f)>;
            F::KindType::validate(*value, fieldPath);
            if (!f.range.holds(*value)) QRBSemanticValidator::detail::fail(fieldPath, f.range.message);
        }
        for (const RecordCheck<Record>& check : checksOf<Record>()) {
            if (check.after == f.key) check.check(record, path);
        }
    });
    checkRules(true);
}

// --- Writers --------------------------------------------------------------------

// The key of the field at `Position` in the byte order of the keys, in its
// quotes, and the colon after it: as the text of a record written by
// writeRecordText holds them.
template <class Record, std::size_t Position>
inline constexpr auto kKeyHead = [] {
    constexpr std::string_view key = kKeys<Record>[kKeyOrder<Record>[Position]];
    std::array<char, key.size() + 3> head{};
    head[0] = '"';
    for (std::size_t i = 0; i < key.size(); ++i) head[i + 1] = key[i];
    head[key.size() + 1] = '"';
    head[key.size() + 2] = ':';
    return head;
}();

// Writes the record's object with its keys in byte order: the fields in the
// order kKeyOrder gives them, each kind writing one member under its key, or
// under the key's head (kKeyHead) where the kind takes one: its head is then
// copied in one piece of a size fixed when the code is compiled.
template <Described Record>
void writeRecordText(JSONWriter& writer, const Record& record, const QRBJSONPath& path, int depth) {
    ObjectText object(writer, path, depth, ObjectText::KeyOrder::described);
    const Record& defaults = defaultRecord<Record>();
    [&]<std::size_t... P>(std::index_sequence<P...>) {
        const auto writeField = [&]<std::size_t Position>(std::integral_constant<std::size_t, Position>) {
            constexpr const auto& f = fieldAt<Record, kKeyOrder<Record>[Position]>();
            if (isWritten(f, record, defaults)) {
                using Kind = typename std::decay_t<decltype(f)>::KindType;
                const auto& value = *valueOf(f, record);
                if constexpr (requires { Kind::write(object, kKeyHead<Record, Position>, value); }) {
                    Kind::write(object, kKeyHead<Record, Position>, value);
                } else {
                    Kind::write(object, f.key, value);
                }
            }
        };
        (writeField(std::integral_constant<std::size_t, P>{}), ...);
    }(std::make_index_sequence<kFieldCount<Record>>());
    object.close();
}

// The record's object as a tree.
template <Described Record>
Json encodeRecord(const Record& record) {
    Json object(Json::value_t::object);
    forEachField<Record>([&](const auto& f) {
        if (isWritten(f, record)) {
            using F = std::decay_t<decltype(f)>;
            object[std::string(f.key)] = F::KindType::tree(*valueOf(f, record));
        }
    });
    return object;
}

// --- Quick reading of text ------------------------------------------------------

template <class Record, std::size_t Index>
bool readFieldText(JSONTextReader& text, Record& record, TextScratch& scratch) {
    constexpr const auto& f = fieldAt<Record, Index>();
    using F = std::decay_t<decltype(f)>;
    // A text (no range to hold) is read straight into its member: TextKind
    // leaves the member as it was unless it reads the text.
    if constexpr (kHasMember<F> && std::is_same_v<typename F::KindType, TextKind>) {
        static_assert(f.range.bound == Range::Bound::any);
        return TextKind::read(text, record.*(f.member), scratch);
    } else {
        typename F::Value value{};
        if (!F::KindType::read(text, value, scratch) || !f.range.holds(value)) return false;
        if constexpr (kHasMember<F>) record.*(f.member) = std::move(value);
        return true;
    }
}

// Reads the value of the member `key` into its field, unless that field was
// `seen` already; false for an unknown or repeated key or a value the field's
// kind leaves to the tree. The search compares lengths first: most keys are
// told apart by their length alone. Each field's reading is inlined here.
template <class Record, std::size_t... I>
bool readMemberText(std::string_view key, JSONTextReader& text, Record& record, TextScratch& scratch,
                    std::uint64_t& seen, std::index_sequence<I...>) {
    const auto& keys = kKeys<Record>;
    bool read = false;
    const auto tryField = [&]<std::size_t Index>(std::integral_constant<std::size_t, Index>) {
        if (keys[Index].size() != key.size() || std::memcmp(keys[Index].data(), key.data(), key.size()) != 0) {
            return false;
        }
        constexpr std::uint64_t bit = std::uint64_t{1} << Index;
        read = (seen & bit) == 0 && readFieldText<Record, Index>(text, record, scratch);
        seen |= bit;
        return true;
    };
    (tryField(std::integral_constant<std::size_t, I>{}) || ...);
    return read;
}

template <class Record>
inline constexpr std::uint64_t kRequiredFields = [] {
    std::uint64_t mask = 0;
    std::size_t i = 0;
    forEachField<Record>([&](const auto& f) {
        if (f.presence == Presence::required || !f.absentKind.empty()) mask |= std::uint64_t{1} << i;
        ++i;
    });
    return mask;
}();

// How readRecordText finds the field of each member: by the key's bytes, the
// fields after the last one found tried first in the byte order of their keys
// (the order a written record has), or each key read as a string and looked up.
enum class KeySearch { inKeyOrder, byString };

// How many fields past the last one found the search in key order tries: a
// record leaves out the optional fields that hold their defaults.
inline constexpr std::size_t kKeysTriedAhead = 16;

// Tries the fields at `Position` and the next ones in key order (at most
// `Left`), the reader past the whitespace: when it goes on with one's quoted
// key and the colon right after it, takes them, reads the value as
// readMemberText does and returns true, with `read` telling whether the value
// was read and `next` the position after that field. A key with blanks before
// its colon is left to the reading of keys as strings.
template <class Record, std::size_t Position, std::size_t Left>
bool readMemberInKeyOrder(JSONTextReader& text, Record& record, TextScratch& scratch, std::uint64_t& seen,
                          std::size_t& next, bool& read) {
    if constexpr (Position >= kFieldCount<Record> || Left == 0) {
        return false;
    } else {
        constexpr const auto& head = kKeyHead<Record, Position>;
        if (!text.consumeKeyHead(head)) {
            return readMemberInKeyOrder<Record, Position + 1, Left - 1>(text, record, scratch, seen, next, read);
        }
        constexpr std::size_t index = kKeyOrder<Record>[Position];
        constexpr std::uint64_t bit = std::uint64_t{1} << index;
        read = (seen & bit) == 0 && readFieldText<Record, index>(text, record, scratch);
        seen |= bit;
        next = Position + 1;
        return true;
    }
}

// readMemberInKeyOrder from each position in key order (the last one: no field left).
template <class Record>
inline constexpr auto kMemberReadersInKeyOrder = []<std::size_t... P>(std::index_sequence<P...>) {
    using Reader = bool (*)(JSONTextReader&, Record&, TextScratch&, std::uint64_t&, std::size_t&, bool&);
    return std::array<Reader, sizeof...(P)>{&readMemberInKeyOrder<Record, P, kKeysTriedAhead>...};
}(std::make_index_sequence<kFieldCount<Record> + 1>());

// What the reading of members in the order of their keys came to.
enum class AsWritten { closed, refused, leftOver };

// Reads the members at the reader's position (past the whitespace) while each
// is the next field's in the byte order of the keys, as a written record holds
// them, from the field at `Position` on: each key's bytes are tested once, in
// line, and a field found is one not seen, as the fields' positions only grow.
// `closed`: the object ended with the last one read; `refused`: a value was
// one the quick reading leaves, or the object did not go on with ',' or '}';
// `leftOver`: the member at the reader's position (the whitespace before it
// not passed) is one this order does not reach, for the general search.
template <class Record, std::size_t Position>
[[gnu::always_inline]] inline AsWritten readMembersAsWritten(JSONTextReader& text, Record& record,
                                                               TextScratch& scratch, std::uint64_t& seen) {
    if constexpr (Position >= kFieldCount<Record>) {
        return AsWritten::leftOver;
    } else {
        if (text.consumeKeyHead(kKeyHead<Record, Position>)) {
            constexpr std::size_t index = kKeyOrder<Record>[Position];
            seen |= std::uint64_t{1} << index;
            if (!readFieldText<Record, index>(text, record, scratch)) return AsWritten::refused;
            if (!text.consume(',')) {
                text.expect('}');
                return AsWritten::closed;
            }
        }
        return readMembersAsWritten<Record, Position + 1>(text, record, scratch, seen);
    }
}

// Reads the object at the reader's position into `record` (which must hold the
// defaults) when every member is one of the description's in the form the schema
// accepts, none is repeated, the required ones are there and the rules hold: the
// record is then what checkRecord and decodeRecord give. False otherwise (the
// reader is left anywhere in the object): the caller reads the value as a tree.
// Both ways of finding a member's field give the same record, result and place.
template <Described Record, KeySearch Search = KeySearch::inKeyOrder>
bool readRecordText(JSONTextReader& text, Record& record, TextScratch& scratch) {
    static_assert(kFieldCount<Record> <= 64);
    // Checks of the object need the tree, but for those that refuse only keys
    // the reading here never takes.
    constexpr auto checks = objectChecksOf<Record>();
    if constexpr (!std::all_of(checks.begin(), checks.end(),
                               [](const ObjectCheck& check) { return check.refusesOnlyUndescribedKeys; })) {
        return false;
    }
    if (!text.consume('{') || text.consume('}')) return false;
    std::uint64_t seen = 0;
    std::size_t next = 0;  // in key order, the position after the field last found there
    // A written record's members come in the order of their keys: they are
    // read in one pass, and only a member out of that order (or a text
    // with blanks, escapes or keys that are not the description's) goes to the
    // search member by member, with the fields seen so far.
    AsWritten ordered = AsWritten::leftOver;
    if constexpr (Search == KeySearch::inKeyOrder) {
        ordered = readMembersAsWritten<Record, 0>(text, record, scratch, seen);
        if (ordered == AsWritten::refused) return false;
    }
    if (ordered == AsWritten::leftOver) {
        do {
            bool read = false;
            const bool found = Search == KeySearch::inKeyOrder && text.peek() == '"' &&
                               kMemberReadersInKeyOrder<Record>[next](text, record, scratch, seen, next, read);
            if (!found) {
                const std::string_view key = text.readString();
                text.expect(':');
                read = readMemberText(key, text, record, scratch, seen, std::make_index_sequence<kFieldCount<Record>>());
            }
            if (!read) return false;
        } while (text.consume(','));
        text.expect('}');
    }
    if ((seen & kRequiredFields<Record>) != kRequiredFields<Record>) return false;
    for (const RecordRule<Record>& rule : rulesOf<Record>()) {
        if (!rule.valueOnly && !rule.holds(record)) return false;
    }
    return true;
}

// --- Nested described records ----------------------------------------------------

// An object of a described record; the quick reader leaves it to the tree.
template <Described Record>
struct RecordKind {
    using Value = Record;
    static Value check(const Json& value, const QRBJSONPath& path) { return checkRecord<Record>(value, path); }
    // Nothing unless the value is an object.
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext& context) {
        const Json* value = QRBObjectMapping::lookup(object, key);
        if (value == nullptr || !value->is_object()) return std::nullopt;
        return decodeRecord<Record>(*value, context);
    }
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& record) {
        object.member(key, [&](const QRBJSONPath& path, int depth) { writeRecordText(object.writer(), record, path, depth); });
    }
    static Json tree(const Value& record) { return encodeRecord(record); }
    static void validate(const Value& record, const QRBJSONPath& path) { validateRecord(record, path); }
};

// --- Lists of described records ---------------------------------------------------

// An array of objects of a described record. `Scratch` is the list of the quick
// reader's scratch space that collects the elements; with none, the quick reader
// leaves the array to the tree.
template <Described Record, std::vector<Record> TextScratch::*Scratch>
struct RecordListKind {
    using Value = std::vector<Record>;

    static Value check(const Json& value, const QRBJSONPath& path) {
        const Json& array = QRBSchemaReader::detail::requireArray(value, path);
        Value records;
        records.reserve(array.size());
        std::size_t index = 0;
        for (const Json& element : array) {
            const QRBJSONPath elementPath = path / index;
            records.push_back(checkRecord<Record>(element, elementPath));
            ++index;
        }
        return records;
    }
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext& context) {
        return QRBObjectMapping::readRecords(object, key,
                                             [&](const Json& element) { return decodeRecord<Record>(element, context); });
    }
    static bool read(JSONTextReader& text, Value& out, TextScratch& scratch) {
        if constexpr (Scratch == nullptr) {
            return false;
        }
        if (!text.consume('[')) return false;
        std::vector<Record>& buffer = scratch.*Scratch;
        buffer.clear();
        if (!text.consume(']')) {
            do {
                if (!readRecordText(text, buffer.emplace_back(), scratch)) return false;
            } while (text.consume(','));
            text.expect(']');
        }
        takeCollected(buffer, out);
        return true;
    }
    static void write(ObjectText& object, std::string_view key, const Value& records) {
        object.member(key, [&](const QRBJSONPath& path, int depth) {
            JSONWriter& writer = object.writer();
            writer.writeArray(records.size(), path, depth,
                              [&](std::size_t i, const QRBJSONPath& elementPath, int elementDepth) {
                                  writeRecordText(writer, records[i], elementPath, elementDepth);
                              });
        });
    }
    static Json tree(const Value& records) {
        Json array = Json::array();
        for (const Record& record : records) array.push_back(encodeRecord(record));
        return array;
    }
    static void validate(const Value& records, const QRBJSONPath& path) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            const QRBJSONPath elementPath = path / i;
            validateRecord(records[i], elementPath);
        }
    }
};

}  // namespace QRBSerialization::detail
