#pragma once

#include "VantrelCore/Platform/VantrelError.h"
#include "VantrelTemplatePack/EmbeddedDataFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A template pack: the template bytes a binary writer splices and patches, with
// what the writer needs to trust them. One JSON file per pack:
//
//   format          "vantrel-template-pack", formatVersion 1
//   target          the writer it serves ("ptx", "cpr")
//   profile         the application that saved the donor sessions (product,
//                   version, platform); a pack never mixes two profiles
//   provenance      the donor sessions with their SHA-256, the harvester, the date
//   sessionValues   the donor session's own settings (rate, depth, tempo, ...)
//   shapeFacts      facts of the profile that the writer's shape checks compare
//   templates       by id: bytes in a storage form ("hex", "base64", "zlib-base64"),
//                   their length and SHA-256, named site lists and byte
//                   patterns, and where the bytes came from
//
// Reading checks every entry (unique ids, storage, length, digest); a bad pack is
// a TemplatePackError naming the pack and the entry, never a half-read pack.

using TemplatePackValue = std::variant<std::int64_t, double, std::string>;

struct TemplatePackProfile {
    std::string product;
    std::string version;
    std::string platform;
    friend bool operator==(const TemplatePackProfile&, const TemplatePackProfile&) = default;
};

struct TemplatePackSource {
    std::string name;    // the donor session's file name
    std::string sha256;  // of the file as stored
    friend bool operator==(const TemplatePackSource&, const TemplatePackSource&) = default;
};

struct TemplatePackProvenance {
    std::vector<TemplatePackSource> sources;
    std::string harvester;  // program and version that wrote the pack
    std::string date;       // ISO 8601, UTC
    friend bool operator==(const TemplatePackProvenance&, const TemplatePackProvenance&) = default;
};

// Where a template's bytes came from: a donor session (name, byte offset in its
// de-scrambled bytes, content type of the block taken), or a note for bytes
// composed from a documented layout.
struct TemplatePackOrigin {
    std::string session;
    std::optional<std::int64_t> offset;
    std::optional<std::uint16_t> contentType;
    std::string note;
    friend bool operator==(const TemplatePackOrigin&, const TemplatePackOrigin&) = default;
};

enum class TemplatePackStorage { hex, base64, zlibBase64 };

struct TemplatePackEntry {
    std::string id;
    std::vector<std::byte> bytes;
    TemplatePackStorage storage = TemplatePackStorage::base64;  // how the pack file holds them
    std::map<std::string, std::vector<std::int64_t>> sites;      // offsets into bytes, by list name
    std::map<std::string, std::vector<std::byte>> patterns;      // byte patterns, by name
    TemplatePackOrigin origin;
    // Set by a consumer's shape check: the template is in the pack but must not be used.
    std::optional<std::string> unavailableReason;
    friend bool operator==(const TemplatePackEntry&, const TemplatePackEntry&) = default;
};

struct TemplatePack {
    std::string target;
    TemplatePackProfile profile;
    TemplatePackProvenance provenance;
    std::map<std::string, TemplatePackValue> sessionValues;
    std::map<std::string, TemplatePackValue> shapeFacts;
    std::vector<TemplatePackEntry> templates;  // unique ids, in pack order
    std::string name;  // the pack file, or "embedded default pack"; for messages
    friend bool operator==(const TemplatePack&, const TemplatePack&) = default;
};

struct TemplatePackError : VantrelError {
    enum class Code { unreadable, malformed, duplicateId, badStorage, lengthMismatch, digestMismatch, wrongTarget, tooLarge };
    TemplatePackError(Code code, std::string message) : VantrelError(std::move(message)), code(code) {}
    Code code;
};

// The sizes a pack is read within. A zlib-stored template would otherwise make
// the loader hold whatever its stream inflates to, and a pack file whatever it
// holds. The limits are set far above what real sessions give, so that no pack
// harvested from a real session meets them: the largest Cubase base project of
// the shared corpus has 1.2 MB, its largest block (an instrument track) 0.6 MB,
// three quarters of its project, and its pack file 2 MB; Pro Tools blocks have a
// few KB. A hostile pack still cannot make the loader hold more than its budget.
namespace TemplatePackLimits {

inline constexpr std::uint64_t kMiB = 1024 * 1024;
// The pack file, checked before it is read: room for the whole budget in hex,
// the widest storage form (two characters a byte).
inline constexpr std::uint64_t kMaxPackFileBytes = 1024 * kMiB;
// One template that is a whole donor project (the writer's base).
inline constexpr std::uint64_t kMaxProjectTemplateBytes = 256 * kMiB;
// One template that is a block of a donor (a track may be most of its project), or composed.
inline constexpr std::uint64_t kMaxBlockTemplateBytes = 128 * kMiB;
// All the templates of one pack together.
inline constexpr std::uint64_t kMaxPackTemplateBytes = 512 * kMiB;

// The ids of the templates that are a whole donor project: the Cubase/Nuendo
// writer's base project and the Pro Tools writer's empty session.
inline constexpr std::string_view kProjectTemplateIds[] = {"_ONE_BASE", "ptx.session.empty"};

// Returns the largest length a template of that id may declare.
std::uint64_t maxTemplateBytes(std::string_view id);

}  // namespace TemplatePackLimits

// Resolves a "file" member of an entry (used by packs whose template bytes are
// separate data files, as the embedded default packs are); nothing when unknown.
using TemplatePackFileResolver = std::function<std::optional<std::string>(std::string_view fileName)>;

namespace TemplatePackCodec {

// Returns the pack held by the JSON text. `packName` names the pack in messages.
// Throws TemplatePackError naming the pack and the entry (id or JSON path) for
// malformed JSON, a missing or mistyped member, a duplicate id, storage that does
// not decode, a length or SHA-256 that differs from the bytes, and (tooLarge) a
// declared length beyond TemplatePackLimits, which is checked before the bytes
// are decoded; a zlib stream is inflated only up to its declared length.
TemplatePack decode(std::string_view text, std::string_view packName,
                    const TemplatePackFileResolver& resolveFile = nullptr);

// Returns the pack's JSON text (sorted keys, two-space indent); every template
// stored in its own storage form, with its length and SHA-256.
std::string encode(const TemplatePack& pack);

// Reads and decodes a pack file; an unreadable file is TemplatePackError (unreadable)
// naming the path, a file larger than TemplatePackLimits::kMaxPackFileBytes is
// TemplatePackError (tooLarge), refused before it is read.
TemplatePack readFile(const std::filesystem::path& path);

// Writes the pack durably. A pack that decode would refuse as too large (a
// template or the whole beyond TemplatePackLimits) is TemplatePackError (tooLarge),
// naming the template, and nothing is written.
void writeFile(const TemplatePack& pack, const std::filesystem::path& path);

}  // namespace TemplatePackCodec

namespace TemplatePacks {

// Resolves "file" members against files embedded into the program.
TemplatePackFileResolver embeddedFiles(std::span<const EmbeddedDataFile> files);

// Returns the entry with that id, or nothing.
const TemplatePackEntry* find(const TemplatePack& pack, std::string_view id);

// Returns the entry with that id when it is present and available, or nothing.
const TemplatePackEntry* findAvailable(const TemplatePack& pack, std::string_view id);

// Returns the shape fact as an integer or text, or nothing when absent or of another type.
std::optional<std::int64_t> integerFact(const TemplatePack& pack, std::string_view name);
std::optional<std::string> textFact(const TemplatePack& pack, std::string_view name);

// A consumer's check of one template's shape: nothing when the bytes are usable,
// else the reason (naming the fact or site that failed).
struct ShapeCheck {
    std::string templateId;
    std::function<std::optional<std::string>(const TemplatePackEntry&, const TemplatePack&)> check;
};

// Runs each check on its template (when the pack holds it) and marks a failing
// template unavailable with "template '<id>': <reason>". A check that throws a
// VantrelError marks its template the same way.
void applyShapeChecks(TemplatePack& pack, std::span<const ShapeCheck> checks);

// Chooses the process's pack for a writer: the file named by the environment
// variable when it is set and not empty (the whole pack, never mixed with the
// default), else the embedded default. The caller keeps the result for the
// process. Throws TemplatePackError when the chosen pack is bad or serves another target.
TemplatePack select(std::string_view environmentVariable, std::string_view target,
                    const std::function<TemplatePack()>& embeddedDefault);

// The pack's target must be `target`; throws TemplatePackError (wrongTarget) otherwise.
void requireTarget(const TemplatePack& pack, std::string_view target);

}  // namespace TemplatePacks
