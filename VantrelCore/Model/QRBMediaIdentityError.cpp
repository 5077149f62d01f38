/*
 * Composes the error text from a target name and its conflicts.
 */
#include "VantrelCore/Model/QRBMediaIdentityError.h"

// The base is built before the members, so message() reads both parameters before they are moved
// from.
QRBMediaIdentityError::QRBMediaIdentityError(std::string targetName, std::vector<std::string> conflicts)
    : VantrelError(message(targetName, conflicts)), targetName(std::move(targetName)), conflicts(std::move(conflicts)) {}

std::string QRBMediaIdentityError::message(const std::string& targetName, const std::vector<std::string>& conflicts) {
    std::string text = "Media source identity is ambiguous for " + targetName + "; no output was written.\n";
    for (std::size_t i = 0; i < conflicts.size(); ++i) {
        // The last conflict gets no line feed after it.
        if (i > 0) text += '\n';
        text += conflicts[i];
    }
    return text;
}
