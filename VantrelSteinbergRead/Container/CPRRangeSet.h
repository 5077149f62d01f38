#pragma once

#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// A set of half-open byte ranges answering "does any range hold this offset" in
// logarithmic time: a hostile file can hold millions of ranges and of offsets to test.
class CPRRangeSet {
public:
    explicit CPRRangeSet(std::vector<CPRByteRange> ranges) {
        std::erase_if(ranges, [](const CPRByteRange& r) { return r.second <= r.first; });
        std::sort(ranges.begin(), ranges.end());
        for (const auto& range : ranges) {
            if (!merged_.empty() && range.first <= merged_.back().second)
                merged_.back().second = std::max(merged_.back().second, range.second);
            else
                merged_.push_back(range);
        }
    }

    bool contains(std::int64_t offset) const {
        auto after = std::upper_bound(merged_.begin(), merged_.end(), offset,
                                      [](std::int64_t o, const CPRByteRange& r) { return o < r.first; });
        return after != merged_.begin() && offset < std::prev(after)->second;
    }

private:
    std::vector<CPRByteRange> merged_;
};
