/*
 * Decides a file's kind from its path first, and starts a child process only for an MXF extension
 * that the classifier leaves undecided. The tool's output then goes through a strict UTF-8 check
 * into the word scan. A missing tool, a failed run or undecodable output gives unknown.
 */
#include "VantrelMediaCore/MediaContentKindProbe.h"

#include "VantrelMediaCore/MediaProcessRunner.h"
#include "VantrelMediaCore/MediaToolLocator.h"
#include "VantrelMediaCore/MediaToolText.h"

#include "VantrelCore/Model/QRBMediaClassifier.h"
#include "VantrelCore/Platform/UnicodeText.h"

namespace MediaContentKindProbe {

namespace {
constexpr double kCodecTypeProbeTimeoutSeconds = 15;
}

QRBMediaKind kindFromCodecTypes(std::string_view text) {
    bool audio = false;
    for (const auto piece : UnicodeText::splitAtWhitespace(text)) {
        const auto type = UnicodeText::lowercased(piece);
        if (type == "video") {
            // Video wins at once, so "audio video" and "video audio" both give video; audio is
            // only settled once the whole list has been read.
            return QRBMediaKind::video;
        }
        audio = audio || type == "audio";
    }
    return audio ? QRBMediaKind::audio : QRBMediaKind::unknown;
}

QRBMediaKind probeCodecTypes(const std::filesystem::path& file) {
    const auto ffprobe = MediaToolLocator::locate(MediaToolLocator::Tool::ffprobe);
    if (!ffprobe) {
        return QRBMediaKind::unknown;
    }
    try {
        // These options make ffprobe print bare values, one per line, with no section wrappers or
        // keys, which is the form kindFromCodecTypes splits: "audio\naudio\n" gives audio.
        const auto result = MediaProcessRunner::run({
            .executable = *ffprobe,
            .arguments = {"-v", "quiet", "-show_entries", "stream=codec_type", "-of",
                          "default=noprint_wrappers=1:nokey=1", file.string()},
            .timeoutSeconds = kCodecTypeProbeTimeoutSeconds,
        });
        const auto text = MediaToolText::strictUTF8(result.standardOutput);
        return text ? kindFromCodecTypes(*text) : QRBMediaKind::unknown;
    } catch (const MediaProcessRunner::Failure&) {
        // A tool that cannot answer leaves the kind undecided.
        return QRBMediaKind::unknown;
    }
}

QRBMediaKind probe(const std::filesystem::path& file) {
    const auto path = file.string();
    const auto byExtension = QRBMediaClassifier::resolveMediaKind(path, QRBMediaKind::unknown, QRBMediaKind::unknown);
    if (byExtension != QRBMediaKind::unknown) {
        return byExtension;
    }
    if (QRBMediaClassifier::mxfExtensions().contains(QRBMediaClassifier::fileExtension(path))) {
        return probeCodecTypes(file);
    }
    return QRBMediaKind::unknown;
}

}  // namespace MediaContentKindProbe
