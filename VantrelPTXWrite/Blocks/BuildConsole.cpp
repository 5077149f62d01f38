/*
 * Passes a build's progress lines to the sink bound on the calling thread, and makes the general
 * BuildFailure values. VerboseScope swaps the sink in and out, and each named log function wraps
 * its text in a lambda that log runs only while a sink is bound. The failure factories pair a kind
 * with its finished text and return it for the caller to throw; fromSink alone throws by itself.
 */
#include "VantrelPTXWrite/Blocks/BuildConsole.h"

#include "VantrelPTXWrite/Blocks/BuildFailure.h"

#include <cstdio>

namespace {
// Each thread starts with an empty sink, so a thread started inside a VerboseScope does not
// inherit the binding.
thread_local BuildConsole::Sink tSink;
}  // namespace

namespace BuildConsole {

bool verbose() { return static_cast<bool>(tSink); }

// The old sink must be moved out before the new one is stored, which the initializer's place
// before the body ensures. Scopes therefore nest: an inner scope with an empty sink silences the
// lines until the outer sink comes back.
VerboseScope::VerboseScope(Sink sink) : previous_(std::move(tSink)) { tSink = std::move(sink); }
// Scopes must end on the thread that opened them and in reverse order, or a sink is restored to
// the wrong place.
VerboseScope::~VerboseScope() { tSink = std::move(previous_); }

void log(const std::function<std::string()>& message) {
    if (!tSink) return;
    // The text is a temporary that dies after this call, so a sink that keeps the line must copy
    // it.
    tSink(message());
}

void logPlaylistNameCollision(std::string_view name) {
    // Capturing by reference works here and below because log runs the lambda before it returns
    // and does not keep it.
    log([&] {
        return "  Playlist/track name collision: " + std::string(name) +
               " \u2014 PT requires globally unique playlist names, ignoring case";
    });
}

void logUnrecognisedTrackFormat(std::string_view trackName, std::string_view format) {
    log([&] {
        return "WARN: track '" + std::string(trackName) + "' format '" + std::string(format) +
               "' not recognised \u2014 downcasting to 7.1.2";
    });
}

void logAddTracks(std::size_t trackCount, std::size_t templateBytes) {
    log([&] {
        return "  addTracks: " + std::to_string(trackCount) + " tracks, template=" + std::to_string(templateBytes) +
               " bytes";
    });
}

void logDebugLink(std::string_view displayName, std::string_view path, bool mayModify) {
    log([&] {
        return "[DBG-LINK] " + std::string(displayName) + ": path=" + std::string(path) +
               " mayModify=" + (mayModify ? "true" : "false");
    });
}

void logAddingPoolFiles(std::size_t fileCount) {
    log([&] { return "  Adding " + std::to_string(fileCount) + " files to pool..."; });
}

void logPoolDone() {
    log([] { return std::string("  Pool done"); });
}

void logPoolFolders(std::size_t folderCount) {
    log([&] { return "  Repointing audio pool \u2192 " + std::to_string(folderCount) + " folder(s)"; });
}

void logExpandingMultichannel(std::size_t fileCount) {
    log([&] { return "  Expanding " + std::to_string(fileCount) + " multichannel files..."; });
}

void logUnifiedClips(std::size_t clips, std::size_t fades, std::size_t gains) {
    log([&] {
        return "  Unified: clips=" + std::to_string(clips) + " fades=" + std::to_string(fades) +
               " gains=" + std::to_string(gains);
    });
}

}  // namespace BuildConsole

BuildFailure BuildFailure::emptyValue(const std::string& name) { return {Kind::emptyValue, name + " must not be empty"}; }

BuildFailure BuildFailure::message(const std::string& text) { return {Kind::message, text}; }
void BuildFailure::fromSink(std::string message, std::uint64_t offset) {
    throw BuildFailure(Kind::message, std::move(message), offset);
}

BuildFailure BuildFailure::blockNotFound(std::uint16_t contentType) {
    // The text takes 22 characters and a terminator, as a 16-bit value never needs more than four
    // digits; 0x2A gives "Block 0x002A not found".
    char text[32];
    std::snprintf(text, sizeof text, "Block 0x%04X not found", contentType);
    return {Kind::blockNotFound, text};
}

BuildFailure BuildFailure::templateNotFound(const std::string& id) {
    return {Kind::templateNotFound, "Template not found: " + id};
}

// The offset goes into the text only; the failure's offset field stays empty.
BuildFailure BuildFailure::siteNotFound(const std::string& templateId, const std::string& site, std::int64_t offset,
                                        const std::string& detail) {
    return {Kind::siteNotFound,
            "Template '" + templateId + "': " + site + " not found at byte " + std::to_string(offset) + ": " + detail};
}
