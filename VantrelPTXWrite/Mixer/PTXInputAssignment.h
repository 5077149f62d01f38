#pragma once

#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A track's input: the input field of its mixer owner (behind the ten object
// IDs; an Instrument row's after its 0x2611 block) names the source and, for a
// bus, carries its identity. Failures are
// BuildFailure (layout) naming the track; every check runs before the container
// changes.
namespace PTXRoutingWriter {

// The field bytes: four zero bytes, 08, four zero bytes, the u32 name length and
// the name; then for a bus 00 00 00 00 2A 00 00 00, its identity and
// 00 02 00 00 00 00 00, and without an identity (a hardware input, or no input
// at all with an empty name) 23 zero bytes, as Pro Tools saves them.
std::vector<std::byte> makeInputField(const std::string& name, const std::optional<std::vector<std::byte>>& busIdentity);

// Writes the row's input into the container: a bus of the route table with its
// identity, any other name without one. A row without an input gets the empty
// input, so no track keeps the input of the session its template came from; a
// container whose input field does not decode is then left as it is.
void writeInputAssignment(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row, const PTXLayoutPlan& plan);

}  // namespace PTXRoutingWriter
