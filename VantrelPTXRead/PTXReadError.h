#pragma once

#include "VantrelCore/Platform/VantrelError.h"

// A corrupt Pro Tools session: the first fault the reader records, thrown by the import.
struct PTXReadError : VantrelError {
    using VantrelError::VantrelError;
};

// A Pro Tools position conversion whose result is not finite or does not fit 64 bits.
struct PTXPositionConversionError : VantrelError {
    using VantrelError::VantrelError;
};
