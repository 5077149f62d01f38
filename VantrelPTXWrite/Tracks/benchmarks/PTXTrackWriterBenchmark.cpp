// The track phase for 1,000 stereo audio tracks on the empty Pro Tools 2022.12
// session, each from the stereo audio container Pro Tools 2019.6 saved in a
// one-track session. Prints the time of the phase and the peak memory against
// the session's size. Targets: under 2 s, peak memory under 10 times the session.
//
//   PTXTrackWriterBenchmark [tracks [shared folder]]
//
// The shared folder holds fixtures/real and fixtures/added; by default the
// folder VANTREL_SHARED_DIR names, else ../shared.

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelPTXWrite/Templates/PTXTemplates.h"
#include "VantrelPTXWrite/Tracks/PTXTrackContainerWriter.h"
#include "VantrelPTXWrite/Tracks/PTXTrackWriter.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

using Bytes = std::vector<std::byte>;

// The index and the track writer work on descrambled bytes, so each session file passes through
// here first.
Bytes plain(const std::filesystem::path& path) {
    auto bytes = PlatformFileIO::readFile(path);
    PTXCrypto::descrambleFileInPlace(bytes);
    return bytes;
}

// Reads little-endian by starting at the highest byte: 2C 01 00 00 gives 300. The caller must make
// sure that four bytes remain from `at`.
std::uint32_t u32At(std::span<const std::byte> b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// The donor's audio row, with its playlist anchor and identity sites.
TemplatePackEntry audioContainer(const Bytes& donor) {
    const auto index = PTXStructureIndex::build(donor, PTXStructureIndex::rootOffset);
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, 0x2624);
    Bytes row;
    // Tries each byte position from 13 bytes into the registry and stops at the first 0x261c
    // block, because a filled row ends the loop. Later audio rows of the donor are ignored.
    for (auto p = registry->offset + 13; p + 9 < registry->end && row.empty(); ++p)
        if (const auto e = PTXStructureIndex::Entry::read(donor, p, registry->end); e && e->contentType == 0x261c)
            row.assign(donor.begin() + p, donor.begin() + e->end);
    const auto normalised = *PTXTemplates::normalizeTrackTemplate(row);
    std::vector<std::int64_t> anchors;
    // An anchor is a run of 12 bytes: a zero u32, the bytes 1 and 0, another zero u32, then FF FF.
    // The bound q + 12 keeps these reads inside the row. The search runs on the normalised copy,
    // while the entry keeps the row as it was read.
    for (std::size_t q = 9; q + 12 <= normalised.size(); ++q)
        if (std::to_integer<int>(normalised[q + 4]) == 1 && std::to_integer<int>(normalised[q + 5]) == 0 &&
            std::to_integer<int>(normalised[q + 10]) == 0xFF && std::to_integer<int>(normalised[q + 11]) == 0xFF &&
            u32At(normalised, q) == 0 && u32At(normalised, q + 6) == 0)
            anchors.push_back(static_cast<std::int64_t>(q));
    // The identity sites 58, 74 and 176 hold when the u32 at 36 is 7. A value of 12 moves them by
    // 5, to 63, 79 and 181.
    const auto shift = static_cast<std::int64_t>(u32At(normalised, 36)) - 7;
    return {.id = "ptx.automation.stereo",
            .bytes = row,
            .sites = {{"anchorSites", anchors}, {"identitySites", {58 + shift, 74 + shift, 176 + shift}}}};
}

// ru_maxrss is the high-water mark of the whole process, counted in kilobytes on Linux. It
// therefore includes loading the files and the audit as well as the track phase.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi turns text that is not a number into 0, which runs the phase with an empty plan.
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const char* variable = std::getenv("VANTREL_SHARED_DIR");
    const std::filesystem::path shared = argc > 2 ? argv[2] : variable ? variable : "../shared";
    const auto fixtures = shared / "fixtures";
    const auto empty = plain(fixtures / "real/ptx/escuela__Untitled.ptx");
    auto pack = PTXTemplatePack::documentedTemplates();
    pack.templates.push_back(audioContainer(plain(fixtures / "added/ptx/reip-project-Microphone-Array__Reip Test.bak.000.ptx")));

    PTXLayoutPlan plan;
    // With audio rows alone, counting video tracks first or last gives the same position, so both
    // fields take i. visibleOrdinal counts from 1, while trackIndex counts from 0.
    for (int i = 0; i < count; ++i) {
        PTXLayoutPlan::TrackRow row;
        row.trackIndex = i;
        row.name = row.mainPlaylistName = "Track " + std::to_string(i + 1);
        row.kind = "audio";
        row.format = "stereo";
        row.visibleOrdinal = i + 1;
        row.videoFirstPosition = row.videoLastPosition = i;
        plan.trackRows.push_back(row);
    }
    // The fixed seed makes repeated runs draw the same random sequence, so their results can be
    // compared.
    auto random = PTXRandomSource::seeded(1);
    // The lambda hands out pointers to pack and random, which must outlive the addTracks call.
    const auto containers = [&](const Bytes& block, const PTXLayoutPlan& p, const std::map<std::int64_t, Bytes>& ids) {
        return PTXTrackContainerWriter::write({.block = block, .plan = &p, .pack = &pack, .random = &random, .videoIdentities = ids});
    };
    // The clock covers addTracks alone: the files are read before it starts and the audit runs
    // after it stops.
    const auto start = std::chrono::steady_clock::now();
    const auto built = PTXTrackWriter::addTracks(empty, plan, pack, containers);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto report = PTXRegistryAudit::audit(built.session);
    const double megabytes = static_cast<double>(built.session.size()) / 1e6;
    std::printf("%d stereo audio tracks: session %.2f MB, %zu registry findings\n", count, megabytes, report.findings.size());
    std::printf("track phase: %.3f s (target under 2)\n", seconds);
    std::printf("peak memory %.1f MB, %.1f times the session (target under 10)\n", peakKilobytes() / 1e3,
                peakKilobytes() / 1e3 / megabytes);
    // Only registry findings make the run fail. A missed time or memory target shows in the
    // printed lines but leaves the exit status at 0.
    return report.findings.empty() ? 0 : 1;
}
