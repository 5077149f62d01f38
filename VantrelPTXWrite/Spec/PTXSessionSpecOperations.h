#pragma once

#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Rewrites of a session description before it is written. Pro Tools identifies tracks
// and playlists by name, compared ignoring letter case and spacing; the bar
// display offset becomes stored positions and bar numbers.

// Returns the words of a name joined by single spaces, in lower case.
std::string normalisedName(std::string_view name);

// Returns the name, or the first of name.1, name.2, ... whose normalised form is
// unused; records the taken form in `used` and a rename entry "'old' → 'new'"
// in `entries` when the name changed.
std::string makeUniqueName(const std::string& name, std::set<std::string>& used, std::vector<std::string>& entries);

// Renames track `index` (a valid index); unless another track still has the old
// name, folder children and the insert list follow the new name.
void renameTrack(PTXSessionSpec& spec, std::size_t index, const std::string& newName);

// Makes the visible track names and the playlist names unique (tracks first,
// then playlists) and returns the rename entries in the order they were made.
std::vector<std::string> resolveNameCollisions(PTXSessionSpec& spec);

namespace PTXBarOffsetPrep {

// Applies the bar display offset: a positive offset renumbers the bars; a
// negative one moves every tick position so that bar 1 - offset becomes bar 1.
// Returns the shift in seconds (0 when nothing moved). Throws BuildFailure (time) when
// the shifted positions do not fit 64 bits.
double apply(PTXSessionSpec& spec);

}  // namespace PTXBarOffsetPrep
