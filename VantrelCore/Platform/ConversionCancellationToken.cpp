#include "VantrelCore/Platform/ConversionCancellationToken.h"

void ConversionCancellationToken::cancel() {
    const std::lock_guard guard(lock_);
    cancelled_ = true;
}

bool ConversionCancellationToken::isCancelled() const {
    const std::lock_guard guard(lock_);
    return cancelled_;
}

void ConversionCancellationToken::throwIfCancelled() const {
    // The lock is released before throwing: no lock is held while the error travels.
    if (isCancelled())
        throw ConversionCancellationError();
}
