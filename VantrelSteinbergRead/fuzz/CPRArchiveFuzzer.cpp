// libFuzzer entry for the Steinberg container, graph and project model parse: any input must
// either parse or fail with the reader's own error, without a crash, hang,
// sanitizer report or stray exception type.
#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/CPRMarkers.h"
#include "VantrelSteinbergRead/CPRMidi.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/CPRTrackVersions.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = std::as_bytes(std::span(data, size));
    try {
        const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
        // Owner lookups as the project model makes them (a few classes: each scans the file).
        int lookups = 0;
        for (const auto& [name, declaration] : parsed.classesByName)
            if (++lookups <= 4)
                (void)CPRChunkChain::findOwnersOfClass(parsed.data, 0, static_cast<std::int64_t>(parsed.data.size()),
                                                   declaration, parsed.geometry);
        // The content decoders never throw: what they cannot read becomes a diagnostic.
        const auto words = CPRMidi::registryWords(parsed);
        (void)CPRMidi::readMidiParts(parsed, words);
        (void)CPRMarkers::readMarkerTracks(parsed);
        if (const auto collection = parsed.classesByName.find("MTrackVariationCollection");
            collection != parsed.classesByName.end())
            for (const auto& owner : CPRChunkChain::findOwnersOfClass(parsed.data, 0, static_cast<std::int64_t>(parsed.data.size()),
                                                                      collection->second, parsed.geometry))
                (void)CPRTrackVersions::readTrackVersionFrames(parsed, owner.bodyStart, owner.bodySize, words);
        for (const auto& root : parsed.simpleRoots) {
            try {
                (void)CPRParsedArchive::findUniqueRootObject(parsed, root.name, root.declarations.back().className,
                                                             root.name == "Version" ? 2 : 0);
            } catch (const CPRError&) {
            }
        }
    } catch (const CPRError&) {
    }
    try {
        (void)CPRChunkChain::readVersionRoot(bytes);
    } catch (const CPRError&) {
    }
    // The whole project model, as an import reads it: track list, events, MIDI parts with
    // their lanes, mixer, pool and video.
    try {
        (void)CPRProjectParse::parseProjectModel(bytes);
    } catch (const CPRError&) {
    }
    // The attribute codec on its own, from the start of the input.
    if (size >= 4) {
        try {
            const auto count = static_cast<std::int64_t>(data[0] & 0x0F);
            const auto read = FAttributes::readFAAttributes(bytes, 1, count);
            (void)FAttributes::encodeFAAttributes(read.value);
        } catch (const CPRError&) {
        }
    }
    return 0;
}
