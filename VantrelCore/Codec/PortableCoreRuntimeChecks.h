#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A self-check of the core's portable behaviour that any build can run: a QRB
// document round trip reaches a fixed point, media paths normalise to their
// expected identities, and a known raw-DEFLATE vector inflates to its text.
// Nothing in the normal conversion flow runs it.
namespace PortableCoreRuntimeChecks {

// What a successful run shows.
struct Evidence {
    std::int64_t checksPassed = 0;        // always 3
    std::int64_t documentByteCount = 0;   // size of documentBytes
    std::vector<std::byte> documentBytes; // the canonical document of the round-trip check
    std::int64_t inflatedByteCount = 0;   // size of the inflation check's expected text
};

// The check that failed.
struct RuntimeCheckError : VantrelError {
    enum class Code { fixedPointMismatch, pathIdentityMismatch, inflateVectorMismatch };
    explicit RuntimeCheckError(Code code);
    Code code;
    friend bool operator==(const RuntimeCheckError& a, const RuntimeCheckError& b) { return a.code == b.code; }
};

// Runs the three checks in order and returns their evidence. Throws
// RuntimeCheckError for the first check that fails; an error of the QRB
// serialization itself (validation, a non-finite number, no fixed point inside
// the encoder) passes through unchanged.
Evidence run();

}  // namespace PortableCoreRuntimeChecks
