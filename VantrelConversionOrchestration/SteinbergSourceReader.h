#pragma once

#include "VantrelConversionOrchestration/ConversionServices.h"

// The Cubase and Nuendo project reader and the Steinberg import adapter as one source
// reader, shared by .cpr and .npr sources.
class SteinbergSourceReader : public SourceReader {
public:
    // Returns the session with the import's findings as warnings. Throws CPRError,
    // QRBMIDISourceOriginError and ConversionCancellationError.
    SourceReadResult read(const SourceReadRequest& request) const override;
};
