#pragma once

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/Format/detail/PTXLocate.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Block steps shared by the mixer and routing readers. Their layouts are
// stated with `require`; a broken rule or a read outside the session throws,
// and the reader's frame turns that into "absent" (`attempt`) or into a
// diagnostic that names the block (`orDiagnostic`).
namespace detail::PTXMixerBlocks {

using BlockHeader = PTXReader::BlockHeader;
using detail::PTXLocate::require;

inline std::int64_t sessionEnd(const PTXReader& reader) {
    return static_cast<std::int64_t>(reader.sessionBytes().size());
}

// The block at `offset` when its header is readable, its size covers at least
// the content type, and it ends within `bound` and within the session.
inline std::optional<BlockHeader> within(const PTXReader& reader, std::int64_t offset, std::int64_t bound) {
    const auto header = reader.blockHeader(offset);
    if (!header || header->size < 2 || header->end > bound || header->end > sessionEnd(reader)) return std::nullopt;
    return header;
}

inline std::optional<BlockHeader> within(const PTXReader& reader, std::int64_t offset, std::int64_t bound,
                                         std::uint16_t contentType) {
    auto header = within(reader, offset, bound);
    if (!header || header->contentType != contentType) return std::nullopt;
    return header;
}

// The same as a layout rule.
inline BlockHeader blockWithin(const PTXReader& reader, std::int64_t offset, std::int64_t bound,
                               std::uint16_t contentType, const char* reason) {
    const auto header = within(reader, offset, bound, contentType);
    require(header.has_value(), offset, reason);
    return *header;
}

inline std::uint8_t u8(const PTXReader& reader, std::int64_t offset, std::string_view what) {
    return detail::PTXBytes::u8(reader.sessionBytes(), offset, what);
}
inline std::uint16_t u16(const PTXReader& reader, std::int64_t offset, std::string_view what) {
    return detail::PTXBytes::u16(reader.sessionBytes(), offset, what);
}
inline std::uint32_t u32(const PTXReader& reader, std::int64_t offset, std::string_view what) {
    return detail::PTXBytes::u32(reader.sessionBytes(), offset, what);
}
inline std::int16_t s16(const PTXReader& reader, std::int64_t offset, std::string_view what) {
    return static_cast<std::int16_t>(u16(reader, offset, what));
}

// Runs `body`; a broken layout rule becomes a diagnostic with the given family,
// offset and complete message, and an absent result.
template <class Body>
auto orDiagnostic(const PTXReader& reader, std::string_view family, std::int64_t offset, const std::string& message,
                  Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const detail::PTXLocate::LayoutMismatch&) {
    } catch (const ByteCursorError&) {
    }
    reader.noteDiagnostic({std::string(family), offset, message});
    return std::nullopt;
}

}  // namespace detail::PTXMixerBlocks
