// The header of the document: where the session came from and its settings.
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include "VantrelCore/Model/QRBFrameRate.h"

namespace PTXToQRBAdapter {

void applyHeader(QRBSession& session, const PTXReader& reader,
                 const std::map<std::string, std::string>& resolvedPoolPaths) {
    session.originIsProTools = true;
    // The version is only ever added to a product name: without a product, or with an empty one,
    // sourceApp stays as it was, while ptVersion below still takes the version.
    if (const auto& product = reader.creatorProduct(); product && !product->empty())
        session.sourceApp = reader.creatorVersion() ? *product + " " + *reader.creatorVersion() : *product;
    session.sourceContainer = "PTX";
    session.sampleRate = reader.sampleRate();
    session.bitDepth = reader.bitDepth();
    session.interleaved = reader.sessionSettings().interleaved.value_or(false);
    session.tempo = reader.sessionTempo();
    const auto& rateName = reader.timecodeRateName();
    session.frameRate = rateName ? QRBFrameRate::parseDisplayLabel(*rateName) : std::nullopt;
    // Cleared first so that no code from earlier contents survives. The raw code is kept only when
    // the rate name is absent or did not parse, so a session never carries both a frame rate and
    // an unknown code. videoPoolFile reads frameRate and sampleRate, so they must be set before
    // video files are converted.
    session.unknownFrameRateCode.reset();
    if (!session.frameRate && reader.timecodeRateCode()) session.unknownFrameRateCode = *reader.timecodeRateCode();
    session.mainTimeScale = reader.timeScaleCode();
    session.transportTimeScale = reader.timeScaleCode();
    // Three outcomes: true gives trackColor, false gives none, and a session that does not say
    // leaves the mode unset.
    if (const auto fromTrack = reader.clipColorFromTrack())
        session.clipDefaultColorMode = *fromTrack ? QRBClipDefaultColorMode::trackColor : QRBClipDefaultColorMode::none;
    else
        session.clipDefaultColorMode.reset();
    session.startTcSeconds = reader.sessionStartSeconds();
    session.lengthSeconds = reader.sessionLengthSeconds();
    session.setPanDepthDB(reader.readPanDepth());
    session.ptVersion = reader.creatorVersion();
    session.ptProduct = reader.creatorProduct();
    session.ptPlatform = reader.creatorPlatform();
    session.audioAbsPaths = resolvedPoolPaths;
}

}  // namespace PTXToQRBAdapter
