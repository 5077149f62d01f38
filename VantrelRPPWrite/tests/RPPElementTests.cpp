#include "VantrelRPPWrite/RPPElement.h"

#include "VantrelRPPRead/RPPTextSyntax.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

TEST(RPPTokenQuoting, FollowsTheQuotingRule) {
    struct Case {
        const char* name;
        std::string input;
        std::string want;
    };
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
    const std::string kTexts[] = {"", "Lead Vox", "#1", ";intro", "'solo", "say \"hi\" ok", "it's a \"b\" c",
                                  "x y ;z", "\"", "'", "\t", "#"};
    for (const auto& text : kTexts) {
        SCOPED_TRACE(text);
        const auto line = "NAME " + quoteRPPToken(text) + " 7";
        const auto tokens = ContainerBReader::tokenizeRPPLine(ContainerBReader::trimRPPLine(line));
        ASSERT_EQ(tokens.size(), 3u);
        EXPECT_EQ(ContainerBReader::unquoteRPPToken(tokens[1]), text);
        EXPECT_EQ(tokens[2], "7");
    }
}

TEST(RPPNumberText, WritesGoldenTexts) {
    struct Case {
        const char* name;
        RPPValue value;
        std::string want;
    };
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
    const double kValues[] = {1234567.0,      16777217.0,       9007199254740993.0, 4503599627370497.0,
                              1e15 + 1,       0.1,              1e-300,             5e-324,
                              1.7976931348623157e308, 44100.0 * 3600 * 24, -98765432.0, 2.0 / 3.0};
    for (const double value : kValues) {
        SCOPED_TRACE(value);
        const auto text = rppNumberText(value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        EXPECT_EQ(text.find_first_of(" \t\n"), std::string::npos);
    }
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
    project->addLine({});
    project->addRaw("RAW\nNEXT");
    auto empty = RPPElement::create("NOTES");
    empty->rawHeader = "";
    project->addChild(empty);
    auto raw = RPPElement::create("VST", {"ignored"});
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
    asText->addChildAsText(*item, 2, 2);
    EXPECT_EQ(asText->serialize(2, 1), asTree->serialize(2, 1));
}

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
