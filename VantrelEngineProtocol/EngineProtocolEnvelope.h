#pragma once

#include "VantrelEngineProtocol/EngineProtocolValue.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace VantrelEngineProtocol {

// The only protocol version this engine speaks; every envelope it builds carries it.
inline constexpr std::int64_t protocolVersion = 1;

// The most bytes one protocol line may hold, its final line feed included.
inline constexpr std::size_t maximumLineBytes = 1'048'576;

// One protocol message, in either direction.
struct Envelope {
    std::int64_t protocolVersion = VantrelEngineProtocol::protocolVersion;
    std::string requestID{};
    std::string type{};
    Object payload{};
    friend bool operator==(const Envelope&, const Envelope&) = default;
};

// The direction of a message; it selects the rule table that applies.
enum class Direction { request, event };

}  // namespace VantrelEngineProtocol
