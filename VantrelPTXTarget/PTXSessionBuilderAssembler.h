#pragma once

#include "VantrelPTXTarget/PTXTargetService.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstdint>
#include <optional>

// The session builder as the target's assembler: the session is built on the
// pack's empty session with the system's random source; what the builder cannot
// write yet it refuses, naming it, so nothing is ever half-written.
class PTXSessionBuilderAssembler : public PTXSessionAssembler {
public:
    // `pack` none: the process's pack (LX_PTX_TEMPLATE_PACK, else the embedded default).
    // `seed`: the identifiers come from a deterministic sequence instead, so that
    // two builds of one session can be compared byte for byte (benchmarks and
    // tests); a user's conversion never gives one. The scrambling key is the
    // same on every build either way: the pack's empty session's own (byte 19).
    explicit PTXSessionBuilderAssembler(const TemplatePack* pack = nullptr, std::optional<std::uint64_t> seed = std::nullopt)
        : pack(pack), seed(seed) {}

    // Throws BuildFailure (sessionBuilder), the writers' errors and TemplatePackError.
    // `createdFiles` (absolute) are the media this job created: only those may get
    // their identity written by the pool writer.
    PTXAssembledSession build(PTXSessionSpec spec, const std::filesystem::path& sessionFolder,
                              const std::filesystem::path& sessionFile,
                              const std::set<std::filesystem::path>& createdFiles) const override;

private:
    const TemplatePack* pack;
    std::optional<std::uint64_t> seed;
};
