/*
 * Turns each PTXToQRBError code into its fixed English message, which the constructor hands to the
 * VantrelError base while the code itself stays readable on the error.
 */
#include "VantrelPTXReadAdapter/PTXToQRBError.h"

namespace {

const char* messageOf(PTXToQRBError::Code code) {
    switch (code) {
        case PTXToQRBError::Code::oldestAudioPool:
            return "PTX generation-0x0002 audio pool has an unsupported or inconsistent layout";
        case PTXToQRBError::Code::oldestAudioRegions:
            return "PTX generation-0x0002 audio regions have an unsupported or inconsistent layout";
        case PTXToQRBError::Code::legacy04AudioPool:
            return "PTX generation-0x0004 audio pool has an unsupported or inconsistent layout";
        case PTXToQRBError::Code::legacy04AudioRegions:
            return "PTX generation-0x0004 audio regions have an unsupported or inconsistent layout";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // about a case left out.
    return "PTX import failed";
}

}  // namespace

PTXToQRBError::PTXToQRBError(Code code) : VantrelError(messageOf(code)), code(code) {}
