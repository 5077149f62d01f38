#pragma once

// Writing a session description through the assembler to a file and reading it
// back through the import, for the target's tests.
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelPTXTarget/PTXSessionBuilderAssembler.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

namespace PTXWrittenSessions {

struct Written {
    PTXAssembledSession built;
    QRBSession reread;
    PTXImportReport report;
};

// Builds `spec` with `pack` as <name>.ptx in a folder of its own under the
// temporary folder, writes it, reads it back and removes the folder.
inline Written writeAndRead(const TemplatePack& pack, const PTXSessionSpec& spec, const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("VantrelWritten-" + name + "-" + std::to_string(::getpid()));
    const auto file = folder / (name + ".ptx");
    auto built = PTXSessionBuilderAssembler(&pack).build(spec, folder, file, {});
    fs::create_directories(folder);
    PlatformFileIO::writeDurably(PTXCrypto::encrypt(built.bytes, built.key), file);
    auto conversion = PTXToQRBAdapter::convert({.sessionURL = file});
    fs::remove_all(folder);
    return {std::move(built), std::move(conversion.session), std::move(conversion.report)};
}

}  // namespace PTXWrittenSessions
