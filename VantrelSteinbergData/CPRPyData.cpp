#include "VantrelSteinbergData/CPRPyData.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct CPRPyModule {
    std::string_view name;
    std::vector<std::pair<std::string_view, CPRPyData>> entries;
};

CPRPyData list(std::vector<CPRPyData> items) { return CPRPyData{std::move(items)}; }
CPRPyData point(double x, double y) { return list({CPRPyData{x}, CPRPyData{y}}); }

// Fade curve presets 1 to 8 of the clip attribute templates: normalised (time, gain)
// points of fade-ins, of fade-ins inside crossfades, and of fade-outs.
// clang-format off
const CPRPyData kSplinePointsIn = list({
    list({point(0.0, 0.0), point(0.065, 0.35000000000000003), point(0.16499999999999998, 0.63), point(0.395, 0.86), point(0.695, 0.9500000000000001), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.105, 0.33), point(0.305, 0.66), point(0.6749999999999999, 0.9), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.25, 0.38268343236), point(0.5, 0.707106767811), point(0.7499999999999999, 0.92387953251), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.5, 0.5), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.125, 0.038060233), point(0.25, 0.146446609), point(0.5, 0.5), point(0.7499999999999999, 0.8535533905), point(0.8749999999999999, 0.961939766), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.25, 0.0761204674), point(0.5, 0.292893218), point(0.7499999999999999, 0.617316567), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.345, 0.09), point(0.6749999999999999, 0.3), point(0.8999999999999999, 0.675), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.35, 0.05), point(0.63, 0.17), point(0.845, 0.4), point(0.9450000000000001, 0.7000000000000001), point(1.0, 1.0)}),
});
// clang-format on
// clang-format off
const CPRPyData kSplinePointsInCrossfade = list({
    list({point(0.0, 0.0), point(0.065, 0.35), point(0.16499999999999998, 0.63), point(0.39499999999999996, 0.86), point(0.695, 0.95), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.125, 0.36), point(0.315, 0.6799999999999999), point(0.635, 0.9), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.25, 0.38268343299999996), point(0.5, 0.707106782), point(0.75, 0.9238795326), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.5, 0.5), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.125, 0.038060234000000026), point(0.25, 0.1464466095), point(0.5, 0.5), point(0.75, 0.8535533909999999), point(0.875, 0.9619397670000001), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.25, 0.07612046749000001), point(0.5, 0.292893232189), point(0.75, 0.61731656764), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.345, 0.08999999999999997), point(0.675, 0.29999999999999993), point(0.8999999999999999, 0.675), point(1.0, 1.0)}),
    list({point(0.0, 0.0), point(0.37, 0.06999999999999995), point(0.64, 0.16999999999999993), point(0.85, 0.39), point(0.945, 0.7), point(1.0, 1.0)}),
});
// clang-format on
// clang-format off
const CPRPyData kSplinePointsOut = list({
    list({point(0.0, 1.0), point(0.065, 0.65), point(0.16499999999999998, 0.37), point(0.39499999999999996, 0.14), point(0.695, 0.05), point(1.0, 0.0)}),
    list({point(0.0, 1.0), point(0.125, 0.64), point(0.315, 0.32), point(0.635, 0.1), point(1.0, 0.0)}),
    list({point(0.0, 1.0), point(0.25, 0.617316567), point(0.5, 0.292893218), point(0.75, 0.0761204674), point(1.0, 0.0)}),
    list({point(0.0, 1.0), point(0.5, 0.5), point(1.0, 0.0)}),
    list({point(0.0, 1.0), point(0.125, 0.961939766), point(0.25, 0.8535533905), point(0.5, 0.5), point(0.75, 0.146446609), point(0.875, 0.038060233), point(1.0, 0.0)}),
    list({point(0.0, 1.0), point(0.25, 0.92387953251), point(0.5, 0.707106767811), point(0.75, 0.38268343236), point(1.0, 0.0)}),
    list({point(0.0, 1.0), point(0.345, 0.91), point(0.675, 0.7000000000000001), point(0.8999999999999999, 0.325), point(1.0, 0.0)}),
    list({point(0.0, 1.0), point(0.37, 0.93), point(0.64, 0.8300000000000001), point(0.85, 0.61), point(0.945, 0.3), point(1.0, 0.0)}),
});
// clang-format on

// The part of the catalogue the readers consult so far: the fade presets, and the two offsets of a video
// event's runtime identifier behind the event body, in the declaring form and in the
// back-reference form of the media record.
const std::vector<CPRPyModule>& catalogue() {
    static const std::vector<CPRPyModule> modules = {
        {"_clip_attrs",
         {{"SPLINE_POINTS_IN", kSplinePointsIn},
          {"SPLINE_POINTS_IN_XF", kSplinePointsInCrossfade},
          {"SPLINE_POINTS_OUT", kSplinePointsOut}}},
        {"_video", {{"_RTID_DECL_OFF", CPRPyData{std::int64_t{158}}}, {"_RTID_BACKREF_OFF", CPRPyData{std::int64_t{202}}}}},
    };
    return modules;
}

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
}

}  // namespace

const CPRPyData& CPRPyData::lookup(std::string_view module, std::string_view key) {
    for (const auto& candidate : catalogue()) {
        if (candidate.name != module) continue;
        for (const auto& [name, value] : candidate.entries)
            if (name == key) return value;
    }
    fatal("CPRPyData: missing " + std::string(module) + "." + std::string(key));
}

std::int64_t CPRPyData::intValue() const {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
    fatal("CPRPyData: not an int value");
}

double CPRPyData::floatValue() const {
    if (const auto* number = std::get_if<double>(&value)) return *number;
    fatal("CPRPyData: not a float value");
}

const std::vector<CPRPyData>& CPRPyData::listValue() const {
    if (const auto* items = std::get_if<std::vector<CPRPyData>>(&value)) return *items;
    fatal("CPRPyData: not a list value");
}
