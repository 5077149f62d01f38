/*
 * Walks two document values in step and gives the first difference as a path with both values, or
 * walks one value beside defaults and lists the paths that never left them. Both walkers, Comparer
 * and Coverage, offer field and differ, so the same fields overloads serve either one.
 * Comparer::compare and Coverage::visit choose a branch by type at compile time, handle leaves and
 * containers themselves and hand records to fields, which calls back into the walker. Each walker
 * keeps its place in one path string that grows on entry and must be cut back on exit.
 */
#include "VantrelCore/Codec/testsupport/QRBSessionComparison.h"

#include "VantrelCore/Codec/detail/QRBAlternativesDescription.h"
#include "VantrelCore/Codec/detail/QRBBusDescription.h"
#include "VantrelCore/Codec/detail/QRBClipDescription.h"
#include "VantrelCore/Codec/detail/QRBInsertDescription.h"
#include "VantrelCore/Codec/detail/QRBMediaDescription.h"
#include "VantrelCore/Codec/detail/QRBSessionDescription.h"
#include "VantrelCore/Codec/detail/QRBTimelineDescription.h"
#include "VantrelCore/Codec/detail/QRBTrackDescription.h"
#include "VantrelCore/Codec/detail/QRBTrackPartsDescription.h"

#include <cmath>
#include <concepts>
#include <cstddef>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace QRBSessionComparison {
namespace {

class Comparer;

// Lets compare make its closing whole-record check only for types that have a usable ==; for
// others that check is dropped at compile time.
template <class T>
concept EqualityComparable = requires(const T& a, const T& b) {
    { a == b } -> std::convertible_to<bool>;
};

// Walks two values in step and keeps the first difference with its path.
class Comparer {
public:
    explicit Comparer(std::string root) : path_(std::move(root)) {}

    bool done() const { return difference_.has_value(); }
    const std::optional<std::string>& difference() const { return difference_; }

    template <class T>
    void field(std::string_view name, const T& expected, const T& actual) {
        // Once a difference is held, later siblings return here, so a fields overload can list its
        // members without testing after each one.
        if (done()) return;
        // The old length is the way back: "session" has 7 characters, ".tracks" makes it 14, and
        // resize(7) restores "session" for the next sibling.
        const std::size_t mark = path_.size();
        path_ += '.';
        path_ += name;
        compare(expected, actual);
        path_.resize(mark);
    }

    template <class T>
    void element(std::size_t index, const T& expected, const T& actual) {
        if (done()) return;
        const std::size_t mark = path_.size();
        path_ += '[' + std::to_string(index) + ']';
        compare(expected, actual);
        path_.resize(mark);
    }

    template <class T>
    void entry(const std::string& key, const T& expected, const T& actual) {
        if (done()) return;
        const std::size_t mark = path_.size();
        // The key goes in as it is, without escaping, so a quote inside a key appears bare in the
        // path.
        path_ += "[\"" + key + "\"]";
        compare(expected, actual);
        path_.resize(mark);
    }

    // The first call wins. The text must be built here, while path_ still names the differing
    // place, because the callers shorten it as they return.
    void differ(const std::string& expected, const std::string& actual) {
        if (!done()) difference_ = path_ + ": " + expected + " != " + actual;
    }

    // Defined below the show overloads on purpose: for built-in types such as double, a template
    // body finds only the overloads declared before it.
    template <class T>
    void compare(const T& expected, const T& actual);

private:
    std::string path_;
    std::optional<std::string> difference_;
};

// --- Leaf values ---

std::string show(double value) {
    std::ostringstream out;
    // 17 significant digits tell any two different doubles apart. With the stream's default of 6,
    // 0.1 and 0.1000000001 would both print as 0.1, and the report would show two equal texts.
    out.precision(17);
    out << value;
    return out.str();
}
// The quotes keep empty strings and trailing spaces visible in a report.
std::string show(const std::string& value) { return '"' + value + '"'; }
// bool is an integral type too, but a plain function wins over the template below, so flags read
// true or false and not 1 or 0.
std::string show(bool value) { return value ? "true" : "false"; }
template <std::integral T>
std::string show(T value) { return std::to_string(value); }
// std::byte is not an integral type, so the template above does not accept it.
std::string show(std::byte value) { return std::to_string(static_cast<int>(value)); }

// A NaN is unequal even to itself, hence the second test. Zero and negative zero count as the
// same, since == says so.
bool sameDouble(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// --- Records: one function per type, listing every field in declaration order ---

template <class V>
void fields(V& c, const QRBColor& a, const QRBColor& b) {
    c.field("red", a.red, b.red);
    c.field("green", a.green, b.green);
    c.field("blue", a.blue, b.blue);
}
template <class V>
void fields(V& c, const QRBBreakpoint& a, const QRBBreakpoint& b) {
    c.field("position", a.position, b.position);
    c.field("value", a.value, b.value);
    c.field("extra", a.extra, b.extra);
}
template <class V>
void fields(V& c, const QRBIntegerPoint& a, const QRBIntegerPoint& b) {
    c.field("position", a.position, b.position);
    c.field("value", a.value, b.value);
    c.field("extra", a.extra, b.extra);
}
template <class V>
void fields(V& c, const QRBSwitchPoint& a, const QRBSwitchPoint& b) {
    c.field("position", a.position, b.position);
    c.field("on", a.on, b.on);
}
template <class V>
void fields(V& c, const QRBSessionPanLaw& a, const QRBSessionPanLaw& b) {
    c.field("depth", a.depth, b.depth);
}
template <class V>
void fields(V& c, const QRBTrackPanLaw& a, const QRBTrackPanLaw& b) {
    c.field("depthDB", a.depthDB, b.depthDB);
}
template <class V>
void fields(V& c, const QRBTimebaseMode& a, const QRBTimebaseMode& b) {
    // Compared whole and reported under the record's own path, with no further segment. Comparer
    // prints the raw values; Coverage uses only the fact that differ was called.
    if (a != b) c.differ(std::string(a.rawValue()), std::string(b.rawValue()));
}
template <class V>
void fields(V& c, const QRBTrackKind& a, const QRBTrackKind& b) {
    if (!(a == b)) c.differ(a.rawValue(), b.rawValue());
}
template <class V>
void fields(V& c, const QRBMediaIdentity& a, const QRBMediaIdentity& b) {
    c.field("rawValue", a.rawValue(), b.rawValue());
}
template <class V>
void fields(V& c, const QRBSurroundSourcePoint& a, const QRBSurroundSourcePoint& b) {
    c.field("position", a.position, b.position);
    c.field("value", a.value, b.value);
}
template <class V>
void fields(V& c, const QRBSurroundSourceLane& a, const QRBSurroundSourceLane& b) {
    c.field("index", a.index, b.index);
    c.field("points", a.points, b.points);
}
template <class V>
void fields(V& c, const QRBSurroundSourceOwner& a, const QRBSurroundSourceOwner& b) {
    // Passed as raw text because the enum branch of compare would print bare numbers.
    if (a.side != b.side) c.field("side", std::string(rawText(a.side)), std::string(rawText(b.side)));
    c.field("lanes", a.lanes, b.lanes);
}
template <class V>
void fields(V& c, const QRBSurroundSourceState& a, const QRBSurroundSourceState& b) {
    c.field("destinationFormat", a.destinationFormat, b.destinationFormat);
    c.field("owners", a.owners, b.owners);
}
template <class V>
void fields(V& c, const AudioFileInfo& a, const AudioFileInfo& b) {
    c.field("fileName", a.fileName, b.fileName);
    c.field("frameCount", a.frameCount, b.frameCount);
    c.field("sampleRate", a.sampleRate, b.sampleRate);
    c.field("channels", a.channels, b.channels);
    c.field("bitDepth", a.bitDepth, b.bitDepth);
    // The byte blocks are optional vectors: presence is compared first, then byte by byte, so one
    // changed byte reads like "bextData[3]: 16 != 17".
    c.field("bextData", a.bextData, b.bextData);
    c.field("umid", a.umid, b.umid);
    c.field("extraMetadata", a.extraMetadata, b.extraMetadata);
    c.field("bextExtraData", a.bextExtraData, b.bextExtraData);
    c.field("formatTag", a.formatTag, b.formatTag);
    c.field("channelMask", a.channelMask, b.channelMask);
    c.field("timeReference", a.timeReference, b.timeReference);
}
template <class V>
void fields(V& c, const QRBMIDINote& a, const QRBMIDINote& b) {
    c.field("tick", a.tick, b.tick);
    c.field("pitch", a.pitch, b.pitch);
    c.field("lengthTick", a.lengthTick, b.lengthTick);
    c.field("velocity", a.velocity, b.velocity);
    c.field("channel", a.channel, b.channel);
    c.field("positionSamples", a.positionSamples, b.positionSamples);
    c.field("lengthSamples", a.lengthSamples, b.lengthSamples);
}
template <class V>
void fields(V& c, const QRBMIDIController::Breakpoint& a, const QRBMIDIController::Breakpoint& b) {
    c.field("tick", a.tick, b.tick);
    c.field("value", a.value, b.value);
}
// Records with a document description: the fields are the description's.
template <class V, QRBSerialization::detail::Described Record>
void fields(V& c, const Record& a, const Record& b) {
    QRBSerialization::detail::forEachField<Record>([&](const auto& f) {
        // Entries without a member are skipped at compile time, so f.member is not even formed for
        // them.
        if constexpr (QRBSerialization::detail::kHasMember<std::decay_t<decltype(f)>>) {
            c.field(f.key, a.*(f.member), b.*(f.member));
        }
    });
    // A description may also hold a tuple called unwritten, whose entries carry a name and a
    // member pointer. It is optional, so its presence is tested at compile time; its members are
    // visited after the described ones, in tuple order.
    if constexpr (requires { QRBSerialization::detail::QRBDescription<Record>::unwritten; }) {
        std::apply([&](const auto&... members) { (c.field(members.name, a.*(members.member), b.*(members.member)), ...); },
                   QRBSerialization::detail::QRBDescription<Record>::unwritten);
    }
}
template <class V>
void fields(V& c, const QRBAlternativePlayback& a, const QRBAlternativePlayback& b) {
    c.field("selection", a.selection, b.selection);
}
// --- Containers ---

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
// Matches only maps with the default comparator and allocator. A map with its own ordering would
// land in the record branch and need a fields overload to compile.
template <class K, class V>
struct IsMap<std::map<K, V>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};
template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};

// Turns a map key into path text. A map with another key type needs its own overload here.
std::string keyText(const std::string& key) { return key; }
std::string keyText(const QRBMediaIdentity& key) { return key.rawValue(); }

// Leaves are compared and printed here, containers lead on to their parts, and every remaining
// type is taken for a record with a fields overload. T is deduced without const, which the is_same
// tests rely on.
template <class T>
void Comparer::compare(const T& expected, const T& actual) {
    if constexpr (std::is_same_v<T, double>) {
        if (!sameDouble(expected, actual)) differ(show(expected), show(actual));
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_integral_v<T> ||
                         std::is_same_v<T, std::byte>) {
        if (expected != actual) differ(show(expected), show(actual));
    } else if constexpr (std::is_enum_v<T>) {
        if (expected != actual) differ(show(static_cast<long long>(expected)), show(static_cast<long long>(actual)));
    } else if constexpr (IsOptional<T>::value) {
        // Presence comes first, as only two filled optionals may be dereferenced; two empty ones
        // are equal. The content is compared under the same path, since an optional adds no
        // segment.
        if (expected.has_value() != actual.has_value()) {
            differ(expected ? "present" : "none", actual ? "present" : "none");
        } else if (expected) {
            compare(*expected, *actual);
        }
    } else if constexpr (IsVector<T>::value) {
        // The shared part is compared before the lengths, so a changed element is reported ahead
        // of a missing one: {1, 2, 3} against {1, 5} gives "[1]: 2 != 5", while {1, 2, 3} against
        // {1, 2} gives "3 elements != 2 elements".
        const std::size_t common = std::min(expected.size(), actual.size());
        for (std::size_t i = 0; i < common && !done(); ++i) element(i, expected[i], actual[i]);
        if (!done() && expected.size() != actual.size()) {
            differ(std::to_string(expected.size()) + " elements", std::to_string(actual.size()) + " elements");
        }
    } else if constexpr (IsMap<T>::value) {
        auto a = expected.begin();
        auto b = actual.begin();
        for (; a != expected.end() && b != actual.end() && !done(); ++a, ++b) {
            // Both maps are sorted, so walking them in step pairs equal keys until the first key
            // found on one side only. With keys a, c against a, b, c the second step reports key
            // "c" != key "b".
            if (!(a->first == b->first)) {
                differ("key \"" + keyText(a->first) + "\"", "key \"" + keyText(b->first) + "\"");
                return;
            }
            entry(keyText(a->first), a->second, b->second);
        }
        // Reached with different sizes only when one map's keys are the beginning of the other's,
        // as with a against a, b.
        if (!done() && expected.size() != actual.size()) {
            differ(std::to_string(expected.size()) + " entries", std::to_string(actual.size()) + " entries");
        }
    } else if constexpr (IsVariant<T>::value) {
        if (expected.index() != actual.index()) {
            differ("case " + std::to_string(expected.index()), "case " + std::to_string(actual.index()));
        } else {
            // The equal index guarantees that actual holds the visited type; otherwise std::get
            // would throw. Getting by type also requires that no type occurs twice among the
            // alternatives.
            std::visit([&](const auto& a) { compare(a, std::get<std::decay_t<decltype(a)>>(actual)); }, expected);
        }
    } else if constexpr (IsPair<T>::value) {
        field("first", expected.first, actual.first);
        field("second", expected.second, actual.second);
    } else {
        fields(*this, expected, actual);
        // A record that differs where no listed field does has a field this
        // comparison does not know yet; one that differs from itself holds a
        // NaN, which counts as equal here.
        if constexpr (EqualityComparable<T>) {
            if (!done() && !(expected == actual) && expected == expected && actual == actual) {
                differ("a record", "a record differing in a field not listed here");
            }
        }
    }
}

// QRBTimebaseMode and QRBTrackKind reach Coverage only through differ, and only when they differ.
// Without the seen_ entry made because of this list, one that kept its default would leave no
// trace and be missing from neverSet.
template <class T>
constexpr bool kIsLeafRecord =
    std::is_same_v<T, QRBTimebaseMode> || std::is_same_v<T, QRBTrackKind> || std::is_same_v<T, QRBMediaIdentity>;

// Walks a value beside a default-constructed one of its type and records, by
// path without indices, which fields ever hold something other than their default.
class Coverage {
public:
    explicit Coverage(std::string root) : path_(std::move(root)) {}

    // Unlike Comparer::field this has no early exit: the whole value must be walked, because any
    // later element may still set a field.
    template <class T>
    void field(std::string_view name, const T& defaults, const T& actual) {
        const std::size_t mark = path_.size();
        path_ += '.';
        path_ += name;
        visit(defaults, actual);
        path_.resize(mark);
    }

    // Only the place matters here, so both texts are dropped.
    void differ(const std::string&, const std::string&) { covered_.insert(path_); }

    // seen_ takes the paths that are reached and covered_ those that held something other than the
    // default at least once. Entries in covered_ are not taken back, so a later default value
    // changes nothing.
    template <class T>
    void visit(const T& defaults, const T& actual) {
        if constexpr (std::is_same_v<T, double>) {
            seen_.insert(path_);
            if (!sameDouble(defaults, actual)) covered_.insert(path_);
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_integral_v<T> ||
                             std::is_same_v<T, std::byte> || std::is_enum_v<T>) {
            seen_.insert(path_);
            if (defaults != actual) covered_.insert(path_);
        } else if constexpr (IsOptional<T>::value) {
            seen_.insert(path_);
            if (actual) {
                // Being present is enough: an optional double holding 0.0 counts as set. The
                // content is then measured against a fresh value of its type, which matters for
                // the fields of a record inside. When the optional is absent, those inner paths
                // are not seen, and only the optional itself can be listed.
                covered_.insert(path_);
                visit(typename T::value_type{}, *actual);
            }
        } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
            seen_.insert(path_);
            if (!actual.empty()) covered_.insert(path_);
            const std::size_t mark = path_.size();
            // All elements share this one segment, which merges their results: if one of three
            // elements sets a field, the field's single path is covered.
            path_ += "[]";
            for (const auto& element : actual) {
                if constexpr (IsMap<T>::value) {
                    visit(typename T::mapped_type{}, element.second);
                } else {
                    // Each element is measured against a new default of its type, so the element
                    // type must be default-constructible.
                    visit(typename T::value_type{}, element);
                }
            }
            path_.resize(mark);
        } else if constexpr (IsVariant<T>::value) {
            seen_.insert(path_);
            // A default-constructed variant holds its first alternative, so index 0 counts as not
            // set.
            if (actual.index() != 0) covered_.insert(path_);
            std::visit([&](const auto& alternative) {
                const std::size_t mark = path_.size();
                // The case number keeps fields of different alternatives apart even when they
                // share a name. Only cases that occur in the value get a path.
                path_ += "(case " + std::to_string(actual.index()) + ")";
                visit(std::decay_t<decltype(alternative)>{}, alternative);
                path_.resize(mark);
            }, actual);
        } else if constexpr (IsPair<T>::value) {
            field("first", defaults.first, actual.first);
            field("second", defaults.second, actual.second);
        } else {
            if constexpr (kIsLeafRecord<T>) seen_.insert(path_);
            fields(*this, defaults, actual);
        }
    }

    // Gives seen_ without covered_, in the string order of the set and not in declaration order.
    // Fields below an empty list were not reached and are left out; the list's own path stands for
    // them.
    std::vector<std::string> neverSet() const {
        std::vector<std::string> paths;
        for (const std::string& path : seen_) {
            if (!covered_.contains(path)) paths.push_back(path);
        }
        return paths;
    }

private:
    std::string path_;
    std::set<std::string> seen_;
    std::set<std::string> covered_;
};

template <class T>
std::optional<std::string> run(const char* root, const T& expected, const T& actual) {
    // Equal values leave without a walk. A NaN makes == false even for a value and its copy, so
    // the walk has the last word and may still return nothing.
    if (expected == actual) return std::nullopt;
    Comparer comparer(root);
    comparer.compare(expected, actual);
    return comparer.difference();
}

}  // namespace

std::optional<std::string> firstDifference(const QRBSession& expected, const QRBSession& actual) {
    return run("session", expected, actual);
}

std::optional<std::string> firstDifference(const QRBTrack& expected, const QRBTrack& actual) {
    return run("track", expected, actual);
}

std::optional<std::string> firstDifference(const QRBNestedClip& expected, const QRBNestedClip& actual) {
    return run("clip", expected, actual);
}

std::vector<std::string> fieldsNeverSet(const QRBSession& session) {
    Coverage coverage("session");
    // Measured against a fresh QRBSession, so the defaults are those its members are initialised
    // with, not plain zeros.
    coverage.visit(QRBSession{}, session);
    return coverage.neverSet();
}

}  // namespace QRBSessionComparison
