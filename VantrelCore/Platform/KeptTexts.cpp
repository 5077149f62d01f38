#include "VantrelCore/Platform/KeptTexts.h"

#include <algorithm>

namespace {

// A block holds this much, or a text longer than that alone.
constexpr std::size_t kKeptTextBlock = 64 * 1024;

}  // namespace

std::string_view KeptTexts::keep(std::string_view text) {
    if (text.size() > left_) {
        const std::size_t size = std::max(text.size(), kKeptTextBlock);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        next_ = blocks_.back().get();
        left_ = size;
    }
    char* at = next_;
    std::copy(text.begin(), text.end(), at);
    next_ += text.size();
    left_ -= text.size();
    return {at, text.size()};
}
