// libFuzzer entry for the REAPER project loader: any input must either load
// or fail with the reader's own error, without a crash, hang or sanitizer report.
#include "VantrelRPPRead/RPPInspection.h"
#include "VantrelRPPRead/RPPProjectReader.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto project = loadRPPProjectFromBytes(std::as_bytes(std::span(data, size)));
        (void)inspectRPPProject(project);
    } catch (const RPPReadError&) {
    }
    // The parse without validation must also hold for text that is not UTF-8.
    (void)parseRPPProject(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
