#include "VantrelRPPWrite/RPPMaterializer.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelRPPWrite/QRBToRPPAdapter.h"

RPPMaterializerResult materializeRPP(const RPPMaterializerRequest& request, const MediaFileServices& fileServices) {
    QRBToRPPAdapter adapter(*request.session, request.options, fileServices);
    adapter.audioDirectory = request.audioDir;
    adapter.outputDirectory = request.outputDir;
    // The session's own overrides are already in its pool paths; the request's replace them here.
    adapter.mediaPathOverrides = request.mediaPathOverrides;
    adapter.trackSelection = request.trackSelection;
    adapter.referenceRange = request.referenceRange;
    adapter.timelineStartSeconds = request.timelineStartSeconds;
    adapter.mergeProgress = request.mergeProgress;
    adapter.cancellation = request.cancellation;
    // Written as it is made: neither the project's text nor its items are ever held whole.
    adapter.renderRPPProjectThrough([&](const QRBToRPPAdapter::TextProducer& produce) {
        PlatformFileIO::writeDurablyInPieces(produce, request.outputURL);
    });
    return {.notes = std::move(adapter.notes), .writtenMedia = std::move(adapter.writtenMedia)};
}
