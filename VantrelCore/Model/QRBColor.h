#pragma once

#include <cstdint>

// A display colour of tracks, clips, MIDI clips, buses and markers. Records hold
// it as std::optional<QRBColor>; an absent colour is never written.
struct QRBColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const QRBColor&, const QRBColor&) = default;
};
