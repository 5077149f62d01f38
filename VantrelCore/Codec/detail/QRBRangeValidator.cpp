#include "VantrelCore/Codec/QRBSemanticValidator.h"
#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Codec/detail/QRBBusDescription.h"
#include "VantrelCore/Codec/detail/QRBClipDescription.h"
#include "VantrelCore/Codec/detail/QRBInsertDescription.h"
#include "VantrelCore/Codec/detail/QRBMediaDescription.h"
#include "VantrelCore/Codec/detail/QRBSessionDescription.h"
#include "VantrelCore/Codec/detail/QRBTimelineDescription.h"
#include "VantrelCore/Codec/detail/QRBTrackDescription.h"
#include "VantrelCore/Codec/detail/QRBTrackPartsDescription.h"
#include "VantrelCore/Codec/detail/QRBValidatorRules.h"

#include <cmath>
#include <limits>

namespace QRBSerialization {

using namespace QRBSemanticValidator::detail;
using detail::validateRecord;

namespace {

void requireFinite(double value, const QRBJSONPath& path) {
    if (!std::isfinite(value)) {
        fail(path, "must be finite");
    }
}

void requireFinite(const std::optional<double>& value, const QRBJSONPath& path) {
    if (value) {
        requireFinite(*value, path);
    }
}

void requirePositive(std::int64_t value, const QRBJSONPath& path) {
    if (value <= 0) {
        fail(path, "must be greater than zero");
    }
}

void requireNotNegative(std::int64_t value, const QRBJSONPath& path) {
    if (value < 0) {
        fail(path, "must not be negative");
    }
}

void requireInRange(std::int64_t value, std::int64_t lower, std::int64_t upper, const QRBJSONPath& path) {
    if (value < lower || value > upper) {
        fail(path, "must be in " + std::to_string(lower) + "..." + std::to_string(upper));
    }
}

template <class T, class Check>
void forEachIndexed(const std::vector<T>& items, const QRBJSONPath& path, Check&& check) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        check(items[i], path / i);
    }
}

// --- Session scalars and maps ---------------------------------------------------

void validateSessionScalars(const QRBSession& session, const QRBJSONPath& path) {
    requirePositive(session.sampleRate, path / "sampleRate");
    if (session.bitDepth) {
        requirePositive(*session.bitDepth, path / "bitDepth");
    }
    if (session.frameRate) {
        validateRecord(*session.frameRate, path / "frameRate");
    }
    if (session.panLaw && session.panLaw->depth) {
        requireFinite(*session.panLaw->depth, path / "panDepthDB");
    }
    if (session.lengthSeconds) {
        const QRBJSONPath lengthPath = path / "lengthSeconds";
        requireFinite(*session.lengthSeconds, lengthPath);
        if (*session.lengthSeconds < 0.0) {
            fail(lengthPath, "must not be negative");
        }
    }
    if (session.mainTimeScale) {
        requireInRange(*session.mainTimeScale, 0, 4, path / "mainTimeScale");
    }
    requireFinite(session.masterVolumeDb, path / "masterVolumeDb");
    requireFinite(session.startTcSeconds, path / "startTcSeconds");
    if (session.tempo) {
        const QRBJSONPath tempoPath = path / "tempo";
        requireFinite(*session.tempo, tempoPath);
        if (!(*session.tempo > 0.0)) {
            fail(tempoPath, "must be greater than zero");
        }
    }
}

}  // namespace

void detail::ParameterLaneKind::validate(const std::vector<QRBBreakpoint>& lane, const QRBJSONPath& path) {
    for (std::size_t j = 0; j < lane.size(); ++j) {
        const double value = lane[j].value;
        if (!std::isfinite(value) || value < 0.0 || value > 1.0) {
            const QRBJSONPath pointPath = path / j;
            const QRBJSONPath valuePath = pointPath / 1;
            requireFinite(value, valuePath);
            fail(valuePath, "must be in 0...1");
        }
    }
}

void validateRanges(const QRBSession& session) {
    const QRBJSONPath root;
    const QRBJSONPath path = root / "session";
    validateSessionScalars(session, path);
    forEachIndexed(session.tempoMap, path / "tempoMap", validateRecord<QRBTempoPoint>);
    forEachIndexed(session.meterMap, path / "meterMap", validateRecord<QRBMeterPoint>);
    forEachIndexed(session.masterInserts, path / "masterInserts", validateRecord<QRBInsert>);
    forEachIndexed(session.buses, path / "buses", validateRecord<QRBBus>);
    forEachIndexed(session.hardwareBuses, path / "hardwareBuses", validateRecord<QRBHardwareBus>);
    forEachIndexed(session.poolFiles, path / "poolFiles", validateRecord<QRBPoolFile>);
    forEachIndexed(session.markers, path / "markers", validateRecord<QRBMarker>);
    validateRecord(session.ptHints, path / "ptHints");
    forEachIndexed(session.hardwarePaths, path / "hardwarePaths", validateRecord<QRBHardwarePath>);
    forEachIndexed(session.videoClips, path / "videoClips", validateRecord<QRBVideoClip>);
    forEachIndexed(session.tracks, path / "tracks", validateRecord<QRBTrack>);
}

}  // namespace QRBSerialization
