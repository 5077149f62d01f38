// The reading primitives of the media decoders and the video file descriptor.
#include "VantrelSteinbergRead/CPRMediaOwner.h"
#include "VantrelSteinbergRead/CPRVideoDescriptor.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/testsupport/CPRVideoTestObjects.h"

#include <algorithm>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;
namespace V = CPRVideoTestObjects;

// Runs the call and returns the text of the CPRError it throws. A call that returns normally gives
// "no error", so a case that wrongly succeeds shows up as a text mismatch. Other exception types
// pass through and fail the test.
std::string failureOf(auto&& call) {
    try {
        call();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "no error";
}

TEST(CPRMediaString, ReadsTextAndRefusesEveryMalformedForm) {
    CPRFixtureWriter w;
    w.wire("clip");
    w.wire("");
    const std::span<const std::byte> bytes = w.bytes;
    const auto first = CPRMediaOwners::readMediaString(bytes, 0, w.pos());
    EXPECT_EQ(first.text, "clip");
    // Four length bytes, four text bytes and the four-byte trailer 00 EF BB BF make 12, which is
    // also where the next string starts.
    EXPECT_EQ(first.end, 12);
    EXPECT_EQ(CPRMediaOwners::readMediaString(bytes, 12, w.pos()).text, "");

    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::int64_t end;
        const char* message;
    };
    // The length is written separately from the body so that the two can disagree. It counts text
    // plus trailer: "ab" needs 2 + 4 = 6.
    auto make = [](std::uint32_t length, std::string_view body) {
        CPRFixtureWriter c;
        c.u32(length);
        c.raw(body);
        return c.bytes;
    };
    // Bodies containing a 00 byte are given an explicit size, because a plain literal would be cut
    // at that byte. The `end` argument is the bound, not the buffer: the first case holds all four
    // length bytes but is allowed only three. In the third, 4 + 9 = 13 passes the end at 10.
    const Case cases[] = {
        {"no room for the length", make(8, ""), 3, "CPR/NPR: truncated media string at byte 0"},
        {"length below four", make(3, "abc"), 7, "CPR/NPR: invalid media string at byte 0"},
        {"length past the end", make(9, std::string_view("ab\0\xEF\xBB\xBF", 6)), 10, "CPR/NPR: invalid media string at byte 0"},
        {"wrong trailer", make(6, std::string_view("ab\0\xEF\xBB\xBE", 6)), 10, "CPR/NPR: invalid media string at byte 0"},
        {"00 inside the text", make(6, std::string_view("\0b\0\xEF\xBB\xBF", 6)), 10, "CPR/NPR: invalid media UTF-8 at byte 0"},
        {"not UTF-8", make(6, std::string_view("\xC3(\0\xEF\xBB\xBF", 6)), 10, "CPR/NPR: invalid media UTF-8 at byte 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { CPRMediaOwners::readMediaString(c.bytes, 0, c.end); }), c.message);
    }
}

TEST(CPRMediaOwner, RegistersDeclarationsAndResolvesReferences) {
    auto s = V::standalone(4);
    auto& w = s.w;
    const auto first = w.pos();
    w.baseDecl("PMediaDescriptor", 1);
    const auto declaration = w.fullDecl("PVideoClip", 0);
    auto size = w.openSize();
    w.zeros(6);
    w.closeSize(size);
    const auto second = w.pos();
    w.reference(declaration);
    size = w.openSize();
    w.zeros(2);
    w.closeSize(size);
    // Both reads share this context: the first registers the declaration that the second looks up,
    // so their order matters.
    auto context = s.context();
    const auto frame = CPRMediaOwners::readMediaOwner(w.bytes, s.geometry(), context, first, second, "PVideoClip", {0},
                                                      {{"PMediaDescriptor", 1}});
    // The full declaration takes 21 bytes: 4 for the marker, 4 for the name length, 11 for
    // "PVideoClip" with its 00, and 2 for the revision. The size field follows at declaration +
    // 21, and the body starts 4 bytes after that.
    EXPECT_EQ(frame, (CPRMediaOwnerFrame{first, declaration + 4 + 4 + 11 + 2, declaration + 21 + 4, second, declaration, false}));
    EXPECT_EQ(context.declarations.at(first).className, "PMediaDescriptor");
    EXPECT_FALSE(context.declarations.at(first).isFull);
    EXPECT_TRUE(context.declarations.at(declaration).isFull);
    // No base classes are passed here, since an owner written as a reference does not repeat its
    // inherited declarations.
    const auto referenced = CPRMediaOwners::readMediaOwner(w.bytes, s.geometry(), context, second, w.pos(), "PVideoClip", {0});
    EXPECT_TRUE(referenced.byReference);
    // Zero means that this owner declared no class of its own, not that the class sits at offset
    // 0.
    EXPECT_EQ(referenced.declarationOffset, 0);
    EXPECT_EQ(referenced.bodyEnd, w.pos());
}

TEST(CPRMediaOwner, RefusesOwnersItCannotProve) {
    auto s = V::standalone(4);
    auto& w = s.w;
    const auto start = w.pos();
    w.baseDecl("PMediaDescriptor", 1);
    const auto declaration = w.fullDecl("PVideoClip", 0);
    const auto size = w.openSize();
    w.zeros(6);
    w.closeSize(size);
    const auto end = w.pos();
    const auto reference = w.pos();
    w.reference(declaration);
    w.word(0);
    const auto afterReference = w.pos();
    const auto bytes = w.bytes;
    // Patches one byte in a copy, so each case differs from the valid bytes in a single place and
    // all offsets taken above still hold.
    auto with = [&](std::int64_t at, std::uint8_t value) {
        auto copy = bytes;
        copy[at] = std::byte{value};
        return copy;
    };
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::int64_t offset;
        std::int64_t end;
        std::string_view className;
        bool chain;
        std::string message;
    };
    // Offset of the two-byte revision within the full declaration, after marker, name length and
    // the 11-byte name. The size field therefore starts at revisionAt + 2.
    const auto revisionAt = declaration + 4 + 4 + 11;
    // Bounds are picked to fail at one exact step. With the end at revisionAt + 4, only two bytes
    // remain for a four-byte size; with end - 1, the size is readable but the body runs one byte
    // past its parent. An empty message marks the case that is checked by substring below.
    const Case cases[] = {
        {"base class missing", bytes, declaration, end, "PVideoClip", true, "CPR/NPR: missing inherited media owner at byte " + std::to_string(declaration)},
        {"base class revision", with(start + 4 + 4 + 17 + 1, 2), start, end, "PVideoClip", true, "CPR/NPR: invalid inherited media owner at byte " + std::to_string(start)},
        {"other class declared", bytes, start, end, "PAudioClip", true, "CPR/NPR: wrong media owner class at byte " + std::to_string(declaration)},
        {"revision not accepted", with(revisionAt + 1, 1), start, end, "PVideoClip", true, "CPR/NPR: wrong media owner revision at byte " + std::to_string(revisionAt)},
        {"no room for the size", bytes, start, revisionAt + 4, "PVideoClip", true, "CPR/NPR: missing media owner size at byte " + std::to_string(revisionAt + 2)},
        {"body past the parent", bytes, start, end - 1, "PVideoClip", true, "CPR/NPR: media owner exceeds parent at byte " + std::to_string(revisionAt + 2)},
        {"reference to another class", bytes, reference, afterReference, "PAudioClip", false,
         "CPR/NPR: unresolved PAudioClip media owner reference at " + std::to_string(reference) + " to " + std::to_string(declaration)},
        {"reference after base classes", bytes, start, end, "PVideoClip", false, ""},
        {"no marker and no reference", with(reference, 0x10), reference, afterReference, "PVideoClip", false,
         "CPR/NPR: invalid PVideoClip media owner carrier at " + std::to_string(reference)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new context for each case keeps declarations registered by one from resolving a
        // reference in another.
        auto context = V::standalone(4).context();
        // This case needs PVideoClip registered first, so that the refusal comes from the class
        // mismatch and not from an unknown target. It is picked by its name, so renaming the case
        // means changing this comparison too.
        if (std::string_view(c.name) == "reference to another class") {
            CPRMediaOwners::readMediaOwner(c.bytes, s.geometry(), context, start, end, "PVideoClip", {0}, {{"PMediaDescriptor", 1}});
        }
        const auto message = failureOf([&] {
            if (c.chain)
                CPRMediaOwners::readMediaOwner(c.bytes, s.geometry(), context, c.offset, c.end, c.className, {0},
                                               {{"PMediaDescriptor", 1}});
            else
                CPRMediaOwners::readMediaOwner(c.bytes, s.geometry(), context, c.offset, c.end, c.className, {0});
        });
        if (c.message.empty()) {
            // Without the expected base classes, the reader takes the word at start, really the
            // marker of the base declaration, for a reference. The target it reports is left out
            // of the check.
            EXPECT_THAT(message, HasSubstr("unresolved PVideoClip media owner reference at " + std::to_string(start)));
        }
        else EXPECT_EQ(message, c.message);
    }
}

struct DescriptorRead {
    CPRMediaItemAuthority item;
    std::int64_t fileNameAt = 0;
};

TEST(CPRVideoDescriptor, ReadsTheFourFamiliesInBothContainers) {
    for (const int width : {4, 8}) {
        for (const int family : {1, 2, 3, 4}) {
            SCOPED_TRACE("width " + std::to_string(width) + " family " + std::to_string(family));
            auto s = V::standalone(width);
            const auto start = s.w.pos();
            V::descriptor(s.w, s.at, {.family = family, .clipName = "Take 1", .fileName = "a.mov", .directory = "/Film/"});
            auto context = s.context();
            const auto item = CPRVideoDescriptors::readVideoFileDescriptor(s.w.bytes, s.geometry(), context, start, s.w.pos());
            EXPECT_EQ(item.family, family);
            EXPECT_EQ(item.texts, (std::array<std::string, 4>{"Take 1", "a.mov", "mov", "/Film/"}));
            EXPECT_EQ(item.path(), "/Film/a.mov");
            EXPECT_EQ(item.ownerStart, start);
            EXPECT_EQ(item.bodyEnd, s.w.pos());
            // The anchor counts back from the file name's length field: 272 bytes for a
            // RIF2 movie, 236 otherwise.
            const bool movie = family == 2 || family == 3;
            const auto anchorBase = movie && width == 8 ? 272 : 236;
            // The identity is stored in 4 bytes, or in 8 for a movie in the wide container.
            // Reading at offset + width - 4 gives the low half of the big-endian value: offset + 4
            // for the wide form, offset + 0 for the narrow one.
            const auto identityWidth = movie && width == 8 ? 8 : 4;
            EXPECT_EQ(readUInt32BE(s.w.bytes, item.identity[0] + identityWidth - 4), item.identity[1]);
            // Adding the base back to the anchor gives the position of the file name's length
            // field, which has to lie inside the body.
            EXPECT_GT(item.identity[1] + anchorBase, item.bodyStart);
            const auto declaration = context.descriptorFamilies.begin();
            // Stops the test before the iterator is dereferenced if no family was recorded. One
            // descriptor must record exactly one family, keyed by its class declaration, for later
            // references to use.
            ASSERT_EQ(context.descriptorFamilies.size(), 1u);
            EXPECT_EQ(declaration->second, family);
        }
    }
}

TEST(CPRVideoDescriptor, AReferenceTakesTheFamilyOfItsDeclaration) {
    auto s = V::standalone(4);
    const auto first = s.w.pos();
    V::descriptor(s.w, s.at, {.family = 3});
    const auto second = s.w.pos();
    // Refers back to the class declared by the first descriptor instead of declaring it again.
    V::descriptor(s.w, s.at, {.family = 3, .referToClipClass = true});
    const auto end = s.w.pos();
    auto context = s.context();
    EXPECT_EQ(CPRVideoDescriptors::readVideoFileDescriptor(s.w.bytes, s.geometry(), context, first, second).family, 3);
    EXPECT_EQ(CPRVideoDescriptors::readVideoFileDescriptor(s.w.bytes, s.geometry(), context, second, end).family, 3);

    // Without the first descriptor read, the reference has no family.
    auto fresh = s.context();
    // Registers the class but not its family, so the reference finds its declaration and fails
    // only at the family lookup.
    fresh.declarations[s.at["class:PVideoClip"]] = {.declarationOffset = s.at["class:PVideoClip"], .className = "PVideoClip", .isFull = true};
    EXPECT_EQ(failureOf([&] { CPRVideoDescriptors::readVideoFileDescriptor(s.w.bytes, s.geometry(), fresh, second, end); }),
              "CPR/NPR: video descriptor family is unresolved at " + std::to_string(second) + " target=" +
                  std::to_string(s.at["class:PVideoClip"]) + " class=PVideoClip");
    // Here not even the declaration is known, so the message has no class name to give.
    auto empty = s.context();
    EXPECT_THAT(failureOf([&] { CPRVideoDescriptors::readVideoFileDescriptor(s.w.bytes, s.geometry(), empty, second, end); }),
                HasSubstr("class=<none>"));
}

TEST(CPRVideoDescriptor, IdentityMustMatchTheAnchorOnlyWhenStrict) {
    auto s = V::standalone(4);
    const auto start = s.w.pos();
    // Identity 5 disagrees with the file name anchor. The same bytes are read twice, so only the
    // strict flag decides between refusal and acceptance.
    V::descriptor(s.w, s.at, {.family = 2, .identity = 5});
    auto strict = s.context(true);
    EXPECT_THAT(failureOf([&] { CPRVideoDescriptors::readVideoFileDescriptor(s.w.bytes, s.geometry(), strict, start, s.w.pos()); }),
                HasSubstr("CPR/NPR: video-file identity does not match filename anchor"));
    auto lenient = s.context(false);
    EXPECT_EQ(CPRVideoDescriptors::readVideoFileDescriptor(s.w.bytes, s.geometry(), lenient, start, s.w.pos()).family, 2);
}

TEST(CPRVideoDescriptor, RefusesBrokenFields) {
    auto s = V::standalone(4);
    const auto start = s.w.pos();
    V::descriptor(s.w, s.at, {.family = 4, .fileName = "x.mp4", .extension = "mp4"});
    const auto end = s.w.pos();
    const auto& bytes = s.w.bytes;
    // Returns the index of the first match at or after `from`. Text that is absent gives the
    // buffer size, not a negative value.
    auto find = [&](std::string_view text, std::int64_t from = 0) {
        const auto it = std::search(bytes.begin() + from, bytes.end(), reinterpret_cast<const std::byte*>(text.data()),
                                    reinterpret_cast<const std::byte*>(text.data()) + text.size());
        return static_cast<std::int64_t>(it - bytes.begin());
    };
    // Overwrites in place without moving anything, so size fields and later offsets stay valid.
    // The replacement has to fit inside the buffer.
    auto with = [&](std::int64_t at, std::string_view text) {
        auto copy = bytes;
        std::memcpy(copy.data() + at, text.data(), text.size());
        return copy;
    };
    // Searching with the length prefix (3 text bytes + 4 trailer bytes = 7) finds the extension
    // fields themselves and not the "mp4" at the end of "x.mp4". The second search starts one byte
    // past the first match to reach the next field.
    const std::string_view extensionWire("\0\0\0\x07mp4", 7);
    const auto secondExtension = find(extensionWire, find(extensionWire) + 1);
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::string message;
    };
    // The offsets added to `find` step over a string's text and its four-byte trailer to reach
    // what follows: 8 + 4 = 12 for "/Movies/", and 20 + 4 = 24 for "QuickTime Video File". "Movie
    // File" is as long as "Video File", so that swap leaves the layout intact and changes only the
    // family the type text implies.
    const Case cases[] = {
        {"prefix", with(find("Scene") + 9, std::string_view("\0\0\0\2", 4)), "CPR/NPR: invalid video descriptor prefix"},
        {"extensions differ", with(secondExtension + 4, "MP4"), "invalid video path fields at " + std::to_string(start) + " (family 4, type QuickTime Video File)"},
        {"type of another family", with(find("Video File"), "Movie File"), "(family 2, type QuickTime Movie File)"},
        {"padding", with(find("/Movies/") + 12, "x"), "CPR/NPR: invalid video path padding"},
        {"separator", with(find("QuickTime") + 24, std::string_view("\3", 1)), "invalid video path fields"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts without recorded declarations or families, so each altered descriptor is judged
        // on its own bytes.
        auto context = s.context();
        EXPECT_THAT(failureOf([&] { CPRVideoDescriptors::readVideoFileDescriptor(c.bytes, s.geometry(), context, start, end); }),
                    HasSubstr(c.message));
    }
}

}  // namespace
