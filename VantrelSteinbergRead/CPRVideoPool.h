#pragma once

#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/CPRProjectModel.h"
#include "VantrelSteinbergRead/CPRVideoModel.h"

#include <vector>

// Compact video events and compact Video pool entries name their media by a RuntimeID
// only; nothing in them says which file they mean. These steps list the Video pool and
// pair every RuntimeID with exactly one path, refusing a project where the pairing is
// not unique. Their messages carry no "CPR/NPR: " prefix: they are about the project's
// media, not about its bytes.
namespace CPRVideoPool {

// The entries of the pool's Video folder, nested folders included, in file order; empty
// without a pool. Throws CPRError ("PPool contains no unique Video folder", "Video pool
// child is out of range", "Video pool child has no structural media authority") and the
// errors of the media graph.
std::vector<CPRVideoPoolEntryModel> readVideoPoolEntries(const CPRParsedFile& parsed);

// Binds every video event of every "Video" track and Track Version, and every compact
// Video pool entry, to one path and one RuntimeID, in place. Throws CPRError when the
// pairing is missing, ambiguous or contradictory; the model is then to be dropped.
void resolveVideoEvents(CPRProjectModel& model);

}  // namespace CPRVideoPool
