// libFuzzer entry for the Cubase/Nuendo writer from interchange documents: any input
// that decodes to a document is written to a Cubase or a Nuendo project (by the input's length) with the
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
    static constexpr std::array kFormats = {SessionFormat::cpr, SessionFormat::npr};
    WriterFuzzing::writeDocument(std::span(data, size), kFormats);
    return 0;
}
