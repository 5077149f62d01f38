#pragma once

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelTemplatePackTool/PTXTrackHarvest.h"

#include <string>

// The video templates of a saved session that holds a video track: the track's
// container ("ptx.track.video.container", without the 7 trailer bytes behind its
// declared size; its "containerSites" are every place the container holds the
// tag 42 and the track's identity), the view state of its
// mix window entry ("ptx.view.video") and the session's first video file
// descriptor ("ptx.video.file", without its last 7 bytes, as the writer takes it).
// A session without a video track gives nothing; what a session holds but cannot
// give is noted, and the first session that gives a template wins.
namespace PTXVideoHarvest {

void collect(const PTXReader& reader, const std::string& sessionName, PTXTrackHarvest::Collected& collected);

}  // namespace PTXVideoHarvest
