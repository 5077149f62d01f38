// libFuzzer entry for the structural check a written project must pass: any
// bytes give a list of findings (and the refusal that names the first), without
// a crash, hang or sanitizer report. The check answers the same whether it
// lists the findings or refuses.
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = std::as_bytes(std::span(data, size));
    const auto issues = CPRStructuralValidator::validateProject(bytes);
    bool refused = false;
    try {
        CPRStructuralValidator::requireValidProject(bytes);
    } catch (const CPRError&) {
        refused = true;
    }
    if (refused == issues.empty()) std::abort();
    return 0;
}
