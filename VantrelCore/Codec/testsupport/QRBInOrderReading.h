#pragma once

#include "VantrelCore/Codec/QRBSerialization.h"

#include <string_view>

// The reading of a document that decode must agree with: the whole text parsed
// to one tree by nlohmann's parser, the three schema passes each over the whole
// session in their order, the mapping, and decode's closing checks. Slow and
// plain on purpose; tests and the fuzzer compare decode with it, document for
// document and message for message.
namespace QRBInOrderReading {

// The document of `text`; throws the QRBError or JSONError of its first fault.
QRBSerialization::QRBDocument decode(std::string_view text);

}  // namespace QRBInOrderReading
