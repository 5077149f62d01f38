#pragma once

#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The structural audit of a session's registry. Our reader never parses the
// registry, so reading a built session back cannot see a stale address; this
// audit does. It parses the registry and checks that every address lands on the
// start of a block (a header within the top-level block that holds it), of the
// content type the row's layout expects where the layout names one, and that
// every owner site lands on the start of a top-level block that holds the row's
// first referenced block. Rows that name no content type (list and single
// reference rows) record what they point at, so two audits can be compared.
struct PTXRegistryAuditReference {
    std::int64_t row = 0;
    std::int64_t field = 0;         // index among the row's address fields; -1 for the owner site
    std::int64_t fieldOffset = 0;   // of the field in the buffer
    std::int64_t address = 0;
    std::optional<std::uint16_t> foundContentType;  // nothing when no block starts there
    friend bool operator==(const PTXRegistryAuditReference&, const PTXRegistryAuditReference&) = default;
};

struct PTXRegistryAuditFinding {
    PTXRegistryAuditReference reference;
    std::string problem;  // a complete sentence naming the row, the field and the bytes
};

struct PTXRegistryAuditReport {
    std::int64_t registryOffset = 0;
    std::int64_t rowCount = 0;
    std::vector<PTXRegistryAuditReference> references;
    std::vector<PTXRegistryAuditFinding> findings;
};

namespace PTXRegistryAudit {

// Returns the audit of the session buffer. Throws BuildFailure (registryAudit) when the
// buffer has no single top-level registry block or its rows do not parse, naming
// the block or the row and its byte offset.
PTXRegistryAuditReport audit(std::span<const std::byte> buffer);

// Throws BuildFailure naming the first findings ("<site>: ...") unless the
// registry audits clean; a registry that does not parse fails the same way.
void requireClean(std::span<const std::byte> buffer, std::string_view site);

// Returns one line per reference whose found content type differs between two
// audits of the same registry (before and after a change), in row order.
std::vector<std::string> changedTargets(const PTXRegistryAuditReport& before, const PTXRegistryAuditReport& after);

}  // namespace PTXRegistryAudit
