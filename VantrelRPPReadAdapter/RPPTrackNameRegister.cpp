/*
 * Hands out track names that stay distinct after case and white space are folded, by looking up
 * each candidate's key in the shared register and numbering repeats.
 */
#include "VantrelRPPReadAdapter/RPPTrackNameRegister.h"

#include "VantrelCore/Platform/UnicodeText.h"

std::string trackNameKey(std::string_view name) {
    std::string joined;
    for (const auto piece : UnicodeText::splitAtWhitespace(name)) {
        if (!joined.empty()) joined += ' ';
        joined += piece;
    }
    return UnicodeText::lowercased(joined);
}

std::string makeUniqueTrackName(std::string_view candidate, RPPTrackNameRegister& names) {
    const std::string key = trackNameKey(candidate);
    const auto found = names.counts.find(key);
    if (found == names.counts.end()) {
        names.counts.emplace(key, 1);
        return std::string(candidate);
    }
    std::int64_t n = found->second;
    std::string chosen = std::string(candidate) + "." + std::to_string(n);
    while (names.counts.contains(trackNameKey(chosen))) {
        ++n;
        chosen = std::string(candidate) + "." + std::to_string(n);
    }
    names.counts[key] = n + 1;
    // The numbered name takes a key too: after "Kick" twice gives "Kick" and "Kick.1", a track
    // really named "Kick.1" becomes "Kick.1.1".
    names.counts[trackNameKey(chosen)] = 1;
    return chosen;
}
