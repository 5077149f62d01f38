#pragma once

#include "VantrelCore/Model/QRBMediaKind.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>

// Decides what a media path is from its extension. Paths may be in Windows or
// POSIX form. The extension sets are lower case, without the dot, built once
// and shared read-only.
namespace QRBMediaClassifier {

const std::set<std::string, std::less<>>& audioExtensions();
const std::set<std::string, std::less<>>& videoExtensions();
// MXF wraps either audio or video, so its extension alone never decides a kind.
const std::set<std::string, std::less<>>& mxfExtensions();
// The union of the audio, video and MXF sets.
const std::set<std::string, std::less<>>& mediaExtensions();

// Returns the lower-cased extension of the path's last component ("" without one).
std::string fileExtension(std::string_view path);
// Returns the extension of the path's last component as written, a view into
// the path ("" without one): fileExtension without the copy and the folding.
std::string_view extensionView(std::string_view path);

// Which of the sets the path's extension is in.
enum class MediaExtension : unsigned char { none, audio, video, mxf };
// Returns the set that holds fileExtension(path) (none when no set does), read
// in place: every item of a session asks, and the copy and the searches of the
// sets would take more than the answer.
MediaExtension mediaExtensionOf(std::string_view path);

// Returns true when the path's extension is one of mediaExtensions().
bool hasMediaExtension(std::string_view path);

// Returns the declared kind unless it is unknown, else the hint unless it is
// unknown, else the kind the extension says (audio, video, or unknown).
QRBMediaKind resolveMediaKind(std::string_view path, QRBMediaKind declared, QRBMediaKind hint);

}  // namespace QRBMediaClassifier
