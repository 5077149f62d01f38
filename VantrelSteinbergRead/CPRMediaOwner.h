#pragma once

#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Video objects of a project name their class either by declaring it inline or by a
// reference back to an earlier declaration, which may sit in an audio clip, a notepad
// or the tempo track. Every media decoder reads its objects through one context that
// collects those declarations in file order.
struct CPRMediaOwnerContext {
    std::map<std::int64_t, CPRClassDecl> declarations;  // by the offset of the declaration marker
    // For every "PVideoClip" declared inline so far: the descriptor family (1 to 4) its
    // declaration resolved to, by declaration offset. A later descriptor that refers to
    // the declaration is read with the same expectations.
    std::map<std::int64_t, std::int64_t> descriptorFamilies;
    // Set for projects read from disk: a video file's identity must then equal its
    // filename anchor. The writer's check of its own output clears it.
    bool strict = false;
};

// Where one owner read by readMediaOwner lies.
struct CPRMediaOwnerFrame {
    std::int64_t ownerStart = 0;         // first base-class declaration, class declaration or reference
    std::int64_t sizeOffset = 0;
    std::int64_t bodyStart = 0;          // sizeOffset + size width
    std::int64_t bodyEnd = 0;            // bodyStart + owner size
    std::int64_t declarationOffset = 0;  // the owner's own class declaration; 0 for a reference
    bool byReference = false;
    friend bool operator==(const CPRMediaOwnerFrame&, const CPRMediaOwnerFrame&) = default;
};

// One base class an owner must declare inline before its own class.
struct CPRMediaBaseClass {
    std::string_view name;
    std::uint16_t revision = 0;
};

// One video file descriptor ("PVideoClip" owner).
struct CPRMediaItemAuthority {
    std::int64_t ownerStart = 0;
    std::int64_t sizeOffset = 0;
    std::int64_t bodyStart = 0;
    std::int64_t bodyEnd = 0;
    std::int64_t family = 0;                      // descriptor family 1 to 4
    std::array<std::int64_t, 2> identity{};       // the "VideoFile" body start, then the filename anchor
    std::array<std::string, 4> texts;             // clip name, file name, file extension, directory
    friend bool operator==(const CPRMediaItemAuthority&, const CPRMediaItemAuthority&) = default;

    // The file's path: directory followed by file name.
    std::string path() const { return texts[3] + texts[1]; }
};

// One "MVideoEvent".
struct CPRMediaEventAuthority {
    std::int64_t bodyStart = 0;
    std::int64_t bodyEnd = 0;
    std::array<double, 3> times{};  // timeline start, duration, source-in; seconds
    std::optional<std::int64_t> runtimeID;
    std::optional<CPRMediaItemAuthority> descriptor;  // absent for a compact event
    friend bool operator==(const CPRMediaEventAuthority&, const CPRMediaEventAuthority&) = default;
};

// A video track, or one Track Version of it.
struct CPRMediaMemberAuthority {
    std::int64_t start = 0;  // the track body (the version body for a version)
    std::int64_t end = 0;
    std::vector<CPRMediaEventAuthority> events;    // file order
    std::vector<CPRMediaMemberAuthority> members;  // a track's versions that have events; empty for a version
    friend bool operator==(const CPRMediaMemberAuthority&, const CPRMediaMemberAuthority&) = default;
};

struct CPRMediaString {
    std::string text;
    std::int64_t end = 0;  // just after the string
};

namespace CPRMediaOwners {

// The string at `offset` (u32 length, UTF-8 text without 00, 00 EF BB BF) that must end
// by `end`. Throws CPRError.
CPRMediaString readMediaString(std::span<const std::byte> bytes, std::int64_t offset, std::int64_t end);

// The owner of `className` at `offset` inside [.., end): the base classes of `chain`
// declared inline, then the class declared inline (revision in `revisions`) or, without a
// chain, a reference to a declaration of that class known to the context. Registers the
// declarations it reads in the context. Throws CPRError.
CPRMediaOwnerFrame readMediaOwner(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                  CPRMediaOwnerContext& context, std::int64_t offset, std::int64_t end,
                                  std::string_view className, std::initializer_list<std::uint16_t> revisions,
                                  std::initializer_list<CPRMediaBaseClass> chain = {});

}  // namespace CPRMediaOwners
