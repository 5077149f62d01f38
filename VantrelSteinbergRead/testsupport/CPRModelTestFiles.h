#pragma once

#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include <cstdint>
#include <algorithm>
#include <map>
#include <string>
#include <string_view>

// Hand-made object bodies for the project model's readers: a writer whose classes are
// declared inline on first use and referred to afterwards, turned into a parsed file
// (archive base 0) that knows those declarations.
class CPRModelTestFile {
public:
    explicit CPRModelTestFile(int width = 4) : w(width) {}

    CPRFixtureWriter w;

    // Opens an object of `className` (declared inline the first time, referred to after);
    // returns the size field's offset, for `close`. The body starts one width later.
    std::int64_t open(std::string_view className);
    void close(std::int64_t sizeAt) { w.closeSize(sizeAt); }
    std::int64_t bodyOf(std::int64_t sizeAt) const { return sizeAt + w.width(); }

    CPRParsedFile parsed() const;

private:
    std::map<std::string, std::int64_t> declarations_;
};
