#pragma once

#include "VantrelCore/Model/QRBBus.h"
#include "VantrelCore/Model/QRBColor.h"
#include "VantrelCore/Model/QRBMIDI.h"
#include "VantrelCore/Model/QRBMarker.h"
#include "VantrelCore/Model/QRBPoolFile.h"
#include "VantrelCore/Model/QRBTempoPoint.h"
#include "VantrelPTXWrite/Spec/PTXMIDISpecs.h"
#include "VantrelPTXWrite/Spec/PTXPoolFileSpec.h"
#include "VantrelPTXWrite/Spec/PTXRoutingSpecs.h"
#include "VantrelPTXWrite/Spec/PTXTimelineSpecs.h"

#include <optional>
#include <vector>

// The document's records in the Pro Tools writer's own terms: each takes the
// fields the writer reads and nothing else. The projection converts once, so
// the writer never sees a document type.
namespace PTXWriterRecords {

std::optional<PTXRGBColor> color(const std::optional<QRBColor>& color);

std::vector<PTXTempoPointSpec> tempoMap(const std::vector<QRBTempoPoint>& points);
std::vector<PTXMeterPointSpec> meterMap(const std::vector<QRBMeterPoint>& points);

PTXMarkerSpec marker(const QRBMarker& marker);
std::vector<PTXMarkerSpec> markers(const std::vector<QRBMarker>& markers);

std::vector<PTXSubPathSpec> subPaths(const std::vector<QRBSubPath>& subPaths);
std::vector<PTXHardwareBusSpec> hardwareBuses(const std::vector<QRBHardwareBus>& buses);

// A source's "ptx.sourceOffsetTick" provenance becomes its unplaced offset; the
// other provenance, the sample positions of events and the SysEx data are not read.
PTXMIDISourceSpec midiSource(const QRBMIDISource& source);
std::vector<PTXMIDISourceSpec> midiSources(const std::vector<QRBMIDISource>& sources);

// The clip's colour and timebase are not read: a Pro Tools MIDI clip follows its track.
PTXMIDIClipSpec midiClip(const QRBMIDIClip& clip);
std::vector<PTXMIDIClipSpec> midiClips(const std::vector<QRBMIDIClip>& clips);

// A pool file once the media pipeline has placed and probed it: its kind and the
// name it is shown under are settled here by the document's rules; its regions,
// hints of rate and depth, original path and availability are not read.
PTXPoolFileSpec poolFile(const QRBPoolFile& file);
std::vector<PTXPoolFileSpec> poolFiles(const std::vector<QRBPoolFile>& files);

}  // namespace PTXWriterRecords
