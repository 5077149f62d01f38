/*
 * Appends the newline to a copy of the line first, so one locked write carries both.
 */
#include "VantrelRPPWrite/detail/RPPWriterOutput.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace RPPWriterDetail {

void printLine(std::string_view line) {
    static std::mutex lock;
    std::string text(line);
    text += '\n';
    const std::lock_guard guard(lock);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace RPPWriterDetail
