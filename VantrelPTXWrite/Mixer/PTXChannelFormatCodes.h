#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The channel format codes of a session's buses, routes and send carriers. A
// lookup of a name or code a table does not hold gives nothing; names compare
// exactly ("Stereo" is not "stereo").
namespace PTXChannelFormatCodes {

// The format code of a channel format name: 0 mono, 1 stereo, 2 "3.0", 3 "4.0",
// 5 the 5.0 family, 6 the 5.1 family, 13 the 7.0 and 9.0 families, 14 "7.1" and
// "7.1.2", 10 the larger 7.1 and 9.1 formats.
std::optional<std::uint8_t> formatCode(std::string_view format);

// The channel count of a format code's base layout.
std::optional<int> codeChannelCount(std::uint8_t code);

// The two channel groups an immersive format adds to its base channels.
struct ImmersiveLayout {
    std::uint8_t firstCode = 0;
    int firstChannels = 0;
    std::uint8_t secondCode = 0;
    int secondChannels = 0;
    friend bool operator==(const ImmersiveLayout&, const ImmersiveLayout&) = default;
};
std::optional<ImmersiveLayout> immersiveLayout(std::string_view format);

// The whole channel count of a format: its base layout and both groups.
std::optional<int> channelCount(std::string_view format);

// The family code path rows carry for a format; 1 for a format it does not know.
std::uint8_t familyCode(std::string_view format);

// The three codes of a hardware bus's rows and how many of its channels, from
// the end of its list, form the second channel group.
struct CodeTriple {
    std::uint8_t c0 = 1;
    std::uint8_t c1 = 1;
    std::uint8_t c2 = 1;
    int extraChannels = 0;
    friend bool operator==(const CodeTriple&, const CodeTriple&) = default;
};
CodeTriple codeTriple(std::string_view format);

}  // namespace PTXChannelFormatCodes
