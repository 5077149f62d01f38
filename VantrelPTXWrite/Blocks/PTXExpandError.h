#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstdint>
#include <cstdio>
#include <string>

// The template-expansion error of the Pro Tools writers: a template site, block
// or entry that is not as the writer expects.
struct PTXExpandError : VantrelError {
    enum class Code { invalidTemplate, requiredBlock, missingTemplate, missingEntry, missingFooter };
    PTXExpandError(Code code, std::string message) : VantrelError(std::move(message)), code(code) {}
    // The byte sink's refusals arrive as plain messages: an invalid template.
    explicit PTXExpandError(std::string message) : PTXExpandError(Code::invalidTemplate, "Invalid template: " + message) {}
    Code code;

    static PTXExpandError invalidTemplate(const std::string& text) { return PTXExpandError(text); }
    static PTXExpandError requiredBlock(std::uint16_t contentType) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", contentType);
        return {Code::requiredBlock, std::string("Required block 0x") + hex + " not found"};
    }
    static PTXExpandError missingTemplate(const std::string& id) { return {Code::missingTemplate, "Missing template: " + id}; }
    static PTXExpandError missingEntry(const std::string& text) { return {Code::missingEntry, "Missing entry: " + text}; }
    static PTXExpandError missingFooter(const std::string& text) { return {Code::missingFooter, "Missing footer in " + text}; }
};
