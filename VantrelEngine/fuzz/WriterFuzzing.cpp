/*
 * Turns fuzz bytes into a session, either decoded as an interchange document or read as a REAPER
 * project, then sends it through the connected writer and judges what is left on disk. prepare()
 * must run first, because it names the template packs in the environment before the services are
 * connected. The scratch path and the services are shared by every input of the process, while the
 * target folder is emptied before each write. A refused input ends quietly; a broken rule aborts
 * the process.
 */
#include "VantrelEngine/fuzz/WriterFuzzing.h"

#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelEngine/testsupport/EngineTemplatePacks.h"
#include "VantrelRPPRead/RPPProjectReader.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <unistd.h>

namespace WriterFuzzing {
namespace {

namespace fs = std::filesystem;

// The process id keeps fuzzers running side by side out of each other's files. This only builds
// the path; whoever writes there creates the folders.
fs::path scratch() {
    static const fs::path folder = fs::temp_directory_path() / ("vantrel-writer-fuzz-" + std::to_string(::getpid()));
    return folder;
}

const ConversionServices& services() {
    static const ConversionServices connected = connectedConversionServices();
    return connected;
}

// Aborts instead of throwing, since an exception raised inside write() would land in its own
// handlers; libFuzzer keeps the input of an aborted run.
[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "\nwriter fuzzing: %s\n", what.c_str());
    std::abort();
}

void writeWith(const ConversionServices& s, const QRBSession& session, SessionFormat format, const fs::path& target) {
    switch (format) {
        case SessionFormat::rpp:
            (void)s.reaperWriter->materialize(
                {.document = &session, .target = target, .targetFolder = target.parent_path()});
            return;
        case SessionFormat::ptx: {
            const auto preparation = s.proToolsWriter->prepare({.document = &session});
            // Neither an exception nor a prepared target would be an outcome that is neither
            // refusal nor success, and the next line dereferences the pointer.
            if (!preparation.prepared) fault("the Pro Tools preparation gave no prepared target and no error");
            (void)preparation.prepared->materialize({.target = target, .preparationReport = preparation.report});
            return;
        }
        // Both formats go through one writer with the same request; only the extension that
        // write() gave the target differs.
        case SessionFormat::cpr:
        case SessionFormat::npr:
            (void)s.steinbergWriter->materialize(
                {.document = &session, .target = target, .mediaFolder = target.parent_path() / "Audio"});
            return;
    }
}

// What the write left in the target's folder besides the target: a temporary
// sibling of the durable write must never stay.
void expectNoTemporaryLeft(const fs::path& folder) {
    // Recursive, so the "Audio" folder beside a Cubase or Nuendo target is searched too.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".partial") fault("a temporary file stayed: " + entry.path().string());
}

}  // namespace

void prepare() {
    if (const auto missing = SharedFixtures::missingCorpusFolder()) {
        std::fprintf(stderr, "writer fuzzing: no real-file fixtures at %s; the writers' template packs are harvested "
                             "from them, so this fuzzer has nothing to do.\n", missing->string().c_str());
        std::exit(0);
    }
    const fs::path packs = scratch() / "packs";
    try {
        fs::create_directories(packs);
        const auto files = EngineTemplatePacks::harvest(packs);
        ::setenv("LX_PTX_TEMPLATE_PACK", files.proTools.c_str(), 1);
        ::setenv("LX_STEINBERG_TEMPLATE_PACK", files.steinberg.c_str(), 1);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "writer fuzzing: the template packs could not be harvested: %s\n", error.what());
        std::exit(1);
    }
    (void)services();
}

SessionFormat targetFor(std::span<const std::uint8_t> input, std::span<const SessionFormat> formats) {
    // With four formats, an input of 10 bytes goes to index 2. The list must not be empty, as the
    // remainder would divide by zero.
    return formats[input.size() % formats.size()];
}

void write(const QRBSession& session, SessionFormat format) {
    const fs::path folder = scratch() / "target";
    std::error_code ignored;
    // A target left by the previous input would make a refusal look as if it had written, and a
    // write that produced nothing look like a success.
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    const fs::path target = folder / ("Fuzzed." + std::string(extension(format)));
    bool refused = false;
    try {
        writeWith(services(), session, format, target);
    } catch (const VantrelError&) {
        refused = true;
    } catch (const std::exception& error) {
        fault(std::string("the .") + std::string(extension(format)) + " writer threw an error of no area: " +
              error.what());
    }
    if (refused && fs::exists(target)) fault("a refused write left its target " + target.string());
    if (!refused && !fs::is_regular_file(target)) fault("a write that succeeded left no target " + target.string());
    // Checked after refusals as well as successes.
    expectNoTemporaryLeft(folder);
}

void writeDocument(std::span<const std::uint8_t> input, std::span<const SessionFormat> formats) {
    QRBSerialization::QRBDocument document;
    try {
        document = QRBSerialization::decode(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
    } catch (const VantrelError&) {
        return;
    }
    write(document.session, targetFor(input, formats));
}

std::optional<QRBSession> readREAPER(std::span<const std::byte> bytes, SessionFormat target) {
    try {
        // The project is parsed here and handed over preloaded, so the path given as its file is
        // never created by this code.
        auto project = std::make_shared<const RPPProject>(loadRPPProjectFromBytes(bytes));
        return services()
            .sourceReader(SessionFormat::rpp)
            .read({.file = scratch() / "source" / "Fuzzed.rpp",
                   .importTarget = target == SessionFormat::rpp ? std::nullopt : std::optional(target),
                   .preloadedREAPERProject = std::move(project),
                   .progress = [](std::string_view) {}})
            .session;
    } catch (const VantrelError&) {
        return std::nullopt;
    } catch (const std::exception& error) {
        fault(std::string("the REAPER reader threw an error of no area: ") + error.what());
    }
}

}  // namespace WriterFuzzing
