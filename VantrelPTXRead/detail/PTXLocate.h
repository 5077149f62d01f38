#pragma once

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelPTXRead/ContainerAReader.h"
#include "VantrelPTXRead/detail/PTXBytes.h"

#include <optional>
#include <string>
#include <string_view>

// The frame of every locator: the locator's body states the layout with
// `require`; the first departure ends it, and `locate` turns the departure (or a
// read that would leave the session) into a diagnostic naming the family, the
// byte offset in the de-scrambled session and the reason, and into an absent
// result. Absence is never silent.
namespace detail::PTXLocate {

struct LayoutMismatch {
    std::int64_t offset;
    std::string reason;
};

[[noreturn]] inline void mismatch(std::int64_t offset, std::string reason) {
    throw LayoutMismatch{offset, std::move(reason)};
}

inline void require(bool holds, std::int64_t offset, const char* reason) {
    if (!holds) mismatch(offset, reason);
}

inline std::string diagnosticText(std::string_view family, std::int64_t offset, std::string_view reason) {
    return "PTX " + std::string(family) + " at byte " + std::to_string(offset) + " of the de-scrambled session: " +
           std::string(reason) + ".";
}

template <class Body>
auto locate(const ContainerAReader& reader, std::string_view family, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const LayoutMismatch& m) {
        reader.noteDiagnostic({std::string(family), m.offset, diagnosticText(family, m.offset, m.reason)});
    } catch (const ByteCursorError& e) {
        const auto offset = static_cast<std::int64_t>(e.offset);
        reader.noteDiagnostic({std::string(family), offset, diagnosticText(family, offset, e.what())});
    }
    return std::nullopt;
}

}  // namespace detail::PTXLocate
