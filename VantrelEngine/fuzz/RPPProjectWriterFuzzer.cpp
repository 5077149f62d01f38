// libFuzzer entry for the three writers from REAPER projects: a project that
// the REAPER reader reads (prepared for the target) is written to REAPER, Pro
// Tools, Cubase or Nuendo (chosen by the input's length) with the template
// packs harvested from the real sessions when the fuzzer starts. A write must
// succeed or be refused with the area's error, without a crash, hang or
// sanitizer report, and leave its target whole or absent (WriterFuzzing).
#include "VantrelEngine/fuzz/WriterFuzzing.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    WriterFuzzing::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::array kFormats = {SessionFormat::rpp, SessionFormat::ptx, SessionFormat::cpr,
                                            SessionFormat::npr};
    const auto target = WriterFuzzing::targetFor(std::span(data, size), kFormats);
    if (const auto session = WriterFuzzing::readREAPER(std::as_bytes(std::span(data, size)), target))
        WriterFuzzing::write(*session, target);
    return 0;
}
