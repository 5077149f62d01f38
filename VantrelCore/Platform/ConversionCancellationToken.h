#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <mutex>

// Ends a job whose token was cancelled; the job reports it as a cancelled result.
struct ConversionCancellationError : VantrelError {
    ConversionCancellationError() : VantrelError("The conversion job was cancelled.") {}
    friend bool operator==(const ConversionCancellationError&, const ConversionCancellationError&) { return true; }
};

// The cancellation flag of one conversion job, shared (through std::shared_ptr)
// by the job and the session that may cancel it. The host's "cancel" request sets
// it from another thread; the job's code tests it between steps. Once set it
// stays set: a token serves one job.
class ConversionCancellationToken {
public:
    ConversionCancellationToken() = default;
    ConversionCancellationToken(const ConversionCancellationToken&) = delete;
    ConversionCancellationToken& operator=(const ConversionCancellationToken&) = delete;

    // Sets the flag; cancelling again changes nothing.
    void cancel();

    // Returns whether the flag is set.
    bool isCancelled() const;

    // Returns normally while the flag is clear; throws ConversionCancellationError once it is set.
    void throwIfCancelled() const;

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
};
