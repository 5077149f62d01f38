#pragma once

#include <cstdint>
#include <string>

// A layout that a reader of the session did not recognise: the family, the
// block's offset in the de-scrambled session and a complete sentence.
struct PTXDiagnostic {
    std::string family;
    std::int64_t offset = 0;
    std::string message;
    friend bool operator==(const PTXDiagnostic&, const PTXDiagnostic&) = default;
};
