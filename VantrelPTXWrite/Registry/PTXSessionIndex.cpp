/*
 * Builds the structure index from the root offset and reports a broken chain under the name of the
 * calling step.
 */
#include "VantrelPTXWrite/Registry/PTXSessionIndex.h"

#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"

#include <string>

namespace PTXSessionIndex {

PTXStructureIndex of(std::span<const std::byte> session, std::string_view site) {
    // Only the index's own fault is translated; other exceptions leave unchanged.
    try {
        return PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    } catch (const PTXStructureIndex::Fault& fault) {
        throw PTXExpandFailure::invalidTemplate(std::string(site) + ": " + fault.what(),
                                                static_cast<std::uint64_t>(fault.offset));
    }
}

}  // namespace PTXSessionIndex
