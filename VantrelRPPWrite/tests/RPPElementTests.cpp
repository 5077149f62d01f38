/*
 * Pins down the text form of a project: how tokens are quoted, how numbers are written, and how
 * elements nest and indent. Token and number rules are tested first, since the element tests build
 * on them. The same chunk can be produced as a tree, as a finished text child, in pieces through a
 * callback or directly by the chunk writer, and these routes are held to identical bytes. A change
 * to one route therefore has to be made in the others too.
 */
#include "VantrelRPPWrite/RPPElement.h"

#include "VantrelRPPRead/RPPTextSyntax.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

// Quotes are added for an empty text, a blank, or a leading quote, "#" or ";". Double quotes are
// the first choice, apostrophes serve a text that holds a double quote, and backticks one that
// holds both.
TEST(RPPTokenQuoting, FollowsTheQuotingRule) {
    struct Case {
        const char* name;
        std::string input;
        std::string want;
    };
    // With all three quote characters present no delimiter is free, so backticks inside the text
    // become apostrophes. A carriage return with its line feed gives one blank, not two. The
    // no-break space shares its lead byte C2 with the next-line character but is kept, so looking
    // at the lead byte alone is not enough. Literals such as "\xA8" "b" are split because the hex
    // escape would otherwise take the "b" as another digit.
    const Case kCases[] = {
        {"empty", "", "\"\""},
        {"plain word", "Vocals", "Vocals"},
        {"blank", "Lead Vox", "\"Lead Vox\""},
        {"tab", "a\tb", "\"a\tb\""},
        {"blank and double quote", "say \"hi\"", "'say \"hi\"'"},
        {"blank, both quotes, backtick", "it's `a` \"b\"", "`it's 'a' \"b\"`"},
        {"leading apostrophe, no blank", "'solo", "\"'solo\""},
        {"leading double quote, no blank", "\"x", "'\"x'"},
        {"leading backtick", "`x", "\"`x\""},
        {"double quote inside a word", "a\"b", "a\"b"},
        // REAPER reads a word starting with "#" or ";" as a comment.
        {"leading hash", "#1", "\"#1\""},
        {"leading semicolon", ";intro", "\";intro\""},
        {"hash inside a word", "take#2", "take#2"},
        {"hash with double quote", "#\"x", "'#\"x'"},
        // A line break cannot live inside a token: it becomes a blank.
        {"line feed", "two\nlines", "\"two lines\""},
        {"carriage return and line feed", "a\r\nb", "\"a b\""},
        {"lone carriage return", "a\rb", "\"a b\""},
        {"vertical tab", "a\vb", "\"a b\""},
        {"form feed", "a\fb", "\"a b\""},
        {"line feed with both quotes", "it's\n\"x\"", "`it's \"x\"`"},
        {"unicode line separator", "a\xE2\x80\xA8" "b", "\"a b\""},
        {"next line", "a\xC2\x85" "b", "\"a b\""},
        // Longer texts are looked at eight bytes at a time: what the rule looks at anywhere in them.
        {"a path with a blank past eight bytes", "/Volumes/Media/Audio Files/kick.wav", "\"/Volumes/Media/Audio Files/kick.wav\""},
        {"a long plain word", "/Volumes/Media/Audio_Files/kick.wav", "/Volumes/Media/Audio_Files/kick.wav"},
        {"a blank and a double quote past eight bytes", "0123456789 say \"hi\"", "'0123456789 say \"hi\"'"},
        {"a line separator past eight bytes", "0123456789a\xE2\x80\xA8" "b", "\"0123456789a b\""},
        {"a no-break space past eight bytes", "0123456789\xC2\xA0x", "0123456789\xC2\xA0x"},
        {"an accented letter past eight bytes", "0123456789caf\xC3\xA9", "0123456789caf\xC3\xA9"},
        {"other UTF-8 kept", "Caf\xC3\xA9", "Caf\xC3\xA9"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quoteRPPToken(c.input), c.want);
    }
}

// Every quoted token reads back through the project reader's tokeniser as one
// token with the text it was given (line breaks excepted, which become blanks).
TEST(RPPTokenQuoting, ReadsBackAsOneToken) {
    // No text here holds a backtick: beside both other quotes it would be written as an apostrophe
    // and not read back equal.
    const std::string kTexts[] = {"", "Lead Vox", "#1", ";intro", "'solo", "say \"hi\" ok", "it's a \"b\" c",
                                  "x y ;z", "\"", "'", "\t", "#"};
    for (const auto& text : kTexts) {
        SCOPED_TRACE(text);
        // The 7 after the token shows that the closing quote was found: with a wrong delimiter the
        // text would run on into it or break into more tokens.
        const auto line = "NAME " + quoteRPPToken(text) + " 7";
        const auto tokens = RPPReader::tokenizeRPPLine(RPPReader::trimRPPLine(line));
        // Stops the test on a wrong count, because the next lines index the tokens.
        ASSERT_EQ(tokens.size(), 3u);
        EXPECT_EQ(RPPReader::unquoteRPPToken(tokens[1]), text);
        EXPECT_EQ(tokens[2], "7");
    }
}

TEST(RPPNumberText, WritesGoldenTexts) {
    struct Case {
        const char* name;
        // The type held decides the path: 48000.0 is formatted as a floating-point number,
        // std::int64_t{-42} as an integer.
        RPPValue value;
        std::string want;
    };
    // Whole numbers below 1e15 take the six-digit "%g" form if it is exact and their full digits
    // if not: 158760000 fits as 1.5876e+08, but 158760001 would lose its last digit. Fractions
    // from 1e-4 up to 1e15 stay in fixed form, which is why 4503599627370495.5 has an exponent.
    // The largest unsigned value must not pass through a double, which would round it up to
    // 18446744073709551616.
    const Case kCases[] = {
        {"zero", 0.0, "0"},
        {"negative zero", -0.0, "-0"},
        {"one", 1.0, "1"},
        {"minus one", -1.0, "-1"},
        {"hundred", 100.0, "100"},
        {"sample rate", 48000.0, "48000"},
        {"largest six digits", 999999.0, "999999"},
        {"million keeps %g", 1000000.0, "1e+06"},
        {"round millions keep %g", 2500000.0, "2.5e+06"},
        // "%g" would write 1.23457e+06, which reads back as another value.
        {"seven significant digits", 1234567.0, "1234567"},
        {"negative seven digits", -1234567.0, "-1234567"},
        {"sample position", 158760000.0, "1.5876e+08"},
        {"odd sample position", 158760001.0, "158760001"},
        {"below 1e15", 999999999999999.0, "999999999999999"},
        {"1e15 shortest", 1e15, "1e+15"},
        {"half", 0.5, "0.5"},
        {"negative fraction", -2.25, "-2.25"},
        {"ten thousandth", 0.0001, "0.0001"},
        {"below ten thousandth", 0.00001, "1e-05"},
        {"third", 1.0 / 3.0, "0.3333333333333333"},
        {"large fraction", 123456789.125, "123456789.125"},
        {"a half between two whole numbers", 2.5, "2.5"},
        {"a half just below 2^52", 4503599627370495.5, "4.5035996273704955e+15"},
        {"nan", std::nan(""), "nan"},
        {"infinity", std::numeric_limits<double>::infinity(), "inf"},
        {"negative infinity", -std::numeric_limits<double>::infinity(), "-inf"},
        {"integer", std::int64_t{-42}, "-42"},
        {"large integer", std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {"unsigned beyond signed range", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {"text", "NAME", "NAME"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.description(), c.want);
    }
}

// Every finite double's text reads back as the same double.
TEST(RPPNumberText, ReadsBackExactly) {
    // Chosen where precision runs out: 16777217 is 2^24 + 1, which a float cannot hold, 5e-324 is
    // the smallest positive double and 1.797...e308 the largest. The product is one day of samples
    // at 44100.
    const double kValues[] = {1234567.0,      16777217.0,       9007199254740993.0, 4503599627370497.0,
                              1e15 + 1,       0.1,              1e-300,             5e-324,
                              1.7976931348623157e308, 44100.0 * 3600 * 24, -98765432.0, 2.0 / 3.0};
    for (const double value : kValues) {
        SCOPED_TRACE(value);
        const auto text = rppNumberText(value);
        // Compared exactly, with no tolerance, since the text has to give back the same double.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        // A blank or line break inside the number would split it into several tokens on its line.
        EXPECT_EQ(text.find_first_of(" \t\n"), std::string::npos);
    }
}

// A number that is not whole, from 1e-4 up to 1e15, is written as the
// shortest fixed text that reads back as it: the text of std::to_chars in
// fixed form. Times at the common sample rates, decimals of every length,
// their neighbours one step away, and values near the largest magnitudes.
TEST(RPPNumberText, AFractionIsTheShortestFixedTextThatReadsBack) {
    // 0.1 + 0.2 is 0.30000000000000004 and needs all 17 digits, while 0.3 needs one. The large
    // sums have fractions of a power of two, so the doubles hold them exactly.
    std::vector<double> values{0.1, 0.2, 0.3, 4.02, 0.0001, 0.00015, 0.02, 1.0 / 3, 2.0 / 3, 123456789.125,
                               0.1 + 0.2, 1e14 + 0.5, 2.8e14 + 0.25, 7.0368744177664e13 + 0.125};
    for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
        for (std::int64_t sample = 1; sample < 200000; sample += 37) {
            values.push_back(static_cast<double>(sample) / rate);
            // The factor carries the times up to about 4.5 million seconds, leaving fewer bits for
            // the fraction. The product reaches about 2e11 and needs the 64-bit sample counter.
            values.push_back(static_cast<double>(sample * 1000003) / rate);
        }
    }
    double scale = 1;
    for (int decimals = 1; decimals <= 12; ++decimals) {
        scale *= 10;
        // Gives 1, 4, 13, 40 and so on up to 2391484, each divided by the current power of ten.
        for (std::int64_t whole = 1; whole < 5000000; whole = whole * 3 + 1) values.push_back(static_cast<double>(whole) / scale);
    }
    // Taken before the loop because the loop appends to the same vector; testing against
    // values.size() would never end.
    const auto count = values.size();
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(std::nextafter(values[i], 0.0));
        values.push_back(std::nextafter(values[i], INFINITY));
    }
    // Without a precision argument std::to_chars gives the fewest digits that read back as the
    // value. The buffer is ample, as the filter below lets through magnitudes under 1e15 only.
    const auto reference = [](double value) {
        char buffer[400];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        return std::string(buffer, result.ptr);
    };
    int compared = 0;
    for (const double magnitude : values) {
        for (const double value : {magnitude, -magnitude}) {
            // Whole numbers and magnitudes outside the range follow other forms, such as 1e+06 or
            // 1e-05, and cannot match the fixed reference. The neighbour just below 0.0001 drops
            // out here too.
            if (std::fabs(value) < 1e-4 || std::fabs(value) >= 1e15 || value == std::nearbyint(value)) continue;
            ++compared;
            ASSERT_EQ(rppNumberText(value), reference(value)) << std::hexfloat << value;
        }
    }
    // Guards against a filter that skips nearly everything and lets the test pass without
    // comparing. The lists give about 325000 candidates, counting neighbours and both signs.
    EXPECT_GT(compared, 100000);
}

TEST(RPPElementSerialization, WritesGoldenText) {
    auto project = RPPElement::create("REAPER_PROJECT", {"0.1", "7.0/vantrel", "1700000000"});
    project->addLine({"SAMPLERATE", 48000, 0, 0});
    auto track = RPPElement::create("TRACK", {"{0F1E2D3C-0000-0000-0000-000000000001}"});
    track->addLine({"NAME", "#1 Lead Vox"});
    track->addLine({"VOLPAN", 1.0, 0.0, -1.0, -1.0, 1.0});
    auto item = RPPElement::create("ITEM");
    item->addLine({"POSITION", 1.5});
    auto source = RPPElement::create("SOURCE", {"WAVE"});
    source->addLine({"FILE", "Audio Files/Lead Vox.wav"});
    item->addChild(source);
    track->addChild(item);
    project->addChild(track);
    // A line without tokens is still written, as its indentation and a line feed.
    project->addLine({});
    // Raw text is indented at its first line only: NEXT comes out at the left margin.
    project->addRaw("RAW\nNEXT");
    auto empty = RPPElement::create("NOTES");
    // An empty raw header differs from none: the blank after the tag is written, "<NOTES ", where
    // ITEM above ends right after its tag.
    empty->rawHeader = "";
    project->addChild(empty);
    auto raw = RPPElement::create("VST", {"ignored"});
    // A raw header takes the place of the parameters, so "ignored" does not appear, and it is
    // written without quoting, so it has to carry its own quotes.
    raw->rawHeader = "\"VST: ReaEQ (Cockos)\" reaeq.dll 0";
    project->addChild(raw);

    EXPECT_EQ(project->serialize(2, 0),
              "<REAPER_PROJECT 0.1 7.0/vantrel 1700000000\n"
              "  SAMPLERATE 48000 0 0\n"
              "  <TRACK {0F1E2D3C-0000-0000-0000-000000000001}\n"
              "    NAME \"#1 Lead Vox\"\n"
              "    VOLPAN 1 0 -1 -1 1\n"
              "    <ITEM\n"
              "      POSITION 1.5\n"
              "      <SOURCE WAVE\n"
              "        FILE \"Audio Files/Lead Vox.wav\"\n"
              "      >\n"
              "    >\n"
              "  >\n"
              "  \n"
              "  RAW\nNEXT\n"
              "  <NOTES \n"
              "  >\n"
              "  <VST \"VST: ReaEQ (Cockos)\" reaeq.dll 0\n"
              "  >\n"
              ">\n");
}

// The parent keeps a reference to the child, not a copy: a line added after addChild appears at
// both places where the child stands. Indentation is width times level, here 4 at level 1 and 8
// for the children.
TEST(RPPElementSerialization, WritesSharedElementsAsTheyAreAtTheEnd) {
    auto root = RPPElement::create("ROOT");
    auto child = RPPElement::create("MARKERS", {"a b"});
    root->addChild(child);
    root->addChild(child);
    child->addLine({"M", 1});  // changed after it was added
    EXPECT_EQ(root->serialize(4, 1),
              "    <ROOT\n"
              "        <MARKERS \"a b\"\n"
              "            M 1\n"
              "        >\n"
              "        <MARKERS \"a b\"\n"
              "            M 1\n"
              "        >\n"
              "    >\n");
}

TEST(RPPElementSerialization, AChildAddedAsTextIsWrittenAsTheChildItself) {
    auto item = RPPElement::create("ITEM");
    item->addLine({"POSITION", 1.5});
    auto source = RPPElement::create("SOURCE", {"WAVE"});
    source->addLine({"FILE", "a b.wav"});
    item->addChild(source);
    auto asTree = RPPElement::create("TRACK");
    asTree->addChild(item);
    auto asText = RPPElement::create("TRACK");
    // The text is indented when it is added, so width and level must be those the item will have
    // in the final output: the track is written at level 1, its child at 2.
    asText->addChildAsText(*item, 2, 2);
    EXPECT_EQ(asText->serialize(2, 1), asTree->serialize(2, 1));
}

// The text handed on in pieces is serialize's text; a piece ends after a child
// once it holds a megabyte, so no piece is much longer than that plus one child.
TEST(RPPElementSerialization, TextHandedOnInPiecesIsTheSerializedText) {
    // The padding lengthens the NAME line, which lets a case make one child larger than a whole
    // piece.
    const auto itemText = [](std::size_t index, std::size_t padding) {
        auto item = RPPElement::create("ITEM");
        item->addLine({"POSITION", static_cast<double>(index) * 0.5});
        item->addLine({"NAME", "take " + std::to_string(index) + std::string(padding, 'x')});
        auto source = RPPElement::create("SOURCE", {"WAVE"});
        source->addLine({"FILE", "Audio Files/a b " + std::to_string(index) + ".wav"});
        item->addChild(source);
        return item;
    };
    const auto project = [&](std::size_t tracks, std::size_t items, std::size_t padding, bool asText) {
        auto root = RPPElement::create("REAPER_PROJECT", {"0.1", "7.0", "1"});
        root->addLine({"SAMPLERATE", 48000, 0, 0});
        for (std::size_t t = 0; t < tracks; ++t) {
            auto track = RPPElement::create("TRACK", {"{T" + std::to_string(t) + "}"});
            track->addLine({"NAME", "Track " + std::to_string(t)});
            for (std::size_t i = 0; i < items; ++i) {
                if (asText) {
                    track->addChildAsText(*itemText(i, padding), 2, 2);
                } else {
                    track->addChild(itemText(i, padding));
                }
            }
            root->addChild(track);
        }
        root->addRaw("RAW\nNEXT");
        return root;
    };
    const std::size_t kPiece = std::size_t{1} << 20;
    struct Case {
        const char* name;
        RPPElementRef root;
        int level;
        std::size_t longestChild;  // bound on what one child adds past a piece
    };
    // An item without padding takes about 124 bytes, so 20 tracks of 1000 items come to some 2.5
    // million bytes, enough for several pieces. In the last case two items of 1.5 megabytes make
    // 3, more than the 2.5 that one piece may hold there.
    const Case kCases[] = {
        {"empty element", RPPElement::create("NOTES"), 0, 0},
        {"one small project", project(2, 3, 0, false), 0, 200},
        {"items as trees, several pieces", project(20, 1000, 0, false), 0, 200},
        {"items as text, several pieces", project(20, 1000, 0, true), 1, 200},
        {"items longer than a piece", project(1, 2, kPiece + kPiece / 2, true), 2, kPiece + kPiece / 2 + 200},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> pieces;
        // Each piece is copied, so the checks do not rely on the view after the callback returns.
        c.root->serializeTo([&](std::string_view piece) { pieces.emplace_back(piece); }, 2, c.level);
        std::string joined;
        for (const auto& piece : pieces) {
            EXPECT_FALSE(piece.empty());
            EXPECT_LE(piece.size(), kPiece + c.longestChild);
            joined += piece;
        }
        // A plain comparison keeps a mismatch from printing two texts of several megabytes.
        EXPECT_TRUE(joined == c.root->serialize(2, c.level)) << "differs from the serialized text";
        // Small projects may arrive as a single piece; past this size one piece would break the
        // length bound above.
        if (joined.size() > 2 * kPiece + c.longestChild) {
            EXPECT_GT(pieces.size(), std::size_t{1});
        }
    }
}

// A chunk written straight as text is the chunk built as a tree and added as a
// finished child, at every level and indentation: tokens quoted as needed,
// integers, numbers of every kind, nested chunks written either way.
TEST(RPPChunkText, WritesWhatTheTreeOfTheSameChunkWrites) {
    // Built once and used by both writers, so a difference between their texts cannot come from
    // the nested envelope. Its parameter "a b" needs quotes, which tests the header as well.
    const auto envelope = [] {
        auto volume = RPPElement::create("VOLENV", {"a b"});
        volume->addLine({"PT", 0.0, 1.0, 0});
        return volume;
    }();
    const auto asTree = [&](int width, int level) {
        auto item = RPPElement::create("ITEM");
        item->addLine({"POSITION", -0.0});
        item->addLine({"NAME", "#1 Lead \"Vox\" 'x'"});
        item->addLine({"EMPTY", ""});
        item->addLine({"NUMBERS", 1e300, 1.0 / 3, 1e-7, 123456789.0, std::numeric_limits<double>::quiet_NaN(),
                       -std::numeric_limits<double>::infinity(), 0.0, 1.0, 9.0, 9.5, 10.0, -1.0, 0.5});
        item->addLine({"INTEGERS", std::int64_t{-9}, std::uint64_t{18446744073709551615ull}, 0u, 7, 9, 10, -1});
        // Words at the edges of plain: a leading backtick or ";", a line break's lead byte, other UTF-8.
        item->addLine({"WORDS", "`x", ";c", "a\xC2\x85" "b", "caf\xC3\xA9", "x'", "a\xE2\x80\xA8" "b", "#"});
        item->addLine({"KEYWORD"});
        auto source = RPPElement::create("SOURCE", {"WAVE"});
        source->addLine({"FILE", "Audio Files/a b.wav"});
        item->addChild(source);
        item->addChild(envelope);
        item->addLine({"YPOS", 0.5, 0.25, 2});
        auto track = RPPElement::create("TRACK");
        track->addChildAsText(*item, width, level);
        // Takes the stored text from the track's first child, free of the track's own lines.
        // std::get throws if the child was not stored as raw text.
        return std::get<RPPRawText>(track->children.front()).text;
    };
    const auto asText = [&](int width, int level) {
        RPPChunkText chunk(width, level);
        chunk.open("ITEM");
        chunk.line("POSITION", -0.0);
        chunk.line("NAME", std::string("#1 Lead \"Vox\" 'x'"));
        // A default string view has a null data pointer and length 0; it must still give the token
        // "", as the empty string does in the tree.
        chunk.line("EMPTY", std::string_view());
        chunk.line("NUMBERS", 1e300, 1.0 / 3, 1e-7, 123456789.0, std::numeric_limits<double>::quiet_NaN(),
                   -std::numeric_limits<double>::infinity(), 0.0, 1.0, 9.0, 9.5, 10.0, -1.0, 0.5);
        chunk.line("INTEGERS", std::int64_t{-9}, std::uint64_t{18446744073709551615ull}, 0u, 7, 9, 10, -1);
        // Passes literals, a std::string and a std::string_view in one line, so each kind of
        // argument goes through the quoting rule.
        chunk.line("WORDS", "`x", std::string(";c"), std::string_view("a\xC2\x85" "b"), "caf\xC3\xA9", "x'",
                   "a\xE2\x80\xA8" "b", "#");
        chunk.line("KEYWORD");
        chunk.open("SOURCE", "WAVE");
        chunk.line("FILE", "Audio Files/a b.wav");
        chunk.close();
        chunk.element(*envelope);
        chunk.line("YPOS", 0.5, 0.25, 2);
        chunk.close();
        return chunk.take();
    };
    // Width 0 writes no indentation at any level; level 20 at width 4 needs 80 blanks.
    for (const int width : {0, 2, 4}) {
        // Level 20 at width 4 indents past the blanks a line is begun with in one append.
        for (const int level : {0, 1, 2, 3, 20}) {
            SCOPED_TRACE("width " + std::to_string(width) + ", level " + std::to_string(level));
            EXPECT_EQ(asText(width, level), asTree(width, level));
        }
    }
    // A chunk that starts with a child built as a tree.
    RPPChunkText alone(2, 2);
    // Here no open() comes first, so the writer has to begin with the element at the starting
    // level it was given.
    alone.element(*envelope);
    auto track = RPPElement::create("TRACK");
    track->addChildAsText(*envelope, 2, 2);
    EXPECT_EQ(alone.take(), std::get<RPPRawText>(track->children.front()).text);
}

// Edits go by a line's first token and leave the order of the rest alone. PEAKCOL keeps its place
// before FXCHAIN, whereas NCHAN, new to the track, lands after it. Removing returns the number of
// lines taken out, and a search without a match gives null.
TEST(RPPElementEditing, FindsReplacesAndRemovesLinesByKeyword) {
    auto track = RPPElement::create("TRACK");
    track->addLine({"NAME", "a"});
    track->addLine({"PEAKCOL", 1});
    auto fx = RPPElement::create("FXCHAIN");
    track->addChild(fx);
    track->addLine({"AUXRECV", 0, 0});
    track->addLine({"AUXRECV", 1, 0});

    track->replaceOrAddLine({"PEAKCOL", 5});   // replaced where it stands
    track->replaceOrAddLine({"NCHAN", 4});     // appended
    EXPECT_EQ(track->removeLines("AUXRECV"), 2u);
    ASSERT_NE(track->findLine("NAME"), nullptr);
    EXPECT_EQ(track->findLine("MISSING"), nullptr);
    EXPECT_EQ(track->childElements("FXCHAIN").size(), 1u);
    EXPECT_EQ(track->serialize(),
              "<TRACK\n"
              "  NAME a\n"
              "  PEAKCOL 5\n"
              "  <FXCHAIN\n"
              "  >\n"
              "  NCHAN 4\n"
              ">\n");
}

}  // namespace
