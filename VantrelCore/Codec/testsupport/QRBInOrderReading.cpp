/*
 * Turns QRB text into a document by finishing each stage before the next: parsing, top-level
 * checks, schema passes, mapping, and checks on the mapped session. This order decides which fault
 * is thrown when a text holds several. The tree is taken apart on the way, so a stage that needs
 * the whole session must run before the tracks are moved out.
 */
#include "VantrelCore/Codec/testsupport/QRBInOrderReading.h"

#include "VantrelCore/Codec/QRBSchemaReader.h"
#include "VantrelCore/Codec/QRBSemanticValidator.h"
#include "VantrelCore/Codec/QRBSessionObject.h"
#include "VantrelCore/Codec/detail/QRBDocumentReader.h"

#include <nlohmann/json.hpp>

#include <string>

namespace QRBInOrderReading {

using nlohmann::json;
using QRBSerialization::JSONError;
using QRBSerialization::QRBError;

namespace {

json parse(std::string_view text) {
    json tree;
    try {
        tree = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        throw JSONError("QRB text is not valid JSON: " + std::string(e.what()));
    }
    // The parser ends the text at a NUL byte outside a string.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        throw JSONError("QRB text is not valid JSON: a NUL byte at byte offset " + std::to_string(nul));
    }
    QRBSerialization::detail::checkTopLevelKind(tree);
    return tree;
}

}  // namespace

QRBSerialization::QRBDocument decode(std::string_view text) {
    json tree = parse(text);
    QRBSerialization::QRBDocument document;
    const std::int64_t version = QRBSerialization::detail::readTopLevel(tree, document.audioDir);
    json& session = tree["session"];
    QRBSchemaReader::checkSessionSchema(session);
    QRBSchemaReader::checkInsertPayloads(session);
    QRBSchemaReader::checkMIDISchema(session);
    // Stays null when the session has no "tracks", and the loop below is then skipped.
    json tracks;
    if (const auto found = session.find("tracks"); found != session.end()) {
        tracks = std::move(*found);
        session.erase(found);
    }
    // From here the object no longer holds "tracks"; each track is mapped on its own below, in
    // list order, into the same session.
    document.session = decodeSessionObject(session);
    if (tracks.is_array()) {
        for (const json& track : tracks) {
            decodeSessionArrays("tracks", track, document.session);
        }
    }
    // This asks about the mapped session, tracks included, so it has to follow the loop.
    if (version == QRBSerialization::currentVersion && QRBSerialization::requiresVersion4(document.session)) {
        throw QRBError::ruleViolation("$.session", "source state requires QRB v4");
    }
    QRBSerialization::normalizeTempoMap(document.session);
    QRBSerialization::validateReferences(document.session);
    return document;
}

}  // namespace QRBInOrderReading
