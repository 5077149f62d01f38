// libFuzzer entry for the QRB document decoder. Any input must decode or fail
// with QRBError or JSONError, without a crash, hang or sanitizer report; and
// decode, which reads the text once and checks the tracks as it reads them,
// must give exactly what the reading of the whole tree in order gives
// (QRBInOrderReading): the same document, or the same message.
//
// Most mutated documents fail the reference checks at the end of decode, which
// hides what the reader read; its tracks are therefore also compared with the
// mapping of the whole tree whenever the schema passes accept it.
#include "VantrelCore/Codec/QRBSchemaReader.h"
#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Codec/QRBSessionObject.h"
#include "VantrelCore/Codec/detail/QRBDocumentReader.h"
#include "VantrelCore/Codec/detail/QRBJSONTextReader.h"
#include "VantrelCore/Codec/testsupport/QRBInOrderReading.h"
#include "VantrelCore/Codec/testsupport/QRBSessionComparison.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Outcome {
    std::optional<QRBSerialization::QRBDocument> document;
    std::string error;  // the error's kind and message when there is no document
};

template <class Decode>
Outcome outcomeOf(Decode&& decode) {
    try {
        return Outcome{.document = decode()};
    } catch (const QRBSerialization::QRBError& e) {
        return Outcome{.error = std::string("QRBError: ") + e.what()};
    } catch (const QRBSerialization::JSONError& e) {
        return Outcome{.error = std::string("JSONError: ") + e.what()};
    }
}

Outcome decodeText(std::string_view text) {
    return outcomeOf([&] { return QRBSerialization::decode(text); });
}

// The session as text; strings the tree cannot write are replaced rather than
// thrown on, since firstDifference compares them byte for byte anyway.
std::string sessionText(const QRBSession& session) {
    return encodeSessionObject(session).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

[[noreturn]] void mismatch(const std::string& what, const std::string& quick, const std::string& full) {
    std::fprintf(stderr, "\nQRB decode mismatch: %s\n  decode:   %s\n  in order: %s\n", what.c_str(), quick.c_str(),
                 full.c_str());
    std::abort();
}

void compare(const Outcome& quick, const Outcome& full) {
    if (quick.document.has_value() != full.document.has_value()) {
        mismatch("one reading fails", quick.document ? "decoded" : quick.error,
                 full.document ? "decoded" : full.error);
    }
    if (!quick.document) {
        if (quick.error != full.error) {
            mismatch("different errors", quick.error, full.error);
        }
        return;
    }
    if (quick.document->audioDir != full.document->audioDir) {
        mismatch("different audioDir", quick.document->audioDir.value_or("(none)"),
                 full.document->audioDir.value_or("(none)"));
    }
    if (const auto difference = QRBSessionComparison::firstDifference(full.document->session, quick.document->session)) {
        mismatch("different sessions", *difference, "");
    }
    const std::string quickText = sessionText(quick.document->session);
    const std::string fullText = sessionText(full.document->session);
    if (quickText != fullText) {
        mismatch("different session text", quickText, fullText);
    }
}

// The session of the whole tree as the three schema passes and the mapping
// give it, or nothing when they refuse it.
std::optional<QRBSession> readWholeTree(std::string_view text) {
    nlohmann::json tree;
    try {
        tree = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        mismatch("the reader took text that the parser refuses", "read", e.what());
    }
    const auto session = tree.find("session");
    if (session == tree.end() || !session->is_object()) {
        return std::nullopt;
    }
    try {
        QRBSchemaReader::checkSessionSchema(*session);
        QRBSchemaReader::checkInsertPayloads(*session);
        QRBSchemaReader::checkMIDISchema(*session);
        return decodeSessionObject(*session);
    } catch (const QRBSerialization::QRBError&) {
        return std::nullopt;
    }
}

void compareTracks(std::string_view text) {
    nlohmann::json rest;
    QRBSerialization::detail::TracksReadApart apart;
    QRBSerialization::detail::SessionMembersReadApart members;
    try {
        QRBSerialization::detail::readDocumentText(text, rest, apart, members);
    } catch (const QRBSerialization::detail::JSONTextReader::GaveUp&) {
        return;  // decode reports the parser's fault, which the comparison of outcomes covers
    }
    if (apart.faults.any()) {
        return;
    }
    const std::optional<QRBSession> whole = readWholeTree(text);
    if (!whole) {
        return;
    }
    QRBSession read = *whole;
    read.tracks = std::move(apart.tracks);
    members.moveInto(read);  // the session members read apart must equal the tree's reading as well
    if (const auto difference = QRBSessionComparison::firstDifference(*whole, read)) {
        mismatch("different tracks", *difference, "");
    }
    if (sessionText(read) != sessionText(*whole)) {
        mismatch("different track text", sessionText(read), sessionText(*whole));
    }
}

// The encoder writes the canonical form: a decoded document that the
// validation lets through is written to text that decodes to a session written
// to the same bytes, and the interchange hop's proof of it (encodesAgainTo) agrees.
void checkFixedPoint(const QRBSerialization::QRBDocument& document) {
    std::string text;
    try {
        text = QRBSerialization::encode(document.session, document.audioDir, false);
    } catch (const QRBSerialization::QRBError&) {
        return;  // refused by the validation, which is stricter than the reading for some older spellings
    } catch (const QRBSerialization::JSONError&) {
        return;
    }
    const Outcome again = decodeText(text);
    if (!again.document) {
        mismatch("the decoder refuses the encoder's text", again.error, text);
    }
    const std::string second = QRBSerialization::encode(again.document->session, again.document->audioDir, false);
    if (second != text) {
        mismatch("the encoder's text is not a fixed point", second, text);
    }
    // The interchange hop trusts this proof in place of the second encoding.
    if (!QRBSerialization::encodesAgainTo(*again.document, document.session, document.audioDir, false, text)) {
        mismatch("the hop's proof refuses a fixed point", text, "");
    }
    // The read-only jobs' proof, made while decoding, gives the same document and agrees.
    const auto proved = QRBSerialization::decodeProving(text, QRBSession(document.session), document.audioDir, false);
    if (!proved.encodesAgain) {
        mismatch("the proof made while decoding refuses a fixed point", text, "");
    }
    if (!(proved.document.session == again.document->session) || proved.document.audioDir != again.document->audioDir) {
        mismatch("the proof made while decoding gives another document", text, "");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Outcome quick = decodeText(text);
    if (quick.document) {
        checkFixedPoint(*quick.document);
    }
    compareTracks(text);
    compare(quick, outcomeOf([&] { return QRBInOrderReading::decode(text); }));
    return 0;
}
