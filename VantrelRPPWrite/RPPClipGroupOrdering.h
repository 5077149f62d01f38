#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

// The order in which a track's clip groups become items: plain groups by their
// start; a group with takes after everything it overlaps, keyed by the latest
// end among itself and the groups it overlaps directly. Equal keys keep the
// given order. Returns the groups' positions in writing order, so that the
// groups themselves are not copied.
namespace RPPClipGroupOrdering {

template <typename GroupType>
std::vector<std::size_t> orderClipGroups(const std::vector<GroupType>& groups,
                                       const std::function<std::int64_t(const GroupType&)>& start,
                                       const std::function<std::int64_t(const GroupType&)>& end,
                                       const std::function<bool(const GroupType&)>& hasTakes) {
    std::vector<std::pair<std::int64_t, std::size_t>> keys;
    keys.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& group = groups[i];
        std::int64_t key = start(group);
        if (hasTakes(group)) {
            key = end(group);
            for (const auto& other : groups) {
                if (start(other) < end(group) && end(other) > start(group)) key = std::max(key, end(other));
            }
        }
        keys.emplace_back(key, i);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::size_t> ordered;
    ordered.reserve(groups.size());
    for (const auto& [key, index] : keys) ordered.push_back(index);
    return ordered;
}

}  // namespace RPPClipGroupOrdering
