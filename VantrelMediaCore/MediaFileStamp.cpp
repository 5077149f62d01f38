/*
 * Builds stamps from a path or from a status already read, through one conversion, so that stamps
 * taken either way compare equal for an unchanged file.
 */
#include "VantrelMediaCore/MediaFileStamp.h"

#include <sys/stat.h>

std::optional<MediaFileStamp> mediaFileStamp(const std::filesystem::path& file) {
    struct stat info {};
    // stat follows symbolic links, so a link gets its target's stamp.
    if (::stat(file.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return mediaFileStampOf(info);
}

MediaFileStamp mediaFileStampOf(const struct stat& status) {
    return MediaFileStamp{.size = static_cast<std::uint64_t>(status.st_size),
                          .modifiedSeconds = status.st_mtim.tv_sec,
                          .modifiedNanoseconds = status.st_mtim.tv_nsec,
                          .device = static_cast<std::uint64_t>(status.st_dev),
                          .inode = static_cast<std::uint64_t>(status.st_ino)};
}
