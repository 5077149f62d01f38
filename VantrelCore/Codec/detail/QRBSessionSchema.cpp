#include "VantrelCore/Codec/QRBSchemaReader.h"
#include "VantrelCore/Codec/detail/QRBSchemaReaders.h"
#include "VantrelCore/Codec/detail/QRBSessionDescription.h"

namespace QRBSchemaReader {

// The first pass: the session object's own values and every record of it
// except MIDI sources, in the description's order.
void checkSessionSchema(const nlohmann::json& session) {
    const QRBJSONPath root;
    QRBSerialization::detail::checkRecord<QRBSession>(session, root / "session");
}

}  // namespace QRBSchemaReader
