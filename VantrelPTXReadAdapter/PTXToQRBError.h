#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <string>

// The Pro Tools import's own failures: a session whose audio pool or regions of
// an older generation cannot be read has nothing trustworthy to convert.
struct PTXToQRBError : VantrelError {
    enum class Code {
        oldestAudioPool = 37,     // "PTX generation-0x0002 audio pool has an unsupported or inconsistent layout"
        oldestAudioRegions = 38,  // "PTX generation-0x0002 audio regions have an unsupported or inconsistent layout"
        legacy04AudioPool = 39,   // "PTX generation-0x0004 audio pool has an unsupported or inconsistent layout"
        legacy04AudioRegions = 40,  // "PTX generation-0x0004 audio regions have an unsupported or inconsistent layout"
    };
    explicit PTXToQRBError(Code code);
    static constexpr const char* kDomain = "PTXToQRB";
    Code code;
};
