#include "VantrelMediaCore/MediaAvailability.h"

#include "VantrelMediaCore/AudioFileProbe.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int openForReading(const char* path) {
    int fd;
    do {
        // O_NONBLOCK: asking about a named pipe must not wait for a writer.
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The lookup of a path failed at one of its components: nothing is there, and
// nothing below it either.
bool nameIsAbsent(int error) {
    return error == ENOENT || error == ENOTDIR;
}

}  // namespace

MediaAvailability::State MediaAvailability::of(std::string_view path) {
    if (path.empty())
        return {};
    // Files of a missing folder are answered by the folder's entry alone, so
    // that tens of thousands of them are not copied into the table; so are
    // files missing from a folder's listing.
    Folder* folder = folderOf(path);
    if (folder != nullptr && folder->absent)
        return {};
    if (const auto known = byPath.find(path); known != byPath.end())
        return known->second.state;
    if (folder != nullptr && isUnlisted(*folder, path))
        return {};
    std::string key(path);
    const State state = look(key);
    byPath.emplace(std::move(key), Entry(state));
    return state;
}

std::optional<AudioFileInfo> MediaAvailability::audioInfo(std::string_view path) {
    if (path.empty())
        return std::nullopt;
    // What the folder or an earlier look tells settles a file that is not there
    // without opening it.
    Folder* folder = folderOf(path);
    if (folder != nullptr && folder->absent)
        return std::nullopt;
    auto known = byPath.find(path);
    if (known != byPath.end()) {
        const Entry& entry = known->second;
        if (entry.probed || !entry.state.readable)
            return entry.facts ? std::optional<AudioFileInfo>(entry.facts->info(path)) : std::nullopt;
    } else if (folder != nullptr && isUnlisted(*folder, path)) {
        return std::nullopt;
    }
    std::string key(path);
    std::optional<AudioFileInfo> info;
    try {
        ++lookups;
        info = AudioFileProbe::readHeaderOfPath(key);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // Not there, not readable, or not a file the probe reads: the file's
        // state is looked at as for any other path.
    }
    if (known == byPath.end()) {
        // A file the probe read is there and readable; any other is looked at as
        // `of` looks at a path.
        const State state = info ? State{.exists = true, .readable = true} : look(key);
        known = byPath.emplace(std::move(key), Entry(state)).first;
    }
    Entry& entry = known->second;
    entry.probed = true;
    if (!entry.state.readable)
        return std::nullopt;
    if (info)
        entry.facts = std::make_unique<KeptFacts>(KeptFacts::of(AudioFileInfo(*info), path));
    return info;
}

void MediaAvailability::forgetAudioInfo() {
    for (auto& [path, entry] : byPath) {
        entry.probed = false;
        entry.facts.reset();
    }
}

namespace {

std::string_view lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

MediaAvailability::KeptFacts::KeptFacts(const KeptFacts& other)
    : frameCount(other.frameCount), sampleRate(other.sampleRate), channels(other.channels), bitDepth(other.bitDepth),
      formatTag(other.formatTag), timeReference(other.timeReference), channelMask(other.channelMask),
      hasFormatTag(other.hasFormatTag), hasTimeReference(other.hasTimeReference), hasChannelMask(other.hasChannelMask),
      rare(other.rare ? std::make_unique<Rare>(*other.rare) : nullptr) {}

MediaAvailability::KeptFacts MediaAvailability::KeptFacts::of(AudioFileInfo&& info, std::string_view path) {
    KeptFacts kept;
    kept.frameCount = info.frameCount;
    kept.sampleRate = info.sampleRate;
    kept.channels = info.channels;
    kept.bitDepth = info.bitDepth;
    kept.formatTag = info.formatTag.value_or(0);
    kept.timeReference = info.timeReference.value_or(0);
    kept.channelMask = info.channelMask.value_or(0);
    kept.hasFormatTag = info.formatTag.has_value();
    kept.hasTimeReference = info.timeReference.has_value();
    kept.hasChannelMask = info.channelMask.has_value();
    const bool ownName = info.fileName != lastComponent(path);
    if (info.bextData || info.umid || info.extraMetadata || info.bextExtraData || ownName) {
        kept.rare = std::make_unique<Rare>(Rare{.bextData = std::move(info.bextData),
                                                .umid = std::move(info.umid),
                                                .extraMetadata = std::move(info.extraMetadata),
                                                .bextExtraData = std::move(info.bextExtraData),
                                                .fileName = ownName ? std::optional(std::move(info.fileName))
                                                                    : std::nullopt});
    }
    return kept;
}

AudioFileInfo MediaAvailability::KeptFacts::info(std::string_view path) const {
    AudioFileInfo info;
    info.fileName = rare && rare->fileName ? *rare->fileName : std::string(lastComponent(path));
    info.frameCount = frameCount;
    info.sampleRate = sampleRate;
    info.channels = channels;
    info.bitDepth = bitDepth;
    if (rare) {
        info.bextData = rare->bextData;
        info.umid = rare->umid;
        info.extraMetadata = rare->extraMetadata;
        info.bextExtraData = rare->bextExtraData;
    }
    if (hasFormatTag)
        info.formatTag = formatTag;
    if (hasChannelMask)
        info.channelMask = channelMask;
    if (hasTimeReference)
        info.timeReference = timeReference;
    return info;
}

// One open answers both questions for a file that is there or plainly absent;
// only a refused open (permissions, a socket) needs a second look to tell
// whether something is there.
MediaAvailability::State MediaAvailability::look(const std::string& path) {
    ++lookups;
    const int fd = openForReading(path.c_str());
    if (fd >= 0) {
        struct stat status;
        const bool statusRead = ::fstat(fd, &status) == 0;
        ::close(fd);
        return {.exists = true, .readable = statusRead && !S_ISDIR(status.st_mode)};
    }
    if (nameIsAbsent(errno))
        return {};
    struct stat status;
    ++lookups;
    return {.exists = ::stat(path.c_str(), &status) == 0, .readable = false};
}

// The folder part is everything before the last separator; a file right below
// the root or without a folder part is asked about on its own.
MediaAvailability::Folder* MediaAvailability::folderOf(std::string_view path) {
    const std::size_t separator = path.rfind('/');
    if (separator == std::string_view::npos || separator == 0)
        return nullptr;
    const std::string_view folder = path.substr(0, separator);
    if (const auto known = folders.find(folder); known != folders.end())
        return &known->second;
    std::string key(folder);
    struct stat status;
    ++lookups;
    Folder state;
    if (::stat(key.c_str(), &status) == 0)
        state.absent = !S_ISDIR(status.st_mode);  // a file in place of the folder: nothing can lie below it
    else
        state.absent = nameIsAbsent(errno);  // any other failure leaves the files to be asked about one by one
    return &folders.emplace(std::move(key), std::move(state)).first->second;
}

namespace {

// Files looked up one by one in a folder before it is listed: a project that
// takes a few files from a large library folder does not list the library.
constexpr int kFilesBeforeListing = 8;

std::string foldedASCII(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

}  // namespace

// True when the folder's listing shows that nothing of the path's name is in it.
// The listing is compared with ASCII letters folded, so that a folder on a file
// system that ignores case still opens the file; a name with other characters
// (which such a file system may fold or normalize) is always opened.
bool MediaAvailability::isUnlisted(Folder& folder, std::string_view path) {
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const bool plainName = !name.empty() && name != "." && name != ".." &&
                           std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!plainName || folder.listing == Folder::Listing::refused)
        return false;
    if (folder.listing == Folder::Listing::notYet) {
        if (++folder.filesLookedUp <= kFilesBeforeListing)
            return false;
        DIR* listing = ::opendir(std::string(path.substr(0, path.rfind('/'))).c_str());
        ++lookups;
        if (listing == nullptr) {
            folder.listing = Folder::Listing::refused;  // the files are opened one by one
            return false;
        }
        errno = 0;
        while (const dirent* entry = ::readdir(listing))
            folder.names.insert(foldedASCII(entry->d_name));
        const bool whole = errno == 0;  // a listing cut short by an error cannot tell what is missing
        ::closedir(listing);
        folder.listing = whole ? Folder::Listing::listed : Folder::Listing::refused;
        if (!whole) {
            folder.names.clear();
            return false;
        }
    }
    return !folder.names.contains(foldedASCII(name));
}
