#pragma once

#include "VantrelCore/Model/QRBInsert.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/PTXMixerReader.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Plug-in inserts of a Pro Tools session: the session's catalog of insert
// declarations (0x1018) and the plug-in slots of every track's insert area,
// turned into QRBInsert values with their parameters.
//
// A catalog that breaks its layout gives no inserts at all, an insert naming a
// declaration the catalog lacks is dropped; both leave a diagnostic naming the
// byte offset. Any other departure drops that one insert silently.
namespace PTXInsertReader {

using BlockHeader = PTXReader::BlockHeader;

// One declaration row: the plug-in's name as Pro Tools shows it and its
// declared channel counts.
struct Declaration {
    std::string name;  // empty when the stored name is not text
    std::int64_t inputs = 0;
    std::int64_t outputs = 0;
    std::int64_t offset = 0;  // the row's bytes in the session: [offset, end)
    std::int64_t end = 0;
    friend bool operator==(const Declaration&, const Declaration&) = default;
};

// The declarations by ordinal.
using DeclarationCatalog = std::vector<Declaration>;
// The plug-in settings records (0x2064 rows of the list 0x2027) by position, as
// [start, end) byte ranges of the session.
using SettingsRecords = std::vector<std::pair<std::int64_t, std::int64_t>>;

struct PluginInsertParts {
    BlockHeader descriptor;      // 0x2615
    BlockHeader declarationReference;  // 0x2626, its payload holds the ordinal
    BlockHeader state;           // 0x2613
    BlockHeader identity;        // 0x1038
    BlockHeader parameterList;   // 0x2614
    bool bypassed = false;
};

// The catalog, or nothing (with a diagnostic) when it is missing or malformed.
std::optional<DeclarationCatalog> readInsertDeclarationCatalog(const PTXReader& reader);
// The settings records, or nothing when the list is missing or does not parse.
std::optional<SettingsRecords> readPluginSettingsRecords(const PTXReader& reader);
// The parts of a plug-in insert block (0x2616), or nothing.
std::optional<PluginInsertParts> splitPluginInsert(const PTXReader& reader, const BlockHeader& insert);
// The parameter blocks (0x260F) of a parameter list (0x2614), or nothing.
std::optional<std::vector<BlockHeader>> readInsertParameterRows(const PTXReader& reader, const BlockHeader& list);
std::optional<QRBInsertParam> decodeInsertParameter(const PTXReader& reader, const BlockHeader& parameter);
// A four-character code at identity payload + 16 + k (k = 0 maker, 4 product, 8 type), or nothing.
std::optional<std::string> readPluginCode(const PTXReader& reader, std::int64_t k, const BlockHeader& identity);
// With the catalog row's bytes as ptMakerRecord and, when `settings` lists the
// slot's settings record, its bytes as ptSettingsEntry.
std::optional<QRBInsert> decodePluginInsert(const PTXReader& reader, std::int64_t slot, const BlockHeader& insert,
                                            const DeclarationCatalog& catalog, const SettingsRecords* settings = nullptr);
// Inserts by track name for every track of the context (Instrument tracks
// included when the context lists them); tracks without plug-ins have no entry.
std::map<std::string, std::vector<QRBInsert>> readTrackInserts(const PTXReader& reader,
                                                               const PTXMixerReader::RoutingContext& context);

// Stable ascending sort on `slot`.
std::vector<QRBInsert> sortInsertsBySlot(std::vector<QRBInsert> inserts);
// True when a chain of 1->1 inserts turns the signal stereo (one 1->2 insert)
// and stays stereo (1->1 or 2->2 after it).
bool isMonoToStereoInsertChain(const std::vector<QRBInsert>& inserts);

}  // namespace PTXInsertReader
