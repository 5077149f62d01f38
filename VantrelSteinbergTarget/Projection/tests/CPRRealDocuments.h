#pragma once

// Test support: the interchange document of a real session of any of the three source
// formats, read as the engine reads it for a Cubase target.

#include <filesystem>
#include <string>

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"

namespace CPRRealDocuments {

// `kind` is "rpp", "ptx" or "cpr".
inline QRBSession documentOf(const std::string& kind, const std::filesystem::path& path) {
    if (kind == "rpp") {
        RPPPreflightReport report;
        return convertRPPToQRB(loadRPPProject(path), path.parent_path().string(), TrackDataOptions{}, SessionFormat::cpr,
                               report);
    }
    if (kind == "ptx") return PTXToQRBAdapter::convert({.sessionURL = path}).session;
    return SteinbergQRBSourceRouter::routeSteinbergSource(path.string()).session;
}

}  // namespace CPRRealDocuments
