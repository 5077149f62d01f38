#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstdint>
#include <optional>
#include <string>

// The Pro Tools writer's one failure type. Its message is the whole user-facing
// text; its code names the writer area that refused, so a caller that must tell
// one refusal from another tests the code instead of catching a type; its kind
// names the form of the message within the area; its offset is where in the
// bytes being built the fault lies, when one is known.
//
// The general writer's kinds (code `build`):
//   emptyValue        "<name> must not be empty"
//   message           the text itself
//   blockNotFound     "Block 0x%04X not found" (four upper-case digits)
//   templateNotFound  "Template not found: <id>"
//   siteNotFound      "Template '<id>': <site> not found at byte <offset>: <detail>"
//                     (a site or offset that a check of a template cannot find)
// The other areas build their failures through their own factories
// (PTXExpandFailure, PTXSessionBuilderFailure, PTXVideoFailure, ...), which keep
// each area's wording.
struct BuildFailure : VantrelError {
    enum class Code {
        build,            // the general writer (tempo and meter maps, payloads, mixer, templates)
        expand,           // a template site, block or entry that is not as the writer expects
        layout,           // a template whose declared shape changed, or a plan row that is missing
        pool,             // a WAV file the pool's metadata injection refuses or cannot rewrite
        sessionBuilder,   // the session builder's own refusals
        sessionSettings,  // a session-settings template whose layout is not one the builder knows
        video,            // the video writer's refusals
        midi,             // a MIDI value the session's fields cannot hold
        midiWindow,       // a MIDI source window that cannot be moved to start at tick 0
        time,             // a position the tempo map cannot convert to ticks
        plugin,           // a plug-in table or record that cannot be used
        registryAudit,    // a session registry that does not parse
        fade,             // the session's empty fade owner is not where the site plan says
        preflight,        // the preflight found errors: nothing may be written
        target,           // the target cannot be written by this build, or its media cannot be placed
    };
    enum class Kind {
        message,
        emptyValue,
        blockNotFound,
        templateNotFound,
        siteNotFound,
        // template expansion
        invalidTemplate,
        requiredBlock,
        missingTemplate,
        missingEntry,
        missingFooter,
        // session builder
        unsupportedTrackTypes,
        frameLimit,
        emptyTemplateMissing,
        invalidSetting,
        unknownSessionProfile,
        // video
        registry,
        missingBlock,
        badTemplate,
        valueOutOfRange,
        repeatedKey,
        // MIDI windows
        negativeWindowWithLooping,
        outOfRange,
        // session settings
        unexpectedSettingsLayout,
        // fades
        settingsContainerNotFound,
        // the layout plan
        missingTrackRow,
        midiLanesWithoutContainer,
        laneContainerOutOfRange,
        unexpectedLayout,
        identityMismatch,
        laneIndexOutOfRange,
        rangeMarkerWithoutEnd,
    };
    BuildFailure(Code code, Kind kind, std::string text, std::optional<std::uint64_t> offset = std::nullopt)
        : VantrelError(std::move(text)), code(code), kind(kind), offset(offset) {}
    BuildFailure(Kind kind, std::string text, std::optional<std::uint64_t> offset = std::nullopt)
        : BuildFailure(Code::build, kind, std::move(text), offset) {}
    Code code;
    Kind kind;
    std::optional<std::uint64_t> offset;  // where in the bytes being built the fault lies, when one is known

    // An area's failure whose message is its text unchanged.
    static BuildFailure of(Code code, std::string text, std::optional<std::uint64_t> offset = std::nullopt) {
        return {code, Kind::message, std::move(text), offset};
    }
    static BuildFailure emptyValue(const std::string& name);
    static BuildFailure message(const std::string& text);
    static BuildFailure blockNotFound(std::uint16_t contentType);
    static BuildFailure templateNotFound(const std::string& id);
    // The byte writer's thrower: a field that does not lie inside the bytes is a
    // message case carrying the field's position.
    [[noreturn]] static void fromSink(std::string message, std::uint64_t offset);
    static BuildFailure siteNotFound(const std::string& templateId, const std::string& site, std::int64_t offset,
                                     const std::string& detail);
};
