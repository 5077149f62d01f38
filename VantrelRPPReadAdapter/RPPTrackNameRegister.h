#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

// The names given out during one track conversion. Names that differ only in
// letter case or in the white space between their words are the same name.
struct RPPTrackNameRegister {
    // Name key to the number to try first the next time the key is asked for.
    std::unordered_map<std::string, std::int64_t> counts;
};

// Returns the candidate when its name key is new, else the candidate followed
// by "." and the first free number; the returned name is registered. Never fails.
std::string makeUniqueTrackName(std::string_view candidate, RPPTrackNameRegister& names);

// The name key of a name: its words (split at Unicode white space) joined by one
// space and lower-cased.
std::string trackNameKey(std::string_view name);
