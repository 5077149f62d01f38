#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"

#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;
using CPRProjectBytes::ClassDeclarationAt;

// The scan by its definition: the declaration test at every position from the start,
// left to right, resuming behind a declaration's name once one is found.
std::vector<ClassDeclarationAt> declarationsTriedEverywhere(const Bytes& bytes) {
    std::vector<ClassDeclarationAt> found;
    const auto n = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t i = 0; i < n - 8;) {
        if (const auto declaration = CPRObjectIndex::declarationAt(bytes, i)) {
            found.push_back({i, std::string(CPRObjectIndex::declaredName(bytes, *declaration))});
            i = declaration->nameEnd;
        } else {
            ++i;
        }
    }
    return found;
}

void put(Bytes& bytes, std::initializer_list<int> values) {
    for (const int value : values) bytes.push_back(static_cast<std::byte>(value));
}

// An inline declaration: marker (FF FF FF FF, or FE last for a parent), the name's
// length with its NUL, the name, the NUL and a two-byte revision.
void putDeclaration(Bytes& bytes, std::string_view name, bool parent = false) {
    put(bytes, {0xFF, 0xFF, 0xFF, parent ? 0xFE : 0xFF, 0, 0, 0, static_cast<int>(name.size() + 1)});
    for (const char c : name) bytes.push_back(static_cast<std::byte>(c));
    put(bytes, {0, 0, 1});
}

// Bytes of the kinds the scan meets: FF runs of every length, -1 words, parts of
// declarations (cut short, a length out of range, a name with a control byte), whole
// declarations, declarations inside a declared name, and plain data.
Bytes generated(std::mt19937& random) {
    static constexpr std::string_view kNames[] = {"MFadeIn", "MInterpolator", "PAudioClip", "MA", "M\xFF\xFF\xFF\xFFx"};
    Bytes bytes;
    const int parts = std::uniform_int_distribution<int>(0, 24)(random);
    for (int part = 0; part < parts; ++part) {
        const auto name = kNames[std::uniform_int_distribution<std::size_t>(0, std::size(kNames) - 1)(random)];
        switch (std::uniform_int_distribution<int>(0, 7)(random)) {
            case 0: bytes.insert(bytes.end(), std::uniform_int_distribution<std::size_t>(1, 9)(random), std::byte{0xFF}); break;
            case 1: putDeclaration(bytes, name, random() % 2 == 0); break;
            case 2: {  // cut short anywhere, or with its length out of range
                Bytes whole;
                putDeclaration(whole, name);
                if (random() % 2 == 0) whole[7] = static_cast<std::byte>(random() % 2 == 0 ? 2 : 80);
                whole.resize(std::uniform_int_distribution<std::size_t>(1, whole.size())(random));
                bytes.insert(bytes.end(), whole.begin(), whole.end());
                break;
            }
            case 3: put(bytes, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 4, 'M', 0x07, 'x', 0}); break;
            case 4: put(bytes, {0xFF, 0xFF, 0xFF, 0xFD}); break;
            default:
                for (int k = std::uniform_int_distribution<int>(1, 12)(random); k > 0; --k)
                    bytes.push_back(static_cast<std::byte>(random() % 3 == 0 ? 0xFF : random() % 256));
        }
    }
    return bytes;
}

TEST(CPRClassDeclarationScan, FindsWhatTheDeclarationTestFindsTriedAtEveryPosition) {
    std::mt19937 random(20261230);
    for (int round = 0; round < 4000; ++round) {
        const Bytes bytes = generated(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(bytes.size()) + " bytes");
        EXPECT_EQ(CPRProjectBytes::scanClassDeclarations(bytes), declarationsTriedEverywhere(bytes));
    }
}

TEST(CPRClassDeclarationScan, ADeclarationIsFoundAtEveryPositionUpToTheEnd) {
    // In FF bytes (each a candidate that the declaration test turns down) and in zeros,
    // with none to a few bytes behind it; and cut short by its NUL, where the last
    // candidates lie within the last 8 bytes.
    for (const int filler : {0x00, 0xFF}) {
        for (std::size_t before = 0; before < 40; ++before) {
            for (std::size_t after = 0; after < 3; ++after) {
                SCOPED_TRACE("filler " + std::to_string(filler) + ", " + std::to_string(before) + " before, " +
                             std::to_string(after) + " after");
                Bytes bytes(before, static_cast<std::byte>(filler));
                putDeclaration(bytes, "MFadeOut");
                bytes.insert(bytes.end(), after, static_cast<std::byte>(filler));
                const auto found = CPRProjectBytes::scanClassDeclarations(bytes);
                EXPECT_EQ(found, declarationsTriedEverywhere(bytes));
                if (filler == 0x00) {
                    EXPECT_EQ(found, (std::vector<ClassDeclarationAt>{{static_cast<std::int64_t>(before), "MFadeOut"}}));
                }
                Bytes cut(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(after + 3));
                EXPECT_EQ(CPRProjectBytes::scanClassDeclarations(cut), declarationsTriedEverywhere(cut));
            }
        }
    }
}

// A name wire: a length word counting the name and the four bytes of the terminator, the
// name's bytes as they are, then the terminator 00 EF BB BF.
TEST(CPRNameWire, HoldsTheLengthTheNameAndTheTerminator) {
    struct Case {
        const char* name;
        std::string_view text;
        Bytes want;
    };
    const auto wire = [](std::initializer_list<int> values) {
        Bytes bytes;
        put(bytes, values);
        return bytes;
    };
    const Case kCases[] = {
        {"empty", "", wire({0, 0, 0, 4, 0x00, 0xEF, 0xBB, 0xBF})},
        {"three letters", "Vox", wire({0, 0, 0, 7, 'V', 'o', 'x', 0x00, 0xEF, 0xBB, 0xBF})},
        {"bytes past ASCII kept as they are", "\xC3\xA9", wire({0, 0, 0, 6, 0xC3, 0xA9, 0x00, 0xEF, 0xBB, 0xBF})},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CPRProjectBytes::encodeNameWire(c.text), c.want);
    }
    // A wire of 300 bytes: the length word's upper bytes are used.
    const auto long300 = CPRProjectBytes::encodeNameWire(std::string(300, 'a'));
    ASSERT_EQ(long300.size(), 308u);
    EXPECT_EQ(readUInt32BE(long300, 0), 304u);
}

}  // namespace
