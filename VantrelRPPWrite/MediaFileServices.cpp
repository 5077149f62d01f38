/*
 * Binds the writer's file operations to the platform file system. The resulting table of callables
 * holds no state, and failures surface in two ways: creating a folder or copying passes exceptions
 * on to the caller, while the queries for size, channels and equal content turn a failed read into
 * 0, no value or false.
 */
#include "VantrelRPPWrite/MediaFileServices.h"

#include "VantrelCore/Platform/PlatformAtomicReplace.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelMediaProcessing/WAVMerger.h"

#include <cstring>
#include <system_error>
#include <vector>

namespace {

// The copy lands under a hidden temporary sibling and is moved onto its name in
// one step, so an interrupted copy never leaves a part under the final name.
void copyDurably(const std::filesystem::path& source, const std::filesystem::path& destination) {
    const auto temporary = PlatformFileIO::temporarySiblingPath(destination);
    PlatformFileSystem::copyFile(source, temporary);
    try {
        // Until this step succeeds the temporary file belongs to this function, so a failed
        // replace deletes it before the error goes on to the caller.
        PlatformAtomicReplace::replaceItem(temporary, destination);
    } catch (...) {
        PlatformFileSystem::deleteFileIfPresent(temporary);
        throw;
    }
}

bool sameFileContent(const std::filesystem::path& first, const std::filesystem::path& second) {
    std::error_code error;
    const auto size = std::filesystem::file_size(first, error);
    // Comparing sizes first avoids reading files that cannot match. The second error test catches
    // a failed size query on the second file.
    if (error || std::filesystem::file_size(second, error) != size || error) return false;
    const PlatformFileIO::UniqueFile a(PlatformFileIO::openFile(first, "rb"));
    const PlatformFileIO::UniqueFile b(PlatformFileIO::openFile(second, "rb"));
    if (!a || !b) return false;
    std::vector<char> bufferA(1 << 16), bufferB(1 << 16);
    while (true) {
        const auto readA = std::fread(bufferA.data(), 1, bufferA.size(), a.get());
        const auto readB = std::fread(bufferB.data(), 1, bufferB.size(), b.get());
        if (readA != readB || std::memcmp(bufferA.data(), bufferB.data(), readA) != 0) return false;
        // A short block means end of file or a read error, and only end of file on both sides
        // counts as equal. Two empty files match on the first pass with zero bytes read.
        if (readA < bufferA.size()) return std::feof(a.get()) && std::feof(b.get());
    }
}

}  // namespace

MediaFileServices MediaFileServices::platform() {
    return MediaFileServices{
        .createDirectory = [](const std::filesystem::path& folder) { PlatformFileSystem::createDirectories(folder); },
        .fileExists = [](const std::filesystem::path& path) { return PlatformFileSystem::fileExists(path); },
        .fileSize =
            [](const std::filesystem::path& path) -> std::int64_t {
                std::error_code error;
                const auto size = std::filesystem::file_size(path, error);
                return error ? 0 : static_cast<std::int64_t>(size);
            },
        .channelCount =
            [](const std::filesystem::path& path) -> std::optional<std::int64_t> {
                // The caller gets no value instead of an exception, so an unreadable header does
                // not stop a render.
                try {
                    return WAVMerger::readWAVInfo(path).channels;
                } catch (const std::exception&) {
                    return std::nullopt;
                }
            },
        .copyFile = copyDurably,
        .sameContent = sameFileContent,
    };
}
