#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

// Copies of texts kept for views of them: in blocks that are never moved, so that a
// view handed out stays valid while the store lives, and with no string of its own
// for each text (a table of a hundred thousand names keeps them here, not in a
// hundred thousand allocations).
class KeptTexts {
public:
    // A view of a copy of `text`, valid as long as the store.
    std::string_view keep(std::string_view text);

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};
