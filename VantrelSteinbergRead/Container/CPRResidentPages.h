#pragma once

#include "VantrelCore/Platform/PlatformFileBytes.h"

#include <cstdint>

// The part of a mapped file that a walk over its objects has read since the file's
// resident pages were last let go of, for a read of a job's own just-written project.
// A byte read of such a file brings in the whole block of the page cache that holds it
// (2 MiB on the file systems measured), so a walk that reads a few bytes of each of many
// objects spread over the file holds nearly all of it however little it reads: the pages
// go each time what was read since spreads over more than `span` bytes, counted by where
// the walk read, not by how much. A page read again comes back from the file. Bytes held
// in memory ignore it.
class CPRResidentPages {
public:
    static constexpr std::int64_t kDefaultSpan = std::int64_t{8} << 20;

    explicit CPRResidentPages(const PlatformFileBytes& data, std::int64_t span = kDefaultSpan) noexcept
        : data_(data), span_(span) {}
    // What the walk read since the pages last went goes with it: the next walk starts
    // where this one started, and would hold both.
    ~CPRResidentPages() { if (reading_) release(); }
    CPRResidentPages(const CPRResidentPages&) = delete;
    CPRResidentPages& operator=(const CPRResidentPages&) = delete;

    // The walk is about to read [from, to): the pages go first when that and what was read
    // since they last went lie further apart than the span. Never fails.
    void reading(std::int64_t from, std::int64_t to) noexcept;
    // The pages go now, and the part read starts again. Never fails.
    void release() noexcept;
    // How many times the pages went, for the tests of a walk.
    std::int64_t releases() const noexcept { return releases_; }

private:
    const PlatformFileBytes& data_;
    std::int64_t span_ = kDefaultSpan;
    std::int64_t low_ = 0;
    std::int64_t high_ = 0;
    bool reading_ = false;
    std::int64_t releases_ = 0;
};
