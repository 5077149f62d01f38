#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <string>

// A plug-in table or record that cannot be used: the message names the table or
// record and the byte offset or JSON path at fault.
struct PTXPluginError : VantrelError {
    using VantrelError::VantrelError;
};
