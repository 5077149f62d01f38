#pragma once

#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/CPRMediaOwner.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Video objects written byte by byte: descriptors, events, Track Versions, video tracks
// and Video pool children. No real project of the shared fixtures holds video, so these
// are the only video the tests see. Classes are declared inline the first time a writer
// needs them (recorded in the landmarks as "class:<name>") and referred to afterwards.
namespace CPRVideoTestObjects {

using Landmarks = std::map<std::string, std::int64_t>;

struct Descriptor {
    int family = 1;  // 1: clip class with its base class, Video File; 2: plain, Movie; 3: with base, Movie; 4: plain, Video File
    std::string clipName = "Scene";
    std::string fileName = "scene.mov";
    std::string extension = "mov";
    std::string directory = "/Movies/";
    bool referToClipClass = false;          // refer to the clip class of an earlier descriptor
    std::optional<std::uint64_t> identity;  // the "VideoFile" identity; by default the filename anchor
};

struct Event {
    double start = 0.0;
    double duration = 2.0;
    double sourceIn = 0.0;
    std::uint32_t runtimeID = 0;      // compact events
    std::optional<Descriptor> media;  // a full event
};

struct Version {
    std::string name = "v1";
    std::optional<std::vector<Event>> events;  // none: the version keeps no events
};

struct Track {
    std::vector<Event> events;
    // Suffix family: "riff2", "rif2-versions", "rif2-notepad", "plain4", "inline4",
    // "coloured5", "writer5", "coloured6", "generic3", "generic5" (the generic ones refer
    // to classes declared by an earlier track).
    std::string suffix = "plain4";
    std::vector<Version> versions;
    std::uint32_t finalKind = 24;
};

// Declares `name` inline the first time, refers to it afterwards; returns whether it declared.
bool classHead(CPRFixtureWriter& w, Landmarks& at, std::string_view name, std::uint16_t revision);
void descriptor(CPRFixtureWriter& w, Landmarks& at, const Descriptor& d);
void event(CPRFixtureWriter& w, Landmarks& at, const Event& e);
void eventList(CPRFixtureWriter& w, Landmarks& at, const std::vector<Event>& events);
void versionCollectionBody(CPRFixtureWriter& w, Landmarks& at, const std::vector<Version>& versions);
void trackPayload(CPRFixtureWriter& w, Landmarks& at, const Track& track);
// A whole track-list child: the "MVideoTrackEvent" class, its size and payload.
void trackChild(CPRFixtureWriter& w, Landmarks& at, const Track& track);
// The payload of a full Video folder child: the descriptor and its pool record.
void poolLeaf(CPRFixtureWriter& w, Landmarks& at, const Descriptor& d);
// The payload of a compact Video folder child.
void compactPoolEntry(CPRFixtureWriter& w, std::uint64_t runtimeID);

// A buffer for decoding single objects: 300 zero bytes (so filename anchors are positive)
// and a base declaration of "MListNode"; references count from offset 0.
struct Standalone {
    CPRFixtureWriter w;
    Landmarks at;
    CPRGeometry geometry() const;
    // A context knowing the "MListNode" declaration.
    CPRMediaOwnerContext context(bool strict = true) const;
};
Standalone standalone(int width);

}  // namespace CPRVideoTestObjects
