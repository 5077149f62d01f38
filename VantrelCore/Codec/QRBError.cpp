/*
 * Builds errors through named factories, so the message and the separate fields come from the same
 * arguments and cannot disagree. The constructor is private, which leaves these factories as the
 * way to make one.
 */
#include "VantrelCore/Codec/QRBError.h"

#include "VantrelCore/Codec/QRBSerializationVersions.h"

namespace QRBSerialization {

QRBError QRBError::unsupportedVersion(std::int64_t version) {
    QRBError error(Code::unsupportedVersion,
                   "Unsupported .qrb version " + std::to_string(version) + " (this build reads " +
                       std::to_string(currentVersion) + "..." + std::to_string(maximumVersion) + ")");
    error.version = version;
    return error;
}

QRBError QRBError::missingField(std::string path) {
    QRBError error(Code::missingField, "Missing required .qrb field at " + path);
    // The path is moved only after the message has been composed from it; moving it earlier would
    // leave the message without a dependable path.
    error.path = std::move(path);
    return error;
}

QRBError QRBError::invalidValue(std::string path, std::string_view kind) {
    QRBError error(Code::invalidValue, "Invalid .qrb value at " + path + " (expected " + std::string(kind) + ")");
    error.path = std::move(path);
    // Assigning the view copies its characters, so the caller's text need not outlive the call.
    error.detail = kind;
    return error;
}

QRBError QRBError::ruleViolation(std::string path, std::string_view message) {
    QRBError error(Code::ruleViolation, "Invalid .qrb value at " + path + ": " + std::string(message));
    error.path = std::move(path);
    error.detail = message;
    return error;
}

QRBError QRBError::nonFiniteNumber() {
    return QRBError(Code::nonFiniteNumber, "Session contains a non-finite number the .qrb encoding can't carry");
}

}  // namespace QRBSerialization
