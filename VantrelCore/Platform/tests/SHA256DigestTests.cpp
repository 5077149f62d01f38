/*
 * Checks SHA-256 hex digests against known values, and a digest streamed in pieces against the
 * one-call result.
 */
#include "VantrelCore/Platform/SHA256Digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SHA256Digest, KnownVectorsInOneGoAndInPieces) {
    EXPECT_EQ(SHA256Digest::hex(std::string_view()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(SHA256Digest::hex(std::string_view("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // Pieces of uneven size, one of them empty, give the digest of the whole.
    const std::string text(100'000, 'q');
    SHA256Digest::Stream stream;
    const auto bytes = std::as_bytes(std::span(text.data(), text.size()));
    // Seven bytes leave a 64-byte block unfinished, so the last update must first complete it with
    // 57 bytes of its own.
    stream.update(bytes.first(7));
    stream.update(bytes.subspan(7, 0));
    stream.update(bytes.subspan(7));
    EXPECT_EQ(stream.finishHex(), SHA256Digest::hex(text));
}

}  // namespace
