// libFuzzer entry for the QRB document decoder. Any input must decode or fail
// with QRBError or JSONError, without a crash, hang or sanitizer report; and the
// quick reading of the tracks must give exactly what the full reading gives:
// the same document, or the same message.
//
// The full reading is forced by a UTF-8 byte order mark in front of the text:
// nlohmann's parser skips the mark, the quick reader gives up on it. Its
// messages then differ only where they show the mark (withoutMark).
//
// Most mutated documents fail the reference checks at the end of decode, which
// hides what the quick reader read; its tracks are therefore also compared
// with the mapping of the whole tree whenever the schema passes accept it.
#include "VantrelCore/Codec/QRBSchemaReader.h"
#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Codec/QRBSessionObject.h"
#include "VantrelCore/Codec/detail/QRBTrackReader.h"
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

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct Outcome {
    std::optional<QRBSerialization::QRBDocument> document;
    std::string error;  // the error's kind and message when there is no document
};

Outcome decodeText(std::string_view text) {
    try {
        return Outcome{.document = QRBSerialization::decode(text)};
    } catch (const QRBSerialization::QRBError& e) {
        return Outcome{.error = std::string("QRBError: ") + e.what()};
    } catch (const QRBSerialization::JSONError& e) {
        return Outcome{.error = std::string("JSONError: ") + e.what()};
    }
}

// The message of a text read behind a byte order mark as the text alone gives
// it: the parser counts the mark in the columns of the first line, and shows it
// when the first token is the bad one; the NUL check counts it in its byte offset.
std::string withoutMark(std::string message) {
    // The whole message, not text that a document may quote inside another one.
    constexpr std::string_view kNulAt = "JSONError: QRB text is not valid JSON: a NUL byte at byte offset ";
    if (message.starts_with(kNulAt) && message.size() > kNulAt.size() && message.size() - kNulAt.size() <= 18 &&
        std::all_of(message.begin() + static_cast<std::ptrdiff_t>(kNulAt.size()), message.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
        // The mark's bytes are not NUL, so the offset is at least the mark's length.
        const long long offset = std::stoll(message.substr(kNulAt.size()));
        return std::string(kNulAt) + std::to_string(offset - static_cast<long long>(kByteOrderMark.size()));
    }
    // The position and the token come first in the message, before any text
    // that the token quotes.
    constexpr std::string_view kLastRead = "last read: '";
    const std::size_t token = message.find(kLastRead);
    if (token != std::string::npos &&
        message.compare(token + kLastRead.size(), kByteOrderMark.size(), kByteOrderMark) == 0) {
        message.erase(token + kLastRead.size(), kByteOrderMark.size());
    }
    const std::size_t position = message.find("parse error at line ");
    constexpr std::string_view kFirstLine = "parse error at line 1, column ";
    if (position == std::string::npos || message.compare(position, kFirstLine.size(), kFirstLine) != 0) {
        return message;
    }
    const std::size_t digits = position + kFirstLine.size();
    std::size_t end = digits;
    while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end]))) {
        ++end;
    }
    if (end == digits || end - digits > 9) {
        return message;
    }
    // Column 0 names the end of the line after the parser stepped back over
    // its newline, with or without the mark.
    if (const long column = std::stol(message.substr(digits, end - digits)); column != 0) {
        message.replace(digits, end - digits, std::to_string(column - static_cast<long>(kByteOrderMark.size())));
    }
    return message;
}

// The session as text; strings the tree cannot write are replaced rather than
// thrown on, since firstDifference compares them byte for byte anyway.
std::string sessionText(const QRBSession& session) {
    return encodeSessionObject(session).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

[[noreturn]] void mismatch(const std::string& what, const std::string& quick, const std::string& full) {
    std::fprintf(stderr, "\nQRB decode mismatch: %s\n  quick: %s\n  full:  %s\n", what.c_str(), quick.c_str(),
                 full.c_str());
    std::abort();
}

void compare(const Outcome& quick, const Outcome& full) {
    if (quick.document.has_value() != full.document.has_value()) {
        mismatch("one reading fails", quick.document ? "decoded" : quick.error,
                 full.document ? "decoded" : full.error);
    }
    if (!quick.document) {
        if (quick.error != withoutMark(full.error)) {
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
        mismatch("the quick reader took text that the parser refuses", "read", e.what());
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
    std::vector<QRBTrack> tracks;
    try {
        if (!QRBSerialization::detail::readTracksApart(text, rest, tracks)) {
            return;
        }
    } catch (const QRBSerialization::QRBError&) {
        return;
    } catch (const nlohmann::json::exception&) {
        return;  // decode takes the full way then, which the comparison of outcomes covers
    }
    const std::optional<QRBSession> whole = readWholeTree(text);
    if (!whole) {
        return;
    }
    QRBSession quick = *whole;
    quick.tracks = std::move(tracks);
    if (const auto difference = QRBSessionComparison::firstDifference(*whole, quick)) {
        mismatch("different tracks", *difference, "");
    }
    if (sessionText(quick) != sessionText(*whole)) {
        mismatch("different track text", sessionText(quick), sessionText(*whole));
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
        mismatch("the hop's proof refuses a fixed point", "refused", text);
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
    // A text that starts with the mark's first byte never takes the quick way,
    // and a second mark would only make the parser refuse it.
    if (!text.empty() && text.front() == kByteOrderMark.front()) {
        return 0;
    }
    std::string marked(kByteOrderMark);
    marked += text;
    compare(quick, decodeText(marked));
    return 0;
}
