#pragma once

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Model/SessionFormat.h"

#include <cstddef>
#include <filesystem>
#include <cstdint>
#include <optional>
#include <span>

// What the writer fuzzers share: the template packs, harvested once from the
// real sessions of the shared fixtures when the fuzzer starts (as the engine's
// corpus test harvests them) and named to the writers by their variables; the
// connected writers; and one write of a session to a target in a scratch
// folder, with what must hold after it.
namespace WriterFuzzing {

// Harvests the packs into a scratch folder and names them to the writers. Ends
// the process with status 0 and one message when the fixtures are absent (the
// fuzzer has nothing to write with), and with status 1 when the harvest fails.
void prepare();

// The target format a fuzz input goes to, chosen by the input's length, so that
// each seed and its small mutations reach every format.
SessionFormat targetFor(std::span<const std::uint8_t> input, std::span<const SessionFormat> formats);

// Writes the session to a fresh target of that format with the connected writer.
// A refusal is the area's error (a VantrelError) and leaves no target behind; a
// success leaves the target. Anything else (another exception, a target left by
// a refusal, a temporary file left beside it) aborts, so the fuzzer records the input.
void write(const QRBSession& session, SessionFormat format);

// One fuzz input as an interchange document: decoded, and when it decodes,
// written to the format of `formats` that targetFor chooses.
void writeDocument(std::span<const std::uint8_t> input, std::span<const SessionFormat> formats);

// Reads a REAPER project from its bytes with the connected REAPER reader,
// prepared for the target format; nothing when the reader refuses it.
std::optional<QRBSession> readREAPER(std::span<const std::byte> bytes, SessionFormat target);

}  // namespace WriterFuzzing
