// Block scan and registry shifting over a session of about 100 MB: the empty
// 2022.12 session with 25,000 blocks of 4 KB spliced in before its tempo blocks.
// Prints the rate of one scan for the registry plus one batch shift of every
// address, and the peak memory against the session's size. Targets: at least
// 500 MB/s on one core, peak memory under three times the session.
//
//   PTXRegistryShiftBenchmark [session.ptx]

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelCore/Platform/PlatformFileIO.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <random>

namespace {

std::vector<std::byte> largeSession(const std::filesystem::path& path, std::int64_t at, std::int64_t& inserted) {
    auto plain = PlatformFileIO::readFile(path);
    PTXCrypto::descrambleFileInPlace(plain);
    constexpr std::size_t kBlocks = 25'000;
    constexpr std::size_t kPayload = 4096;
    std::mt19937 random(7);
    std::vector<std::byte> payload(kPayload);
    ByteSink sink(ByteSink::Options{});
    for (std::size_t b = 0; b < kBlocks; ++b) {
        for (auto& x : payload) x = static_cast<std::byte>(random());
        const auto header = PTXBlocks::headerWord(0x7A7A, kPayload + 2, 1);
        sink.bytes(header, "block header");
        sink.bytes(payload, "block payload");
    }
    auto blocks = sink.take();
    inserted = static_cast<std::int64_t>(blocks.size());
    ByteSink session(std::move(plain), {});
    session.insert(static_cast<std::size_t>(at), blocks, "spliced blocks");
    return session.take();
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path path =
        argc > 1 ? argv[1] : std::filesystem::path(VANTREL_SHARED_DIR) / "fixtures/real/ptx/escuela__Untitled.ptx";
    std::int64_t inserted = 0;
    const std::int64_t at = 16191;
    auto session = largeSession(path, at, inserted);
    const double megabytes = static_cast<double>(session.size()) / 1e6;

    const auto start = std::chrono::steady_clock::now();
    const auto registry = PTXBlocks::findFirstBlock(session, 0x0002);
    const PTXRegistry::Insertion insertion{at, inserted};
    PTXRegistry::applyInsertions(session, std::span(&insertion, 1));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const auto report = PTXRegistryAudit::audit(session);
    std::printf("session %.1f MB, registry at byte %lld, %zu findings after the shift\n", megabytes,
                registry ? static_cast<long long>(registry->offset) : -1LL, report.findings.size());
    std::printf("scan + shift: %.3f ms, %.0f MB/s (target at least 500)\n", seconds * 1e3, megabytes / seconds);
    std::printf("peak memory %.1f MB, %.2f times the session (target under 3)\n", peakKilobytes() / 1e3,
                peakKilobytes() / 1e3 / megabytes);
    return report.findings.empty() && registry ? 0 : 1;
}
