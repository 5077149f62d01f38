#pragma once

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelSteinbergTarget/Mixer/CPROutputBuses.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Cubase/Nuendo target: "preflight" plans a target without touching the disk;
// "convert" checks the pack and what the project builder can write before any media
// work, then prepares the media, projects the document, builds the project and writes
// it durably. Each call works on its own copy of the session.

struct SteinbergPlanningRequest {
    QRBSession session{};
    std::filesystem::path outputURL{};                            // ".cpr" or ".npr", any case
    std::optional<std::filesystem::path> sourceAudioDirectory{};  // the document's audio folder
    std::filesystem::path mediaFolder{};                          // receives the target's media
    std::optional<std::filesystem::path> audioCopyDestination{};  // Copy Media
    std::optional<std::filesystem::path> videoCopyDestination{};  // Copy Media with video
    // The folder recorded relative media paths are taken from (the source's folder).
    std::optional<std::filesystem::path> documentFolder{};
    // The template pack; none: the pack LX_STEINBERG_TEMPLATE_PACK names, else the embedded default.
    std::optional<TemplatePack> pack{};
    // The session to convert when the caller keeps it unchanged through the call (`session`
    // is then not read): the media steps change a copy, and a write whose media steps
    // change nothing takes the projection of its refusal check instead of a second one.
    const QRBSession* document = nullptr;
    // Called once a write has read `document` for the last time, when it has copied it for
    // the media steps: the caller may let go of it then, so that neither the media steps nor
    // the build hold it (where they link files on disk anew, the write then projects the
    // session they make).
    std::function<void()> documentRead{};
    // Hands `document` over when a write would copy it for the media steps and then call
    // documentRead: the write takes it instead of the copy, and the caller lets go of it as
    // documentRead would have it (`document` is not read after the call).
    std::function<QRBSession()> takeDocument{};
    // The project size from which a write writes the project while the build checks it;
    // none: the builder's (tests lower it to take that way with small projects).
    std::optional<std::size_t> writeBesideCheckFromBytes{};
};
using SteinbergMaterializationRequest = SteinbergPlanningRequest;  // the same fields

enum class SteinbergCopyPlanKind { audio, video };

struct SteinbergCopyPlanSummary {
    SteinbergCopyPlanKind kind = SteinbergCopyPlanKind::audio;
    std::filesystem::path destinationFolder{};
    std::int64_t fileCount = 0;
    friend bool operator==(const SteinbergCopyPlanSummary&, const SteinbergCopyPlanSummary&) = default;
};

struct SteinbergMediaPreparationSummary {
    std::int64_t channelSplitCount = 0;
    std::int64_t mergedCount = 0;
    std::int64_t transcodedCount = 0;
    std::int64_t preparedCount = 0;
    friend bool operator==(const SteinbergMediaPreparationSummary&, const SteinbergMediaPreparationSummary&) = default;
};

struct SteinbergTargetCounts {
    std::int64_t trackCount = 0;
    std::int64_t clipCount = 0;
    friend bool operator==(const SteinbergTargetCounts&, const SteinbergTargetCounts&) = default;
};

struct SteinbergPlanningResult {
    SteinbergMediaPreparationSummary media{};
    std::filesystem::path convertedFilesFolder{};
    std::vector<std::string> warnings{};       // what the target cannot keep, change or write yet
    std::vector<std::string> refusals{};       // what stops a conversion (a template the pack lacks, a part not written)
    std::vector<std::string> mediaWarnings{};  // media availability
    std::vector<std::string> infos{};
    std::vector<SteinbergCopyPlanSummary> copyPlans{};  // audio first, then video
    friend bool operator==(const SteinbergPlanningResult&, const SteinbergPlanningResult&) = default;
};

// A warning of the answer with a code of its own, so that a caller can tell it from the
// others (the code stays as it is; the text may change).
struct SteinbergCodedWarning {
    std::string code;
    std::string message;
    friend bool operator==(const SteinbergCodedWarning&, const SteinbergCodedWarning&) = default;
};

struct SteinbergMaterializationResult {
    SteinbergTargetCounts counts{};
    SteinbergMediaPreparationSummary media{};
    std::filesystem::path convertedFilesFolder{};
    std::vector<std::string> warnings{};
    std::vector<std::string> infos{};
    std::vector<SteinbergCodedWarning> codedWarnings{};  // after `warnings`: the unconnected buses
    std::int64_t bytesWritten = 0;
    // The media files written beside the project (merged, split, converted,
    // resampled, then copied), in the order written.
    std::vector<std::filesystem::path> writtenMedia{};
    friend bool operator==(const SteinbergMaterializationResult&, const SteinbergMaterializationResult&) = default;
};

namespace SteinbergTargetService {

// "cpr" or "npr" for the output's extension (any case); else CPRError "Steinberg target
// must be .cpr or .npr".
std::string targetName(const std::filesystem::path& outputURL);

// The pack templates a build of the session's description needs that the pack lacks or
// marked unavailable, each with the reason, in the order needed.
std::vector<std::string> missingTemplates(const TemplatePack& pack, const CPRSessionSpec& spec);

// What the description holds that the project builder cannot write yet, one text per
// kind ("3 audio track(s)"); empty when the whole description can be written.
std::vector<std::string> unwritableContent(const CPRSessionSpec& spec);

// The code of the warning naming the written project's buses that reach no device port.
inline constexpr std::string_view kUnconnectedBusesCode = "unconnected-buses";

// The warning naming the input and output buses of a written project that reach no
// device port (the user assigns them in Audio Connections), for a "cpr" or "npr"
// target; none when every bus has a port.
std::optional<SteinbergCodedWarning> unconnectedBusesWarning(const CPROutputBuses::CPRUnconnectedBuses& buses,
                                                             const std::string& target);

// Writes nothing: no folder, no copy, no project file. Throws the projection's errors.
// The request is taken by value: its session becomes the one the media steps change,
// so a caller handing over a request it no longer needs spares a copy of the session;
// a request naming a `document` has it copied instead.
SteinbergPlanningResult planSteinbergTarget(SteinbergPlanningRequest request);

// Refuses, before any media work and with nothing written, a wrong extension, a pack
// that lacks a template the session needs (naming each and LX_STEINBERG_TEMPLATE_PACK)
// and a session holding what the builder cannot write yet. Throws CPRError, the
// projection's and the build's errors; an existing file at the output stays as it was.
// The request is taken by value, as for planSteinbergTarget.
SteinbergMaterializationResult materializeSteinbergTarget(SteinbergMaterializationRequest request);

}  // namespace SteinbergTargetService
