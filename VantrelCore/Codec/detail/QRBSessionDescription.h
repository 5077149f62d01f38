#pragma once

// The descriptions of the session object and of the small records only the
// session holds (see QRBRecordDescription.h).

#include "VantrelCore/Codec/detail/QRBRecordDescription.h"
#include "VantrelCore/Model/QRBFrameRate.h"

#include <array>
#include <tuple>

namespace QRBSerialization::detail {

// Both members are read before either is tested for its range.
template <>
struct QRBDescription<QRBFrameRate> {
    using R = QRBFrameRate;
    static constexpr bool numPositive(const R& rate) { return rate.num > 0; }
    static constexpr bool denPositive(const R& rate) { return rate.den > 0; }

    static constexpr auto fields = std::tuple{
        field<IntegerKind>("num", &R::num).required(),
        field<IntegerKind>("den", &R::den).required(),
        field<BooleanKind>("drop", &R::drop),
    };
    static constexpr std::array<RecordRule<R>, 2> rules{{
        {"num", numPositive, "must be greater than zero", "den"},
        {"den", denPositive, "must be greater than zero", "den"},
    }};
};

// A frame rate; the mapping reads one only when both "num" and "den" read as integers.
struct FrameRateKind : RecordKind<QRBFrameRate> {
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext& context) {
        const Json* value = QRBObjectMapping::lookup(object, key);
        if (value == nullptr || !IntegerKind::lenient(*value, "num", context) ||
            !IntegerKind::lenient(*value, "den", context)) {
            return std::nullopt;
        }
        return decodeRecord<QRBFrameRate>(*value, context);
    }
};

}  // namespace QRBSerialization::detail
