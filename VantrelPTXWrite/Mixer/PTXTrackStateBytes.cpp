#include "VantrelPTXWrite/Mixer/PTXTrackStateBytes.h"

#include <initializer_list>
#include <optional>

namespace PTXRoutingWriter {

namespace {

int byteAt(const std::vector<std::byte>& b, std::int64_t at) { return std::to_integer<int>(b[static_cast<std::size_t>(at)]); }

std::uint32_t u32At(const std::vector<std::byte>& b, std::int64_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byteAt(b, at + i)) << (8 * i);
    return v;
}

struct Found {
    std::int64_t offset = 0;
    std::int64_t size = 0;
};

// A sibling walk over [from, to) for a block of one of the content types larger than 100.
std::optional<Found> findLevel(const std::vector<std::byte>& b, std::int64_t from, std::int64_t to,
                               std::initializer_list<std::uint16_t> types) {
    const auto length = static_cast<std::int64_t>(b.size());
    for (std::int64_t i = from; i < to;) {
        if (i + 9 > length || byteAt(b, i) != 0x5A || byteAt(b, i + 2) != 0) {
            ++i;
            continue;
        }
        const auto size = static_cast<std::int64_t>(u32At(b, i + 3));
        const auto type = static_cast<std::uint16_t>(byteAt(b, i + 7) | (byteAt(b, i + 8) << 8));
        for (const auto t : types)
            if (t == type && size > 100) return Found{i, size};
        i += size + 7;
    }
    return std::nullopt;
}

}  // namespace

void writeTrackRouting(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row) {
    const bool first = row.kind == "audio" || row.kind == "aux" || row.kind == "routing_folder";
    const bool second = row.kind == "Instrument";
    if (!first && !second) return;
    const auto length = static_cast<std::int64_t>(container.size());
    for (std::int64_t p = 0; p + 19 < length; ++p) {
        if (byteAt(container, p + 9) != 0x5A || byteAt(container, p + 11) != 0 || u32At(container, p + 12) != 2 ||
            byteAt(container, p + 16) != 0x37 || byteAt(container, p + 17) != 0x20)
            continue;
        if (second) container[static_cast<std::size_t>(p + 18)] = std::byte{1};
        container[static_cast<std::size_t>(p + 19)] = std::byte{static_cast<unsigned char>(second || row.hasSurroundPan ? 1 : 0)};
        return;
    }
}

void clearHiddenTrackDisplay(std::vector<std::byte>& container, std::int64_t start, std::int64_t end) {
    const auto one = findLevel(container, start + 9, end - 9, {0x200B, 0x200D});
    if (!one) return;
    const auto two = findLevel(container, one->offset + 9, one->offset + 7 + one->size - 9, {0x200A});
    if (!two) return;
    const auto three = findLevel(container, two->offset + 9, two->offset + 7 + two->size - 9, {0x2015});
    if (!three || three->offset + 29 >= static_cast<std::int64_t>(container.size())) return;
    container[static_cast<std::size_t>(three->offset + 28)] = std::byte{0};
    container[static_cast<std::size_t>(three->offset + 29)] = std::byte{0};
}

}  // namespace PTXRoutingWriter
