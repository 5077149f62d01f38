#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The stereo panner of a Cubase/Nuendo channel: the "Panner" attribute of the channel
// node (the inline mixer channel at the start of a track's MAudioTrack body: u16 1, the
// class name, 8 bytes, the attribute count, the attributes). Its "PannerType" holds the
// panner mode in "Value" and its "audioComponent" blob the plug-in state: two
// little-endian singles (left and right position, 0 to 1) and three words.
namespace CPRTrackPanners {

// Where the body of the track's MAudioTrack object begins in a track brick: behind the
// brick's first MAudioTrack declaration (+26), else behind the first class reference
// slot naming it (+8). `classReferences` are (position, class) pairs of the brick.
// Throws CPRError "track block has no MAudioTrack instance".
std::int64_t locateAudioTrackInstance(const std::vector<std::byte>& brick,
                                      const std::vector<std::pair<std::int64_t, std::string>>& classReferences);

// The node's "Panner" attribute: where its name starts and where the attribute ends.
// Throws CPRError "channel node is not inline" or "channel node lacks a Panner attribute"
// (and the attribute readers' errors, naming the byte, for a node cut short).
std::pair<std::int64_t, std::int64_t> locatePannerAttribute(const std::vector<std::byte>& bytes, std::int64_t node);

// Sets the stereo panner to the positions `left` and `right` (-100 to 100): panner mode 1
// and the state's singles (position + 100) / 200, its last twelve bytes 0, 1, 0. The
// bytes keep their length. Throws CPRError "channel Panner lacks PannerType.Value",
// "channel Panner state blob too short", or for a position that is not a number in
// -100...100 (a state that would put the panner off its scale).
void writeStereoPannerState(std::vector<std::byte>& bytes, std::int64_t node, double left, double right);

// Sets the stereo panner to a balance at `position` (-100 to 100): panner mode 2, the
// state's first single (position + 100) / 200 and its second 0.5, its words as they are.
// A stereo channel Cubase saves holds this panner (centred: 0.5, 0.5, then the words 4, 2,
// 0). The bytes keep their length. Throws CPRError as writeStereoPannerState.
void writeStereoBalanceState(std::vector<std::byte>& bytes, std::int64_t node, double position);

}  // namespace CPRTrackPanners
