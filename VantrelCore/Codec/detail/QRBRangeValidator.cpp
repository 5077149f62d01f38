/*
 * Validates a session before it is written: validateRanges hands it to validateRecord, which walks
 * its description from the path "session" down and throws at the first fault, while the lane check
 * here covers breakpoint values.
 */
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

}  // namespace

// Checks only each point's value, not the order of the points; an empty lane passes.
void detail::ParameterLaneKind::validate(const std::vector<QRBBreakpoint>& lane, const QRBJSONPath& path) {
    for (std::size_t j = 0; j < lane.size(); ++j) {
        const double value = lane[j].value;
        // NaN makes both comparisons false, so it needs the isfinite test.
        if (!std::isfinite(value) || value < 0.0 || value > 1.0) {
            // Paths are built only for a failing point: a bad value in lane[3] is reported at 3,
            // then 1, below the lane's path.
            const QRBJSONPath pointPath = path / j;
            const QRBJSONPath valuePath = pointPath / 1;
            // Runs first so that NaN or infinity gets the finiteness message; 1.5 passes it and
            // gets the range message.
            requireFinite(value, valuePath);
            fail(valuePath, "must be in 0...1");
        }
    }
}

void validateRanges(const QRBSession& session) {
    const QRBJSONPath root;
    validateRecord(session, root / "session");
}

}  // namespace QRBSerialization
