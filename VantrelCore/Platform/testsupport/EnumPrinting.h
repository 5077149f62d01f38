#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <ostream>
#include <string_view>
#include <type_traits>
#include <utility>

// Failure messages name scoped enumerators ("QRBMediaKind::video") instead of
// GoogleTest's "4-byte object <01-00 00-00>", for every enum class of the
// project without one function per enum. Include this header in a test file
// that compares enum values. Values that name no enumerator, or lie outside
// 0...kEnumPrintingRange, print as their number.
namespace EnumPrinting {

inline constexpr int kEnumPrintingRange = 128;

namespace detail {

// The compiler's own spelling of the template argument: "QRBMediaKind::video"
// for an enumerator, a cast such as "(QRBMediaKind)7" for any other value.
template <auto Value>
constexpr std::string_view spelling() {
    constexpr std::string_view function = __PRETTY_FUNCTION__;
    constexpr std::string_view marker = "Value = ";
    constexpr std::size_t start = function.find(marker) + marker.size();
    constexpr std::size_t end = function.find_first_of(";]", start);
    return function.substr(start, end - start);
}

template <class Enum, int... Index>
constexpr std::array<std::string_view, sizeof...(Index)> names(std::integer_sequence<int, Index...>) {
    return {spelling<static_cast<Enum>(Index)>()...};
}

template <class Enum>
inline constexpr auto kNames = names<Enum>(std::make_integer_sequence<int, kEnumPrintingRange>{});

}  // namespace detail

template <class Enum>
concept ScopedEnum = std::is_enum_v<Enum> && !std::is_convertible_v<Enum, std::underlying_type_t<Enum>>;

// The enumerator's qualified name, or its number.
template <ScopedEnum Enum>
void print(Enum value, std::ostream& out) {
    const auto number = static_cast<std::underlying_type_t<Enum>>(value);
    if (number >= 0 && static_cast<long long>(number) < kEnumPrintingRange) {
        const std::string_view name = detail::kNames<Enum>[static_cast<std::size_t>(number)];
        if (!name.empty() && name.front() != '(') {
            out << name;
            return;
        }
    }
    out << +number;
}

}  // namespace EnumPrinting

// GoogleTest prints every value through UniversalPrinter; an enum class has no
// other hook that reaches all namespaces at once.
namespace testing::internal {
template <EnumPrinting::ScopedEnum Enum>
class UniversalPrinter<Enum> {
public:
    static void Print(const Enum& value, ::std::ostream* os) { EnumPrinting::print(value, *os); }
};
}  // namespace testing::internal
