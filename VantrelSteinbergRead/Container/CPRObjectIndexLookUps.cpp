// The look-ups of a compact index that start near where the caller's last one ended. Kept
// apart from the walk's file: the compiler weighs what it inlines into the walk by the size of
// the whole file, and with these beside it the walk of a written project cost a tenth more.
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"

#include <algorithm>
#include <cstddef>

namespace CPRObjectIndex {
namespace {

// A step of one, two, four and so on from `near` towards the value until it is passed, then
// halving inside the last step. The entries are in file order by every offset `Of` gives, so
// the first entry at or past the value is the one halving the whole list finds.
template <std::int64_t (*Of)(const CompactObject&)>
const CompactObject* compactObjectNear(const CompactIndex& index, std::int64_t value, std::size_t& near) {
    const auto& objects = index.objects;
    const auto n = objects.size();
    const auto k = std::min(near, n);
    // The first entry at or past the value lies in [lo, hi].
    std::size_t lo = 0;
    std::size_t hi = n;
    if (k < n && Of(objects[k]) < value) {
        lo = k + 1;
        for (std::size_t step = 1; lo + step <= n; step *= 2) {
            if (Of(objects[lo + step - 1]) >= value) {
                hi = lo + step - 1;
                break;
            }
            lo += step;
        }
    } else {
        hi = k;
        for (std::size_t step = 1; step <= hi; step *= 2) {
            if (Of(objects[hi - step]) < value) {
                lo = hi - step + 1;
                break;
            }
            hi -= step;
        }
    }
    const auto found = std::lower_bound(objects.begin() + static_cast<std::ptrdiff_t>(lo),
                                        objects.begin() + static_cast<std::ptrdiff_t>(hi), value,
                                        [](const CompactObject& o, std::int64_t v) { return Of(o) < v; });
    near = static_cast<std::size_t>(found - objects.begin());
    return found != objects.end() && Of(*found) == value ? &*found : nullptr;
}

}  // namespace

const CompactObject* objectWithHeaderNear(const CompactIndex& index, std::int64_t header, std::size_t& near) {
    return compactObjectNear<headerOf>(index, header, near);
}
const CompactObject* objectWithSizeFieldNear(const CompactIndex& index, std::int64_t sizeField, std::size_t& near) {
    return compactObjectNear<sizeFieldOf>(index, sizeField, near);
}
const CompactObject* objectWithContentStartNear(const CompactIndex& index, std::int64_t contentStart, std::size_t& near) {
    return compactObjectNear<contentStartOf>(index, contentStart, near);
}

}  // namespace CPRObjectIndex
