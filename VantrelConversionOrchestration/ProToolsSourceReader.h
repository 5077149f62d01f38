#pragma once

#include "VantrelConversionOrchestration/ConversionServices.h"

// The Pro Tools session reader and import adapter as one source reader: the
// session's findings become the job's source report.
class ProToolsSourceReader : public SourceReader {
public:
    // Returns the session with the import's findings. Throws the reader's and the
    // import's errors, and ConversionCancellationError between the phases.
    SourceReadResult read(const SourceReadRequest& request) const override;
};
