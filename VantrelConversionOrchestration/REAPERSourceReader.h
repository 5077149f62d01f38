#pragma once

#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

// The REAPER project reader and the REAPER import adapter as one source reader:
// parse (unless the request brings a parsed project), convert for the job's
// target, then refuse a project whose MIDI pools are ambiguous.
class REAPERSourceReader : public SourceReader {
public:
    explicit REAPERSourceReader(RPPImportSettings settings = {}) : settings(settings) {}

    // Returns the session with the import's findings. Throws the reader's errors,
    // RPPMIDIPoolIdentityError, and ConversionCancellationError between the steps.
    SourceReadResult read(const SourceReadRequest& request) const override;

private:
    RPPImportSettings settings;
};
