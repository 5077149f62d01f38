#pragma once

#include <string_view>

namespace RPPWriterDetail {

// Writes one human-readable line (progress, "WARNING: [...]") to standard
// error; standard output carries the engine protocol only. Safe to call from
// the media workers: whole lines are written under one lock.
void printLine(std::string_view line);

}  // namespace RPPWriterDetail
