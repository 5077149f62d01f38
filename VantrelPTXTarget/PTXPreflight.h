#pragma once

#include "VantrelCore/Model/QRBPoolFile.h"
#include "VantrelCore/Model/QRBTargetDiagnostic.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// What a session written from a session description would get wrong or cannot carry, as
// findings with "ptx." ids: folder graph faults, renamed playlists, divided
// tracks, unresolved routing, unusual bus names, unsupported track types, more
// audio files, audio regions or distinct fade settings than a session holds
// and the MIDI checks. Errors block the write. Pure; raises nothing.

// The findings, in the order of the checks; `poolFiles` are the session's pool
// files as the document holds them, before the media are placed.
std::vector<QRBTargetDiagnostic> runPTXPreflight(const PTXSessionSpec& spec, std::span<const QRBPoolFile> poolFiles);

// The refusal ("ptx.pool-file-count") of a pool of more audio files than a
// session holds (a region names its file by a 16-bit number), else nothing.
std::optional<QRBTargetDiagnostic> audioFileCountRefusal(std::span<const QRBPoolFile> poolFiles);

// (name, type) of every track whose type the session builder cannot write.
std::vector<std::pair<std::string, std::string>> unsupportedPTXTrackTypes(const PTXSessionSpec& spec);

// True when the clip loops and reads past the end of its source that has content.
bool isLoopedMIDIClip(const PTXMIDIClipSpec& clip, const PTXMIDISourceSpec& source);

// The clips that repeat source content, in order (the first source of an id counts).
std::vector<PTXMIDIClipSpec> loopedMIDIClips(const std::vector<PTXMIDIClipSpec>& clips, const std::vector<PTXMIDISourceSpec>& sources);
