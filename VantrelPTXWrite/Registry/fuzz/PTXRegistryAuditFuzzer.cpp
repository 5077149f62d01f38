// libFuzzer entry for the registry audit of a de-scrambled session: any buffer
// audits, or is refused with the audit's own error, without a crash, hang or
// sanitizer report. A registry that audits is also shifted as a splice shifts
// it and audited again, so the shifting and the comparison of two audits see
// the same hostile rows.
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto buffer = std::as_bytes(std::span(data, size));
    PTXRegistryAuditReport before;
    try {
        before = PTXRegistryAudit::audit(buffer);
    } catch (const BuildFailure& failure) {
        if (failure.code != BuildFailure::Code::registryAudit) throw;
        return 0;
    }
    try {
        PTXRegistryAudit::requireClean(buffer, "fuzz");
    } catch (const BuildFailure& failure) {
        if (failure.code != BuildFailure::Code::build) throw;
    }
    // A shift of the addresses after the registry's own offset by a length the
    // input chooses (its last byte, signed), as an insertion there would need.
    std::vector<std::byte> shifted(buffer.begin(), buffer.end());
    const auto length = size > 0 ? static_cast<std::int64_t>(static_cast<std::int8_t>(data[size - 1])) : 0;
    try {
        PTXRegistry::shiftAddresses(shifted, before.registryOffset, length, true);
        const auto after = PTXRegistryAudit::audit(shifted);
        (void)PTXRegistryAudit::changedTargets(before, after);
    } catch (const BuildFailure& failure) {
        if (failure.code != BuildFailure::Code::expand && failure.code != BuildFailure::Code::registryAudit) throw;
    }
    return 0;
}
