#pragma once

#include "VantrelCore/Model/ConversionOptions.h"
#include "VantrelCore/Model/QRBSession.h"

// Applies a request's track-data switches to a session that a Pro Tools or
// Steinberg import has just produced, before anything else sees it. It only
// removes tracks and clears fields, except that switching hardware output buses
// off (with main routing kept) turns them into plain buses. Clip takes and the
// payloads of track alternatives are never touched.
namespace QRBTrackDataFilter {

// Removes the tracks the skip switches name and clears every field a
// switched-off option covers, in place; never fails. Each skipped track is
// removed itself, so a kept track that shares its name stays, and a folder's
// child entry goes only when no kept track answers to that name any more.
void applyTrackDataOptions(QRBSession& session, const TrackDataOptions& options);

// True when the track's mute lane holds exactly one point and that point is on;
// a lane of two or more points is automation, never a muted track.
bool isMutedTrack(const QRBTrack& track);

}  // namespace QRBTrackDataFilter
