#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace QRBTextOrder {

// The positions of the texts in the order a sort of the texts gives them, ties in
// the order given. The texts of a session (its files' keys, its paths, its pool's
// identities) mostly share a long head, which a comparison of two texts reads through
// every time: they are sorted by the sixteen bytes after the head they all share,
// packed most significant first into two integers (zeros past a text's end, so that a
// text is never placed after one it is the head of), and only texts alike in all
// sixteen compare as texts.
std::vector<std::uint32_t> textOrder(std::span<const std::string_view> texts);

}  // namespace QRBTextOrder
