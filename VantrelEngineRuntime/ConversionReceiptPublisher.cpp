#include "VantrelEngineRuntime/ConversionReceiptPublisher.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Platform/SHA256Digest.h"
#include "VantrelEngineRuntime/EngineEnvironment.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <memory>
#include <set>
#include <vector>

#include <sys/stat.h>

namespace ConversionReceiptPublisher {
namespace {

constexpr std::size_t kDigestBufferBytes = 1'048'576;

const char* messageOf(PublicationError::Code code) {
    switch (code) {
    case PublicationError::Code::formatInvalid: return "Conversion receipt format is invalid.";
    case PublicationError::Code::countInvalid: return "Conversion receipt count is invalid.";
    case PublicationError::Code::targetUnavailable: return "Conversion receipt target is unavailable.";
    case PublicationError::Code::privatePathData: return "Conversion receipt contains private path data.";
    }
    return "";
}

bool isFormatWord(const std::string& format) {
    return format == "ptx" || format == "rpp" || format == "cpr" || format == "npr";
}

void checkRequest(const Request& request) {
    if (!isFormatWord(request.sourceFormat) || !isFormatWord(request.targetFormat) ||
        request.sourceFormat == request.targetFormat)
        throw PublicationError(PublicationError::Code::formatInvalid);
    if (request.trackCount < 0 || request.clipCount < 0 || request.diagnosticCount < 0)
        throw PublicationError(PublicationError::Code::countInvalid);
}

// One entry of "writtenFiles": what the file is to the conversion, its size and digest.
struct WrittenFile {
    const char* role;  // "session" or "media"
    std::int64_t bytes;
    std::string sha256;
};

std::string encodeReceipt(const Request& request, const std::vector<WrittenFile>& written,
                          std::chrono::system_clock::time_point createdAt) {
    nlohmann::json files = nlohmann::json::array();
    for (const WrittenFile& file : written)
        files.push_back({{"role", file.role}, {"bytes", file.bytes}, {"sha256", file.sha256}});
    // nlohmann::json keeps object members sorted by key and never escapes "/".
    const nlohmann::json receipt = {
        {"schema", 1},
        {"createdAt", iso8601(createdAt)},
        {"sourceFormat", request.sourceFormat},
        {"targetFormat", request.targetFormat},
        {"copyMedia", request.copyMedia},
        {"copyVideo", request.copyVideo},
        {"trackCount", request.trackCount},
        {"clipCount", request.clipCount},
        {"diagnosticCount", request.diagnosticCount},
        {"targetBytes", written.front().bytes},
        {"targetSHA256", written.front().sha256},
        {"writtenFiles", std::move(files)},
        {"qrbVersion", request.hopReceipt.qrbVersion},
        {"qrbBytes", request.hopReceipt.persistedBytes},
        {"qrbSHA256", request.hopReceipt.persistedSHA256},
        {"qrbCanonicalRoundTrip", request.hopReceipt.byteExactCanonicalRoundTrip},
        {"qrbSemanticEqual", request.hopReceipt.semanticallyEquivalent},
    };
    // Invalid UTF-8 in the hop digest text is replaced rather than failing the receipt.
    return receipt.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

FileStamp stampFrom(const struct stat& status) {
    return FileStamp{.device = static_cast<std::uint64_t>(status.st_dev),
                     .inode = static_cast<std::uint64_t>(status.st_ino),
                     .bytes = static_cast<std::int64_t>(status.st_size),
                     .modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                                            status.st_mtim.tv_nsec,
                     .changedNanoseconds = static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 +
                                           status.st_ctim.tv_nsec};
}

std::optional<FileStamp> stampOfOpen(std::FILE* stream) {
    struct stat status;
    if (::fstat(::fileno(stream), &status) != 0)
        return std::nullopt;
    return stampFrom(status);
}

// The byte count and digest of an open file read from its start to its end; none when
// it cannot be read to its end.
std::optional<std::pair<std::int64_t, std::string>> digestOf(std::FILE* stream) {
    SHA256Digest::Stream digest;
    std::vector<std::byte> buffer(kDigestBufferBytes);
    std::int64_t total = 0;
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), stream);
        digest.update(std::span(buffer.data(), got));
        total += static_cast<std::int64_t>(got);
        if (got < buffer.size())
            break;
    }
    if (std::ferror(stream) || !std::feof(stream))
        return std::nullopt;
    return std::pair{total, digest.finishHex()};
}

// The target's digest: the one taken after the write while the file at the target is
// still the one it was taken of (the same inode, size and times), read again otherwise.
std::pair<std::int64_t, std::string> targetDigest(const Request& request) {
    if (const auto& taken = request.targetDigest; taken && taken->file == request.outputFile) {
        if (stampOf(request.outputFile) == taken->stamp)
            return {taken->bytes, taken->sha256};
    }
    return fileDigest(request.outputFile);
}

// The target first, then each media file once, in the order written; each is
// read to its end (targetUnavailable otherwise).
std::vector<WrittenFile> digestWrittenFiles(const Request& request) {
    std::vector<WrittenFile> written;
    const auto [targetBytes, targetSHA256] = targetDigest(request);
    written.push_back({"session", targetBytes, targetSHA256});
    std::set<std::filesystem::path> seen{request.outputFile.lexically_normal()};
    for (const std::filesystem::path& media : request.mediaFiles) {
        if (!seen.insert(media.lexically_normal()).second)
            continue;
        const auto [bytes, sha256] = fileDigest(media);
        written.push_back({"media", bytes, sha256});
    }
    return written;
}

// The receipt may leave the machine with a support request; it must not say
// where the user's projects are.
void refusePrivatePathData(const std::string& encoded, const Request& request) {
    std::vector<std::string> candidates{request.outputFile.string(), request.outputFile.filename().string(),
                                        request.hopReceipt.carrierName};
    for (const std::filesystem::path& media : request.mediaFiles) {
        candidates.push_back(media.string());
        candidates.push_back(media.filename().string());
    }
    // A text holding a byte the receipt never holds (a path's "/", the "." of a
    // file name's extension) cannot occur in it: thousands of media files are
    // checked without a search of the whole receipt for each.
    std::array<bool, 256> held{};
    for (const unsigned char byte : encoded)
        held[byte] = true;
    const auto mayOccur = [&held](const std::string& text) {
        return std::all_of(text.begin(), text.end(), [&held](unsigned char byte) { return held[byte]; });
    };
    for (const std::string& candidate : candidates) {
        if (!candidate.empty() && mayOccur(candidate) && encoded.find(candidate) != std::string::npos)
            throw PublicationError(PublicationError::Code::privatePathData);
    }
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

PublicationError::PublicationError(Code code) : VantrelError(messageOf(code)), code(code) {}

std::filesystem::path publish(const Request& request, const std::optional<std::filesystem::path>& receiptsFolder,
                              const UUIDText::Bytes& receiptID, std::chrono::system_clock::time_point createdAt) {
    checkRequest(request);
    const std::string encoded = encodeReceipt(request, digestWrittenFiles(request), createdAt);
    refusePrivatePathData(encoded, request);

    const std::filesystem::path folder = receiptsFolder.value_or(defaultReceiptsFolder());
    PlatformFileSystem::createDirectories(folder);
    const std::filesystem::path file = folder / ("conversion-" + lowercased(UUIDText::format(receiptID)) + ".json");
    PlatformFileIO::writeDurably(std::string_view(encoded), file);
    return file;
}

std::pair<std::int64_t, std::string> fileDigest(const std::filesystem::path& file) {
    const PlatformFileIO::UniqueFile stream(PlatformFileIO::openFile(file, "rb"));
    if (!stream)
        throw PublicationError(PublicationError::Code::targetUnavailable);
    auto digest = digestOf(stream.get());
    if (!digest)
        throw PublicationError(PublicationError::Code::targetUnavailable);
    return std::move(*digest);
}

std::optional<TakenDigest> takeDigest(const std::filesystem::path& file) {
    const PlatformFileIO::UniqueFile stream(PlatformFileIO::openFile(file, "rb"));
    if (!stream)
        return std::nullopt;
    const std::optional<FileStamp> before = stampOfOpen(stream.get());
    auto digest = digestOf(stream.get());
    // A file written to while it was read is not told by the digest of what was read.
    if (!before || !digest || stampOfOpen(stream.get()) != before || before->bytes != digest->first)
        return std::nullopt;
    return TakenDigest{.file = file, .bytes = digest->first, .sha256 = std::move(digest->second), .stamp = *before};
}

std::optional<FileStamp> stampOf(const std::filesystem::path& file) {
    struct stat status;
    if (::stat(file.c_str(), &status) != 0)
        return std::nullopt;
    return stampFrom(status);
}

std::filesystem::path defaultReceiptsFolder() {
    const std::filesystem::path base =
        EngineEnvironment::userDataDirectory().value_or(EngineEnvironment::temporaryDirectory());
    return base / "Vantrel" / "Receipts";
}

std::string iso8601(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

}  // namespace ConversionReceiptPublisher
