// libFuzzer entry for the template-pack loader: any text decodes to a pack or
// is refused with TemplatePackError, without a crash, hang or sanitizer report.
// A pack that decodes must encode, and its encoding must decode to the same
// pack (a zlib-stored template comes back stored as plain base64). A "file"
// member resolves to its own name, so the data files' path is fuzzed as well;
// a name beginning with '!' is a file that is missing.
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TemplatePackFileResolver resolve = [](std::string_view name) -> std::optional<std::string> {
        if (name.starts_with('!')) return std::nullopt;
        return std::string(name);
    };
    TemplatePack pack;
    try {
        pack = TemplatePackCodec::decode(text, "fuzz pack", resolve);
    } catch (const TemplatePackError&) {
        return 0;
    }
    for (auto& entry : pack.templates) {
        if (entry.storage == TemplatePackStorage::zlibBase64) entry.storage = TemplatePackStorage::base64;
    }
    const auto encoded = TemplatePackCodec::encode(pack);
    if (TemplatePackCodec::decode(encoded, "fuzz pack") != pack) std::abort();
    return 0;
}
