#include "VantrelConversionOrchestration/ProductionQRBSourceOrchestrator.h"

#include "VantrelConversionOrchestration/ProductionSourceReadability.h"
#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelCore/Rules/QRBTrackDataFilter.h"
#include "VantrelCore/Platform/UnicodeText.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Model/QRBMediaIdentityError.h"
#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelMediaCore/MediaContentKindProbe.h"

#include <cstdio>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace ProductionQRBSourceOrchestrator {
namespace {

void checkCancellation(const ConversionCancellationToken* token) {
    if (token)
        token->throwIfCancelled();
}

// The target a REAPER import prepares for: Pro Tools, Cubase or Nuendo, else none.
std::optional<SessionFormat> importTargetOf(const std::filesystem::path& target) {
    const auto format = sessionFormatFromExtension(lowercasedExtension(target));
    if (format == SessionFormat::rpp)
        return std::nullopt;
    return format;
}

struct ReaderInput {
    const std::filesystem::path& sourceURL;
    const std::filesystem::path& targetURL;
    const TrackDataOptions& trackData;        // for the Pro Tools and Steinberg filter
    const TrackDataOptions& importTrackData;  // for the REAPER import
    const std::shared_ptr<const RPPProject>& preloadedProject;
    const ConversionCancellationToken* token;
    MediaAvailability& media;  // the request's, shared with the steps after the reading
};

// The reader chosen by the source's extension. The track-data switches reach a
// REAPER project through its import, and other sources through the filter.
SourceReadResult readSource(const ReaderInput& input, const ConversionServices& services,
                            const ProgressCallback& progress) {
    const std::string extension = lowercasedExtension(input.sourceURL);
    const std::optional<SessionFormat> format = sessionFormatFromExtension(extension);
    if (!format)
        throw SourceError(extension);
    checkSourceContent(input.sourceURL, *format);
    const bool isREAPER = *format == SessionFormat::rpp;
    const SourceReader& reader = services.sourceReader(*format);
    const SourceReadRequest request{.file = input.sourceURL,
                                    .importTarget = importTargetOf(input.targetURL),
                                    .trackData = isREAPER ? input.importTrackData : input.trackData,
                                    .preloadedREAPERProject = input.preloadedProject,
                                    .cancellationToken = input.token,
                                    .progress = progress ? progress : [](std::string_view) {},
                                    .media = &input.media};
    // The REAPER reader names its own two steps (reading, converting) when memory runs out.
    if (isREAPER)
        return reader.read(request);
    const std::string_view step = *format == SessionFormat::ptx ? "reading the Pro Tools session"
                                                                : "reading the Cubase or Nuendo project";
    SourceReadResult loaded = withinMemory(input.sourceURL, step, [&] { return reader.read(request); });
    QRBTrackDataFilter::applyTrackDataOptions(loaded.session, input.trackData);
    return loaded;
}

std::string lowercasedLastComponent(std::string_view path) {
    return UnicodeText::lowercased(PortableFilePath::lastComponent(path));
}

bool hasIdentity(const QRBPoolFile& file) {
    return file.id && !file.id->empty();
}

std::string kindMismatchMessage(const QRBPoolFile& file, const std::filesystem::path& replacement) {
    const std::string name = file.name ? *file.name : PortableFilePath::lastComponent(file.path);
    return "replacement media kind does not match " + name + ": " + replacement.string();
}

using FolderIndex = std::map<std::string, std::vector<std::filesystem::path>>;

bool isHidden(const std::filesystem::path& entry) {
    const std::string name = entry.filename().string();
    return !name.empty() && name.front() == '.';
}

// Walks the folder tree once, handing `visit` the lower-cased name and the
// entry of each one that is not hidden (nor inside a hidden folder). A folder
// that cannot be read only loses its entries.
template <class Visit>
void walkFolder(const std::filesystem::path& folder, const ConversionCancellationToken* token, const Visit& visit) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(
        folder, std::filesystem::directory_options::skip_permission_denied, error);
    if (error)
        return;
    for (; it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            break;
        checkCancellation(token);
        const std::filesystem::directory_entry& entry = *it;
        if (isHidden(entry.path())) {
            if (entry.is_directory(error))
                it.disable_recursion_pending();
            continue;
        }
        visit(UnicodeText::lowercased(entry.path().filename().string()), entry);
    }
}

// Adds an entry of a wanted name to the index when it is a readable file.
void addToIndex(FolderIndex& index, std::string name, const std::filesystem::directory_entry& entry) {
    std::error_code statusError;
    if (!entry.is_regular_file(statusError) || statusError)
        return;
    if (!PlatformFileSystem::isReadableAtPath(entry.path().native()))
        return;
    index[std::move(name)].push_back(entry.path().lexically_normal());
}

// The source's text and model are gone by the hand-over, and so are the
// reader's and adapter's records: the heap keeps their pages for reuse, but the
// hand-over's large blocks (the document's text, the decoded lists gathered into
// one block each) need address ranges of their own, and would hold fresh pages
// beside them. At 100,000 items those kept pages are some 50 MiB.
void returnPagesOfTheRead() {
    PlatformMemory::returnFreedHeapPages();
}

}  // namespace

namespace {

// A file without an extension gives the user nothing to go on in ": .", so the
// message says what the engine reads instead.
std::string sourceErrorMessage(const std::string& extension) {
    if (extension.empty())
        return "Unsupported production source format: the file name has no extension; "
               "the engine reads .rpp, .ptx, .cpr and .npr files.";
    return "Unsupported production source format: ." + extension;
}

}  // namespace

namespace {

std::string megabytesOf(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(file, error);
    if (error)
        return {};
    const std::uintmax_t tenths = (bytes * 10 + 512 * 1024) / (1024 * 1024);
    return " (" + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB)";
}

}  // namespace

OutOfMemoryError::OutOfMemoryError(const std::filesystem::path& source, std::string_view step)
    : VantrelError("Not enough memory to load " + source.string() + megabytesOf(source) +
                   ": the engine ran out while " + std::string(step) + ".") {}

namespace {

// How far into a REAPER project its first line may lie: REAPER writes it first,
// and a project edited by hand may have a few lines before it.
constexpr std::size_t kREAPERHeadBytes = 64 * 1024;

std::string hexByte(std::byte value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto byte = std::to_integer<unsigned>(value);
    return std::string("0x") + kHex[byte >> 4] + kHex[byte & 0xF];
}

// True when a line of the text, past spaces, tabs and a byte-order mark, begins
// with "<REAPER_PROJECT".
bool holdsREAPERHeader(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::size_t line = 0;
    while (line < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t", line);
        if (start == std::string_view::npos)
            return false;
        if (text.substr(start).starts_with("<REAPER_PROJECT"))
            return true;
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            return false;
        line = end + 1;
    }
    return false;
}

}  // namespace

void checkSourceContent(const std::filesystem::path& source, SessionFormat format) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(source, error);
    if (error || size <= kContentCheckBytes)
        return;
    PlatformFileIO::UniqueFile stream(PlatformFileIO::openFile(source, "rb"));
    if (!stream)
        return;
    std::vector<std::byte> head(format == SessionFormat::rpp ? kREAPERHeadBytes : 16);
    head.resize(std::fread(head.data(), 1, head.size(), stream.get()));
    const std::string name = source.string();
    const auto text = [&](std::size_t count) {
        return std::string_view(reinterpret_cast<const char*>(head.data()), std::min(count, head.size()));
    };
    switch (format) {
    case SessionFormat::ptx:
        // Every Pro Tools session of this generation begins with the byte 0x03.
        if (head.empty() || head[0] != std::byte{0x03})
            throw SourceContentError(name + " is not a Pro Tools session: it begins with the byte " +
                                     (head.empty() ? std::string("(none)") : hexByte(head[0])) + ", not 0x03.");
        return;
    case SessionFormat::cpr:
    case SessionFormat::npr:
        if (text(4) != "RIFF" && text(4) != "RIF2")
            throw SourceContentError(name + " is not a Cubase or Nuendo project: it does not begin with \"RIFF\" or \"RIF2\".");
        return;
    case SessionFormat::rpp:
        if (!holdsREAPERHeader(text(head.size())))
            throw SourceContentError(name + " is not a REAPER project: no line of its first 64 KB begins with "
                                            "\"<REAPER_PROJECT\".");
        return;
    }
}

SourceError::SourceError(std::string extension)
    : VantrelError(sourceErrorMessage(extension)), extension(std::move(extension)) {}

std::string lowercasedExtension(const std::filesystem::path& path) {
    std::string extension = path.filename().extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    return UnicodeText::lowercased(extension);
}

ProductionQRBSourceResult loadProductionSource(const ProductionQRBSourceRequest& request,
                                               const ConversionServices& services, const ProgressCallback& progress) {
    const ConversionCancellationToken* token = request.cancellationToken;
    checkCancellation(token);
    ProductionSourceReadability::requireReadable(request.linkedSources);
    checkCancellation(token);

    MediaAvailability media;
    SourceReadResult loaded = readSource(
        ReaderInput{request.sourceURL, request.targetURL, request.trackData,
                    request.importTrackData.value_or(request.trackData), request.preloadedProject, token, media},
        services, progress);
    checkCancellation(token);
    if (request.checkDocument)
        request.checkDocument(loaded.session);

    QRBSession& session = loaded.session;
    for (const auto& [key, path] : request.pathOverrides)
        session.pathOverrides[key] = path.string();
    validateMediaPathOverrides(request.mediaPathOverrides, session);
    for (const auto& [identity, path] : request.mediaPathOverrides) {
        if (auto mediaIdentity = QRBMediaIdentity::make(identity))
            session.setMediaPathOverride(*mediaIdentity, path.string());
    }
    const std::vector<std::string> names = pathOverrideFileNames(request.pathOverrides);
    searchSourceFolder(session, request.sourceURL, std::set<std::string>(names.begin(), names.end()), media, token);
    checkCancellation(token);
    session.applyMediaPathOverrides();
    fillPoolFileOrigins(session, media, token);
    media.forgetAudioInfo();  // read into the session; not held through the hand-over
    checkCancellation(token);
    returnPagesOfTheRead();

    const QRBHandOff& handOff = requireService(services.qrbHandOff, "QRB interchange hand-over");
    ProductionQRBSourceResult result{
        .boundary = withinMemory(request.sourceURL, "writing the interchange document",
                                 [&] {
                                     return handOff.handOff(std::move(session), request.audioDir, request.targetURL,
                                                            token);
                                 }),
        .report = std::move(loaded.report),
        .media = std::move(media)};
    // A cancel seen here drops the result; releasing the boundary deletes its file.
    checkCancellation(token);
    return result;
}

ProductionQRBSourceResult loadForInspection(const ProductionQRBInspectionRequest& request,
                                            const ConversionServices& services, const ProgressCallback& progress) {
    const ConversionCancellationToken* token = request.cancellationToken;
    checkCancellation(token);
    const std::shared_ptr<const RPPProject> noPreloadedProject;
    MediaAvailability media;
    SourceReadResult loaded = readSource(ReaderInput{request.sourceURL, request.targetURL, request.trackData,
                                                 request.trackData, noPreloadedProject, token, media},
                                     services, progress);
    checkCancellation(token);
    fillPoolFileOrigins(loaded.session, media, token);
    media.forgetAudioInfo();  // read into the session; not held through the hand-over
    if (request.documentRead)
        request.documentRead(loaded.session);
    returnPagesOfTheRead();
    // A read-only job writes nothing: the document is audited in memory.
    const QRBHandOff& handOff = requireService(services.qrbHandOff, "QRB interchange hand-over");
    return ProductionQRBSourceResult{
        .boundary = withinMemory(request.sourceURL, "auditing the interchange document",
                                 [&] { return handOff.audit(std::move(loaded.session), token); }),
        .report = std::move(loaded.report),
        .media = std::move(media)};
}

void fillPoolFileOrigins(QRBSession& session, const ConversionCancellationToken* cancellation) {
    MediaAvailability media;
    fillPoolFileOrigins(session, media, cancellation);
}

void fillPoolFileOrigins(QRBSession& session, MediaAvailability& media, const ConversionCancellationToken* cancellation) {
    for (QRBPoolFile& file : session.poolFiles) {
        checkCancellation(cancellation);
        if (file.originSeconds || file.isVideo())
            continue;
        // A file the probe cannot read keeps its origin unknown.
        const std::optional<MediaAvailability::AudioFormat> info = media.audioFormat(file.path);
        if (info && info->sampleRate >= 1 && info->timeReference)
            file.originSeconds = static_cast<double>(static_cast<std::uint64_t>(*info->timeReference)) /
                                 static_cast<double>(info->sampleRate);
    }
}

void validateMediaPathOverrides(const std::map<std::string, std::filesystem::path>& overrides,
                                const QRBSession& session) {
    if (overrides.empty())
        return;
    // Two pool files sharing one identity: the first one decides.
    std::map<std::string, const QRBPoolFile*> byIdentity;
    for (const QRBPoolFile& file : session.poolFiles) {
        if (hasIdentity(file))
            byIdentity.emplace(*file.id, &file);
    }
    std::vector<std::string> faults;
    for (const auto& [identity, replacement] : overrides) {
        const auto found = byIdentity.find(identity);
        if (found == byIdentity.end()) {
            faults.push_back("unknown media identity: " + identity);
            continue;
        }
        if (!PlatformFileSystem::isReadableAtPath(replacement.native())) {
            faults.push_back("replacement is missing or unreadable: " + replacement.string());
            continue;
        }
        const QRBMediaKind kind = MediaContentKindProbe::probe(replacement);
        if (kind == QRBMediaKind::unknown || kind != found->second->resolvedMediaKind())
            faults.push_back(kindMismatchMessage(*found->second, replacement));
    }
    if (!faults.empty())
        throw QRBMediaIdentityError("source relink overrides", std::move(faults));
}

std::vector<std::string> pathOverrideFileNames(const std::map<std::string, std::filesystem::path>& pathOverrides) {
    std::vector<std::string> names;
    for (const auto& [key, path] : pathOverrides)
        names.push_back(lowercasedLastComponent(key));
    return names;
}

void searchSourceFolder(QRBSession& session, const std::filesystem::path& sourceURL,
                        const std::set<std::string>& excludedNames, const ConversionCancellationToken* cancellation) {
    MediaAvailability media;
    searchSourceFolder(session, sourceURL, excludedNames, media, cancellation);
}

void searchSourceFolder(QRBSession& session, const std::filesystem::path& sourceURL,
                        const std::set<std::string>& excludedNames, MediaAvailability& media,
                        const ConversionCancellationToken* cancellation) {
    const std::vector<QRBPoolFile>& files = session.poolFiles;
    // The missing pool files with an identity and a name to look for.
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (hasIdentity(files[i]) && !files[i].path.empty() && !media.isReadable(files[i].path))
            missing.push_back(i);
    }
    if (missing.empty())
        return;
    // Their lower-cased file names, made when first needed.
    std::vector<std::optional<std::string>> names(files.size());
    const auto nameOf = [&](std::size_t i) -> const std::string& {
        if (!names[i])
            names[i] = lowercasedLastComponent(files[i].path);
        return *names[i];
    };

    // The entries below the folder: while they are no more than the missing
    // files they are kept as they are met, and only the names that can be
    // theirs are made afterwards (a large project beside few files makes none);
    // past that every name is made and tests each entry as it is met.
    struct Met {
        std::string name;
        std::filesystem::directory_entry entry;
    };
    std::vector<Met> met;
    std::unordered_set<std::string_view> wanted;
    bool wantedMade = false;
    FolderIndex index;
    const auto addIfWanted = [&](std::string name, const std::filesystem::directory_entry& entry) {
        if (wanted.contains(name))
            addToIndex(index, std::move(name), entry);
    };
    walkFolder(sourceURL.parent_path(), cancellation, [&](std::string name, const std::filesystem::directory_entry& entry) {
        if (!wantedMade && met.size() < missing.size()) {
            met.push_back({std::move(name), entry});
            return;
        }
        if (!wantedMade) {
            for (const std::size_t i : missing)
                wanted.insert(nameOf(i));
            wantedMade = true;
            for (Met& earlier : met)
                addIfWanted(std::move(earlier.name), earlier.entry);
            met.clear();
        }
        addIfWanted(std::move(name), entry);
    });
    if (!wantedMade) {
        std::unordered_set<std::string_view> metNames;
        std::unordered_set<std::size_t> metLengths;
        for (const Met& entry : met) {
            metNames.insert(entry.name);
            metLengths.insert(entry.name.size());
        }
        for (const std::size_t i : missing) {
            // An ASCII name keeps its length when lower-cased: one of a length no entry has is none of theirs.
            std::string made;
            const std::string_view component = PortableFilePath::lastComponent(files[i].path, made);
            if (made.empty() && !metLengths.contains(component.size()))
                continue;
            if (metNames.contains(nameOf(i)))
                wanted.insert(nameOf(i));
        }
        for (Met& entry : met)
            addIfWanted(std::move(entry.name), entry.entry);
    }
    // No wanted name below the folder: nothing can be found.
    if (index.empty())
        return;

    std::vector<std::pair<QRBMediaIdentity, std::string>> found;
    for (const std::size_t i : missing) {
        // A file whose name was not made has none of the names below the folder.
        if (!names[i])
            continue;
        const QRBMediaIdentity identity = *QRBMediaIdentity::make(*files[i].id);
        if (session.mediaPathOverrides.contains(identity))
            continue;
        const std::string& name = *names[i];
        if (excludedNames.contains(name))
            continue;
        const auto match = index.find(name);
        // Two files of one name anywhere below the folder are never guessed between.
        if (match != index.end() && match->second.size() == 1)
            found.emplace_back(identity, match->second.front().string());
    }
    for (auto& [identity, path] : found)
        session.setMediaPathOverride(identity, std::move(path));
}

}  // namespace ProductionQRBSourceOrchestrator
