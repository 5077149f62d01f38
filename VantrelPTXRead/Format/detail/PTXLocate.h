#pragma once

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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

// Runs a layout decoder whose rules are stated with `require`, for a reader that
// tries several layouts: a broken rule or a read outside the bytes gives nothing
// (the caller reports what no layout matched).
template <class Decode>
auto attempt(Decode&& decode) -> std::optional<decltype(decode())> {
    try {
        return decode();
    } catch (const LayoutMismatch&) {
    } catch (const ByteCursorError&) {
    }
    return std::nullopt;
}

// The block at `offset` within `bound`, of the given content type (and block type).
inline PTXStructureIndex::Entry blockAt(std::span<const std::byte> data, std::int64_t offset, std::int64_t bound,
                                        std::uint16_t contentType,
                                        std::optional<std::uint16_t> blockType = std::nullopt) {
    const auto entry = PTXStructureIndex::Entry::parse(data, offset, bound);
    require(entry && entry->contentType == contentType && (!blockType || entry->blockType == *blockType), offset,
            "unexpected block");
    return *entry;
}

// `reader` is the loaded session (PTXReader), which keeps the diagnostics.
template <class Reader, class Body>
auto locate(const Reader& reader, std::string_view family, Body&& body) -> decltype(body()) {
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
