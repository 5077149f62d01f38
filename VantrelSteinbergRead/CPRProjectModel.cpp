/*
 * Supplies the text names of the fade shapes, which the stream operator prints too, and the
 * default event colours.
 */
#include "VantrelSteinbergRead/CPRProjectModel.h"

#include <ostream>

std::string_view cprFadeShapeName(CPRFadeShape shape) {
    switch (shape) {
        case CPRFadeShape::linear: return "linear";
        case CPRFadeShape::equalPower: return "equal_power";
        case CPRFadeShape::spline: return "spline";
        case CPRFadeShape::dampedSpline: return "damped_spline";
    }
    // Reached by a value matching no case above, such as one cast from an integer.
    return "linear";
}

std::ostream& operator<<(std::ostream& out, CPRFadeShape shape) { return out << cprFadeShapeName(shape); }

const std::vector<CPRPaletteColor>& cprColorPalette() {
    // Built once, on the first call; later calls return the same vector.
    static const std::vector<CPRPaletteColor> palette = {
        {229, 54, 54},  {229, 118, 54}, {229, 186, 59}, {213, 232, 76}, {141, 229, 54}, {81, 216, 60},
        {53, 221, 95},  {51, 214, 151}, {48, 204, 204}, {64, 170, 232}, {93, 128, 234}, {121, 106, 237},
        {160, 86, 234}, {207, 68, 229}, {229, 54, 185}, {229, 54, 121},
    };
    return palette;
}
