#pragma once

#include "VantrelCore/Model/ConversionOptions.h"
#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Model/QRBTargetDiagnostic.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelMediaProcessing/StandaloneMediaPipeline.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The Pro Tools target: a document prepared and projected onto the writer's
// input (preparation writes nothing and reports everything the target changes,
// drops or refuses), then written: the blocking findings and the donor templates
// are checked before anything is touched, the media placed, the session
// assembled, scrambled and written durably. A failure after media were placed
// removes what this job created; nothing else is ever removed.

// The conversion report: findings in the order made.
using PTXConversionReport = std::vector<RPPAudioPipeline::Finding>;

// Appends a target finding as a report entry of its severity (no position).
void appendTargetDiagnostic(const QRBTargetDiagnostic& diagnostic, PTXConversionReport& report);

enum class PTXSourceDialect { rpp, standard };

struct PTXTargetPreparationRequest {
    QRBSession session;  // the document, unless `document` is given
    PTXConversionReport report;  // the source load's findings
    TrackDataOptions trackData;
    std::map<std::string, std::string> pathOverrides;
    PTXSourceDialect sourceDialect = PTXSourceDialect::standard;
    const TemplatePack* templates = nullptr;  // none: the process's pack (LX_PTX_TEMPLATE_PACK)
    // A document the caller keeps, prepared in place of `session`: it is copied
    // only once it is known not to be refused by its files alone, so that the
    // refusal of a document of 100,000 files costs no copy of it.
    const QRBSession* document = nullptr;
};

struct PTXTargetPreparationResult {
    QRBSession session;  // after the alternatives and media-name projections
    PTXSessionSpec spec;  // without its pool files, which the write adds once the media are in place
    std::vector<QRBPoolFile> poolFiles;  // the projection's, relinked by file name for a REAPER source
    PTXConversionReport report;  // the request's, then every finding of the preparation
    std::vector<QRBTargetDiagnostic> findings;  // every target finding (errors included), in report order
};

namespace PTXTargetPreparationService {

// Projects the document and gathers the findings: document notes, what the
// projection could not carry, the preflight of the session description and the donor
// templates; errors among them are reported, not thrown (the write refuses them).
// A document of more audio files than a session holds gets that one refusal,
// before anything is projected (the session description stays empty). The
// request's document becomes the result's: a caller that has no further use for
// it moves it in, and the document is not copied; one that keeps it lends it
// (`document`), and it is copied unless refused.
PTXTargetPreparationResult prepare(PTXTargetPreparationRequest request);

}  // namespace PTXTargetPreparationService

// What the session builder returns: the session bytes and the scrambling key,
// which must be the key byte the bytes' header holds (the write refuses another).
struct PTXAssembledSession {
    std::vector<std::byte> bytes;
    std::uint8_t key = 0;
    std::vector<std::string> notes;  // what the build changed or could not carry
};

// The session builder the target writes with.
class PTXSessionAssembler {
public:
    virtual ~PTXSessionAssembler() = default;
    // Assembles the session of the session description. `createdFiles` (absolute) are the files
    // this job created in the target's folders: the only ones the build may modify
    // (production metadata). The description is the build's to change. Throws the builder's errors.
    virtual PTXAssembledSession build(PTXSessionSpec spec, const std::filesystem::path& sessionFolder,
                                      const std::filesystem::path& sessionFile,
                                      const std::set<std::filesystem::path>& createdFiles) const = 0;
};

struct PTXTargetMaterializationRequest {
    // The session description; its pool files are replaced by the writer's records
    // of `poolFiles` once the media pipeline has placed and probed them.
    PTXSessionSpec spec;
    std::vector<QRBPoolFile> poolFiles;
    std::filesystem::path outputURL;
    bool copyMedia = false;
    bool copyVideo = false;
    std::string audioFolderName = "Audio Files";
    std::string videoFolderName = "Video Files";
    PTXConversionReport report;                 // the preparation's
    std::vector<QRBTargetDiagnostic> findings;  // the preparation's findings; errors block the write
    // Takes the progress lines, one at a time without a line feed; none: no progress lines.
    std::function<void(std::string_view line)> progress;
    // When given, the session description about to be built goes to `progress` too.
    std::optional<std::string> dumpLabel;
    const PTXSessionAssembler* assembler = nullptr;  // none: this build has no session builder
    const TemplatePack* templates = nullptr;          // none: the process's pack (LX_PTX_TEMPLATE_PACK)
};

struct PTXMediaAlreadyInFolder {
    std::vector<std::string> names;
};

struct PTXWritten {
    std::int64_t byteCount = 0;
    std::string summary;  // "<tracks> tracks, <files> files, <rate> Hz"
};

struct PTXMaterializationResult {
    std::variant<PTXMediaAlreadyInFolder, PTXWritten> outcome;
    PTXConversionReport report;
    // The media files a written session keeps beside it (copied, converted,
    // merged, resampled, video placed), in the order written.
    std::vector<std::filesystem::path> writtenMedia{};
};

namespace PTXTargetService {

// Writes the session. Throws BuildFailure (preflight, every finding) when a
// finding is an error or a donor template is missing, and BuildFailure (target) when
// there is no session builder, both before anything is touched; passes on the
// errors of the build and of the durable write, and throws BuildFailure (target) for a
// built session whose key is not the one its header holds, after removing the
// media this job placed.
PTXMaterializationResult materialize(PTXTargetMaterializationRequest request);

}  // namespace PTXTargetService
