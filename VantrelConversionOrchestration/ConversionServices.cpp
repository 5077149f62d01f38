#include "VantrelConversionOrchestration/ConversionServices.h"

SubsystemUnavailableError::SubsystemUnavailableError(std::string_view service)
    : VantrelError("This engine build cannot do that yet: the " + std::string(service) + " is not available.") {}
