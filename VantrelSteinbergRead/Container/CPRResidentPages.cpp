/*
 * Widens one interval over everything read since the last release and lets the mapped pages go
 * before a read that would stretch it past the span.
 */
#include "VantrelSteinbergRead/Container/CPRResidentPages.h"

#include <algorithm>

void CPRResidentPages::reading(std::int64_t from, std::int64_t to) noexcept {
    if (!data_.mapped()) return;
    if (to < from) to = from;
    if (!reading_) {
        low_ = from;
        high_ = to;
        reading_ = true;
        return;
    }
    const auto low = std::min(low_, from);
    const auto high = std::max(high_, to);
    if (high - low <= span_) {
        low_ = low;
        high_ = high;
        return;
    }
    // release() clears reading_, which is set again for this read.
    release();
    low_ = from;
    high_ = to;
    reading_ = true;
}

void CPRResidentPages::release() noexcept {
    if (!data_.mapped()) return;
    data_.releaseResidentPages();
    reading_ = false;
    ++releases_;
}
