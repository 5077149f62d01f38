#pragma once

// The descriptions of the session's buses: buses with their sub-paths,
// hardware buses and paths, and the writer hints that carry the Control Room's
// sub-paths (see QRBRecordDescription.h).

#include "VantrelCore/Codec/detail/QRBRecordDescription.h"
#include "VantrelCore/Model/QRBBus.h"
#include "VantrelCore/Model/QRBSession.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <tuple>
#include <vector>

namespace QRBSerialization::detail {

// A list of channel positions or slots, each at least `Lower` (0 or 1). The
// schema names the whole range in its message ("must be in 1...9223372036854775807"),
// the validation of a value only the bound ("must be greater than zero"):
// both messages are the ones documents and callers have always been given.
template <std::int64_t Lower>
struct IndexListKind {
    static_assert(Lower == 0 || Lower == 1);
    using Value = std::vector<std::int64_t>;
    static Value check(const Json& value, const QRBJSONPath& path) {
        QRBSchemaReader::detail::readIntegerArray(
            &value, path, QRBSchemaReader::detail::IntegerBounds{Lower, std::numeric_limits<std::int64_t>::max()},
            Presence::optional);
        return value.get<Value>();
    }
    // A list with an element that is not a number reads as empty.
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&) {
        if (QRBObjectMapping::lookup(object, key) == nullptr) return std::nullopt;
        return QRBObjectMapping::readIntegerArray(object, key);
    }
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& values) {
        object.member(key, [&](const QRBJSONPath& path, int depth) {
            JSONWriter& writer = object.writer();
            writer.writeArray(values.size(), path, depth,
                              [&](std::size_t i, const QRBJSONPath&, int) { writer.writeInteger(values[i]); });
        });
    }
    static Json tree(const Value& values) { return values; }
    static void validate(const Value& values, const QRBJSONPath& path) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] >= Lower) continue;
            const QRBJSONPath elementPath = path / i;
            QRBSemanticValidator::detail::fail(elementPath, Lower == 0 ? kNotNegative.message : kPositive.message);
        }
    }
};

// Buses, sub-paths and hardware buses read without a format are stereo.
using FormatKind = TextOrKind<"stereo">;

template <>
struct QRBDescription<QRBSubPath> {
    using R = QRBSubPath;
    static constexpr auto fields = std::tuple{
        field<TextKind>("name", &R::name).required(),
        field<FormatKind>("format", &R::format).required(),
        field<IndexListKind<0>>("channels", &R::channels).required(),
        field<IndexListKind<0>>("heightChannels", &R::heightChannels),
        field<BooleanKind>("isRouted", &R::isRouted),
    };
};

// The order of the validation of a value follows the schema's: a bus with
// faults in its sub-paths and in its own fields reports the sub-paths first.
template <>
struct QRBDescription<QRBBus> {
    using R = QRBBus;
    static constexpr auto fields = std::tuple{
        field<TextKind>("name", &R::name).required(),
        field<FormatKind>("format", &R::format).required(),
        field<ColorKind>("color", &R::color),
        field<RecordListKind<QRBSubPath, nullptr>>("subPaths", &R::subPaths),
        field<IntegerKind>("id", &R::id).in(kPositive),
        field<IntegerKind>("parentBusId", &R::parentBusId).in(kPositive),
        field<IntegerKind>("channels", &R::channels).in(kNotNegative),
        field<BooleanKind>("isPhysicalOutput", &R::isPhysicalOutput),
        field<BooleanKind>("isDefaultMonitor", &R::isDefaultMonitor),
        field<IntegerKind>("hwPathIndex", &R::hwPathIndex).in(kNotNegative),
        field<TextKind>("hwBindingName", &R::hwBindingName),
        field<IndexListKind<1>>("deviceSlots", &R::deviceSlots),
    };
};

template <>
struct QRBDescription<QRBHardwareBus> {
    using R = QRBHardwareBus;
    static constexpr auto fields = std::tuple{
        field<TextKind>("name", &R::name).required(),
        field<FormatKind>("format", &R::format).required(),
        field<TextKind>("outputName", &R::outputName).required(),
        field<IndexListKind<1>>("channels", &R::channels).required(),
    };
};

template <>
struct QRBDescription<QRBHardwarePath> {
    using R = QRBHardwarePath;
    static constexpr auto fields = std::tuple{
        field<TextKind>("name", &R::name).required(),
        field<IndexListKind<1>>("channels", &R::channels).required(),
    };
};

template <>
struct QRBDescription<QRBPTWriterHints> {
    using R = QRBPTWriterHints;
    static constexpr auto fields = std::tuple{
        field<BooleanKind>("removeCRSubPaths", &R::removeCRSubPaths),
        field<BooleanKind>("emitBusSubPaths", &R::emitBusSubPaths),
        field<BooleanKind>("removeControlRoom", &R::removeControlRoom),
        field<TextKind>("crFormat", &R::crFormat),
        field<RecordListKind<QRBSubPath, nullptr>>("crSubPaths", &R::crSubPaths),
    };
};

}  // namespace QRBSerialization::detail
