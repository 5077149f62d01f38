#include "VantrelCore/Codec/QRBPoolFileObject.h"

#include "VantrelCore/Codec/QRBObjectMapping.h"

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace QRBObjectMapping;

namespace {

template <class T>
void putOptional(json& object, const char* key, const std::optional<T>& value) {
    if (value) {
        object[key] = *value;
    }
}

json encodeRegionObject(const QRBPoolFileRegion& region) {
    return json::object({
        {"name", region.name},
        {"startSamples", region.startSamples},
        {"lengthSamples", region.lengthSamples},
        {"originSeconds", region.originSeconds},
    });
}

QRBPoolFileRegion decodeRegionObject(const json& object) {
    return {
        .name = readText(object, "name").value_or(""),
        .startSamples = readDouble(object, "startSamples").value_or(0),
        .lengthSamples = readDouble(object, "lengthSamples").value_or(0),
        .originSeconds = readDouble(object, "originSeconds").value_or(0),
    };
}

// Only the declared kinds travel; "unknown" is the absence of the key.
QRBMediaKind readMediaKind(const json& object) {
    const auto text = readText(object, "mediaKind");
    if (text == "audio") {
        return QRBMediaKind::audio;
    }
    if (text == "video") {
        return QRBMediaKind::video;
    }
    return QRBMediaKind::unknown;
}

QRBMediaAvailability readAvailability(const json& object) {
    const auto text = readText(object, "availability");
    if (text == "online") {
        return QRBMediaAvailability::online;
    }
    if (text == "offline") {
        return QRBMediaAvailability::offline;
    }
    return QRBMediaAvailability::unknown;
}

}  // namespace

json encodePoolFileObject(const QRBPoolFile& poolFile) {
    json object = json::object({{"path", poolFile.path}});
    putOptional(object, "id", poolFile.id);
    putOptional(object, "originalPath", poolFile.originalPath);
    putOptional(object, "name", poolFile.name);
    putOptional(object, "durationFrames", poolFile.durationFrames);
    putOptional(object, "durationSamples", poolFile.durationSamples);
    putOptional(object, "channelsHint", poolFile.channelsHint);
    putOptional(object, "sampleRateHint", poolFile.sampleRateHint);
    putOptional(object, "bitDepthHint", poolFile.bitDepthHint);
    if (poolFile.mediaKind != QRBMediaKind::unknown) {
        object["mediaKind"] = rawText(poolFile.mediaKind);
    }
    if (poolFile.availability != QRBMediaAvailability::unknown) {
        object["availability"] = rawText(poolFile.availability);
    }
    if (!poolFile.regions.empty()) {
        json regions = json::array();
        for (const auto& region : poolFile.regions) {
            regions.push_back(encodeRegionObject(region));
        }
        object["regions"] = std::move(regions);
    }
    putOptional(object, "originSeconds", poolFile.originSeconds);
    return object;
}

QRBPoolFile decodePoolFileObject(const json& object) {
    QRBPoolFile poolFile;
    poolFile.path = readText(object, "path").value_or("");
    poolFile.id = readText(object, "id");
    poolFile.originalPath = readText(object, "originalPath");
    poolFile.name = readText(object, "name");
    poolFile.durationFrames = readInteger(object, "durationFrames");
    poolFile.durationSamples = readInteger(object, "durationSamples");
    poolFile.channelsHint = readInteger(object, "channelsHint");
    poolFile.sampleRateHint = readInteger(object, "sampleRateHint");
    poolFile.bitDepthHint = readInteger(object, "bitDepthHint");
    poolFile.mediaKind = readMediaKind(object);
    poolFile.availability = readAvailability(object);
    poolFile.regions = readRecords(object, "regions", decodeRegionObject);
    poolFile.originSeconds = readDouble(object, "originSeconds");
    return poolFile;
}

json encodeVideoClipObject(const QRBVideoClip& clip) {
    json object = json::object({
        {"trackName", clip.trackName},
        {"sourceFile", clip.sourceFile},
        {"timelineStartFrames", clip.timelineStartFrames},
        {"timelineStartSamples", clip.timelineStartSamples},
        {"sourceInFrames", clip.sourceInFrames},
        {"sourceInSamples", clip.sourceInSamples},
        {"durationFrames", clip.durationFrames},
        {"durationSamples", clip.durationSamples},
    });
    putOptional(object, "sourcePoolID", clip.sourcePoolID);
    putOptional(object, "playlistName", clip.playlistName);
    putOptional(object, "absolutePath", clip.absolutePath);
    return object;
}

QRBVideoClip decodeVideoClipObject(const json& object) {
    return {
        .trackName = readText(object, "trackName").value_or(""),
        .sourceFile = readText(object, "sourceFile").value_or(""),
        .sourcePoolID = readText(object, "sourcePoolID"),
        .timelineStartFrames = readInteger(object, "timelineStartFrames").value_or(0),
        .timelineStartSamples = readInteger(object, "timelineStartSamples").value_or(0),
        .sourceInFrames = readInteger(object, "sourceInFrames").value_or(0),
        .sourceInSamples = readInteger(object, "sourceInSamples").value_or(0),
        .durationFrames = readInteger(object, "durationFrames").value_or(0),
        .durationSamples = readInteger(object, "durationSamples").value_or(0),
        .playlistName = readText(object, "playlistName"),
        .absolutePath = readText(object, "absolutePath"),
    };
}
