// libFuzzer entry for the REAPER writer from interchange documents: any input
// that decodes to a document is written to a REAPER project with the
// template packs harvested from the real sessions when the fuzzer starts. A
// write must succeed or be refused with the area's error, without a crash, hang
// or sanitizer report, and leave its target whole or absent (WriterFuzzing).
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
    static constexpr std::array kFormats = {SessionFormat::rpp};
    WriterFuzzing::writeDocument(std::span(data, size), kFormats);
    return 0;
}
