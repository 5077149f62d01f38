#pragma once

#include "VantrelSteinbergTarget/Audio/CPRClipBlocks.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"
#include "VantrelSteinbergTarget/State/CPRBuildState.h"

#include <array>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct CPRParsedFile;

// The pool's "Audio" folder and what a build declares in it: one folder record (a pool
// tree node without children) per entry the track writers registered, and the folder's
// count and type code around them; and the record of the base's hidden tempo and
// signature tracks that track bricks refer to. Failures throw CPRError.

// Positions of the pool registry and of its one "Audio" root folder.
struct CPRAudioPoolRoot {
    std::int64_t registryStart = 0;      // the pool registry ("GTree") owner
    std::int64_t registryEnd = 0;        // where the registry's payload ends
    std::int64_t folderSizeField = 0;    // the Audio folder's size field
    std::int64_t folderBodyStart = 0;    // its node: u32 identifier, u16 type code, u32 child count
    std::int64_t folderCountField = 0;   // the child count
    std::int64_t folderChildrenEnd = 0;  // after its children: where new records go
    friend bool operator==(const CPRAudioPoolRoot&, const CPRAudioPoolRoot&) = default;
};

// The clip blocks a pool-only file is written from: the declaration block while the
// project does not declare "PAudioClip" before the pool, the form-2 block after.
struct CPRPoolClipTemplates {
    std::optional<CPRClipBlocks::CPRClipBlockTemplate> declaration;
    std::optional<CPRClipBlocks::CPRClipBlockTemplate> form2;
    friend bool operator==(const CPRPoolClipTemplates&, const CPRPoolClipTemplates&) = default;
};

// Where the clip object of a clip block lies: from the event's body + 26 (with the
// parent declarations of a declaring block) to the end of its "PAudioClip" object.
struct CPRClipObjectSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;
    friend bool operator==(const CPRClipObjectSpan&, const CPRClipObjectSpan&) = default;
};

namespace CPRPoolDeclaration {

// 00 00 00 00, then the size fields of the tempo and of the signature track owner, each
// less the project's reference origin. Throws "base lacks the hidden <class> frame"
// (the tempo track is looked for first).
std::array<std::byte, 12> hiddenTrackFrameOffsets(const CPRParsedFile& parsed);

// Throws "no GTreeEntry (PPool) in project" without a pool, and "pool root has no unique
// Audio folder" unless exactly one root folder holds audio (found by its kind, not its
// display name, which projects save translated).
CPRAudioPoolRoot locateAudioPoolRoot(const CPRParsedFile& parsed);

// The type code of an entry's record: 611 when flagged; else 609 when some audio track
// has clips; else 873 for the first entry and 865 for the others.
std::uint16_t folderRecordTypeCode(const CPRPoolEntry& entry, bool firstEntry, bool anyAudioClips);

// One record per entry: the reference word of the pool's node class, u32 record length,
// then u32 first value, u16 type code, u32 0 (no children), the name wire, u32 pool
// identifier. A value outside its u32 field is refused.
std::vector<std::byte> buildPoolFolderRecords(const std::vector<CPRPoolEntry>& entries, std::int64_t nodeDeclaration,
                                              std::int64_t origin, bool anyAudioClips);

// The project with the entries' records after the Audio folder's children, its child
// count raised by their number and its type code set (578 when an entry is flagged,
// else 602). No entries: the project unchanged.
std::vector<std::byte> declarePoolEntries(std::span<const std::byte> project, const std::vector<CPRPoolEntry>& entries,
                                          bool anyAudioClips);
// The same, parsing the caller's project where it lies instead of a copy of it.
std::vector<std::byte> declarePoolEntries(std::vector<std::byte>&& project, const std::vector<CPRPoolEntry>& entries,
                                          bool anyAudioClips);
// The same over a parse of the project that it takes (the bytes are `parsed.data`), which
// is not parsed again: the records go in where the bytes lie, into the room the caller
// left behind them when it holds them (see poolFolderRecordsRoom). No entries: those bytes.
std::vector<std::byte> declarePoolEntries(CPRParsedFile&& parsed, const std::vector<CPRPoolEntry>& entries,
                                          bool anyAudioClips);
// Room enough for the records of `entries`, for a writer that leaves it behind a project
// the entries go into later: more than each record's fixed fields and its name wire take.
std::size_t poolFolderRecordsRoom(const std::vector<CPRPoolEntry>& entries);

// Where the clip object of a clip block lies (see CPRClipObjectSpan).
CPRClipObjectSpan clipObjectSpan(const CPRClipBlocks::CPRClipBlock& block);

// The Audio folder entry of a file no clip plays: the pool node's reference word, u32
// length, the clip object (its name, FNPath record, attributes, AudioCluster, AudioFile
// and segment), u16 611, u32 0 (no children), the name wire, u32 pool identifier.
std::vector<std::byte> buildPoolClipRecord(std::span<const std::byte> clipObject, std::int64_t nodeDeclaration,
                                           std::int64_t origin, const std::string& name, std::int64_t poolID);

// The project with one Audio folder entry per pool-only file after the folder's children
// (in the order given), the folder's count raised by their number. Each file's clip object is
// written for the place it lands, from `templates` (a clip class the template names must
// be declared before the pool); pool identifiers come from `pool`. A file whose header
// facts a record cannot hold, a missing template or an undeclared class: CPRError, and
// the caller's project is unchanged. No files: the project unchanged.
std::vector<std::byte> declarePoolOnlyAudio(std::span<const std::byte> project, const std::vector<CPRAudioPoolSpec>& files,
                                            const CPRPoolClipTemplates& templates, CPRPoolState& pool);

}  // namespace CPRPoolDeclaration
