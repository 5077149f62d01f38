/*
 * Sorts texts by a small numeric key instead of by their full bytes. sharedHead measures the
 * prefix common to all of them, textHead packs the bytes after it into a TextHead, and textOrder
 * sorts those records and returns only their positions.
 */
#include "VantrelCore/Rules/QRBTextOrder.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace QRBTextOrder {

namespace {

struct TextHead {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::uint32_t position = 0;
};

// The bytes are unsigned so that values from 0x80 up sort above ASCII, as string_view compares
// them. "ab" after the shared head gives high 0x6162000000000000 and low 0.
TextHead textHead(std::string_view text, std::size_t from, std::size_t position) {
    unsigned char bytes[16] = {};
    if (from < text.size()) std::memcpy(bytes, text.data() + from, std::min<std::size_t>(16, text.size() - from));
    TextHead head{.position = static_cast<std::uint32_t>(position)};
    for (std::size_t i = 0; i < 8; ++i) {
        head.high = head.high << 8 | bytes[i];
        head.low = head.low << 8 | bytes[8 + i];
    }
    return head;
}

// The length of the head all the texts share.
std::size_t sharedHead(std::span<const std::string_view> texts) {
    if (texts.empty()) return 0;
    const std::string_view first = texts.front();
    std::size_t shared = first.size();
    for (const std::string_view text : texts) {
        // The length only shrinks, so every text has at least that many bytes and the later substr
        // calls cannot throw. "Audio/Kick" and "Audio/Snare" give 6.
        if (text.size() >= shared && text.substr(0, shared) == first.substr(0, shared)) continue;
        std::size_t same = 0;
        while (same < shared && same < text.size() && text[same] == first[same]) ++same;
        shared = same;
    }
    return shared;
}

}  // namespace

std::vector<std::uint32_t> textOrder(std::span<const std::string_view> texts) {
    assert(texts.size() < UINT32_MAX);
    const std::size_t shared = sharedHead(texts);
    std::vector<TextHead> heads;
    heads.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) heads.push_back(textHead(texts[i], shared, i));
    std::sort(heads.begin(), heads.end(), [&](const TextHead& a, const TextHead& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        // Alike in the sixteen bytes, or one shorter and the other's bytes past it zeros.
        const int c = texts[a.position].substr(shared).compare(texts[b.position].substr(shared));
        // std::sort is not stable, so equal texts need the position to keep their given order.
        return c != 0 ? c < 0 : a.position < b.position;
    });
    std::vector<std::uint32_t> order;
    order.reserve(heads.size());
    for (const TextHead& head : heads) order.push_back(head.position);
    return order;
}

}  // namespace QRBTextOrder
