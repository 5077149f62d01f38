/*
 * Starts from the default law and replaces it only on a strictly smaller distance, so -5.25,
 * midway between -4.5 and -6.0, gives code 5.
 */
#include "VantrelCore/Rules/CPRPanLaw.h"

#include <cmath>
#include <initializer_list>

CPRPanLawCode panLawCodeFromDecibels(double decibels) {
    CPRPanLawCode best{};
    if (!std::isfinite(decibels)) return best;
    for (const CPRPanLawCode candidate : {CPRPanLawCode{5, -4.5}, CPRPanLawCode{1, -6.0}, CPRPanLawCode{4, 0.0}}) {
        if (std::abs(candidate.decibels - decibels) < std::abs(best.decibels - decibels)) best = candidate;
    }
    return best;
}
