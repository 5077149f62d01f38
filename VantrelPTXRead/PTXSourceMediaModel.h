#pragma once

#include "VantrelCore/Platform/PlatformFileSystem.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Where a Pro Tools session's audio and video come from: one record per audio
// pool file, video file, video region and video playlist lane.

// A caller's test of a candidate file (the import passes a file-existence test).
using PTXFileTest = std::function<bool(const PlatformFileSystem::FileLocation&)>;

// The format a pool file's descriptor records for it.
struct PTXAudioFileFormat {
    std::int64_t sampleRate = 0;
    std::int64_t channels = 0;
    std::int64_t bitDepth = 0;  // 16, 24, 32 (float) in real sessions
    friend bool operator==(const PTXAudioFileFormat&, const PTXAudioFileFormat&) = default;
};

struct PTXAudioPoolEntry {
    std::int64_t index = 0;                   // position of the file in the pool descriptor
    std::string name;                         // file name from the pool's name table
    std::optional<std::string> absolutePath;  // rebuilt from the stored folder chain, in the saving machine's form
    // "ptx:pool:" + index as six digits + ":" + "umid:<64 hex>", "avid:<kind>:<16 hex>" or "none".
    std::string id;
    std::optional<std::string> materialKey;    // 16 lower-case hex digits, the key read from files on disk
    std::optional<std::uint32_t> lengthSamples;  // file length as stored; absent when zero or not stored
    std::optional<PTXAudioFileFormat> format;    // absent when the descriptor records none

    // The file to link: the stored absolute path when the test accepts it, else the
    // file of this name in `folder` when the test accepts that, else the absolute
    // path. Without an absolute path, the file in `folder`, untested.
    PlatformFileSystem::FileLocation resolveURL(const PlatformFileSystem::FileLocation& folder,
                                                const PTXFileTest& test) const;

    friend bool operator==(const PTXAudioPoolEntry&, const PTXAudioPoolEntry&) = default;
};

struct PTXVideoFile {
    std::string name;               // as stored, extension included
    std::int64_t frameCount = 0;    // 0 when the file's record holds none
    std::optional<std::string> path;  // absolute path from the session's folder chains
    friend bool operator==(const PTXVideoFile&, const PTXVideoFile&) = default;
};

struct PTXVideoRegion {
    std::string name;  // empty when its bytes are not UTF-8
    bool flag = false;
    std::int64_t durationFrames = 0;
    std::int64_t sourceInFrames = 0;
    std::int64_t fileIndex = 0;  // into the list of video files
    friend bool operator==(const PTXVideoRegion&, const PTXVideoRegion&) = default;
};

// Which rows of the video registry belong to which video track.
struct PTXVideoPlaylistLayout {
    struct Lane {
        std::int64_t rowIndex = 0;  // position among the playlist rows of the video registry
        std::string playlistName;
        std::string trackName;
        bool isFirst = false;  // clips on a track's first lane carry no playlist name
        friend bool operator==(const Lane&, const Lane&) = default;
    };
    std::vector<Lane> lanes;
    std::map<std::string, std::vector<std::string>> playlistsByTrack;  // tracks with two or more lanes

    // The layout with no lanes.
    static const PTXVideoPlaylistLayout& empty();

    friend bool operator==(const PTXVideoPlaylistLayout&, const PTXVideoPlaylistLayout&) = default;
};
