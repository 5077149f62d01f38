#include "VantrelSteinbergData/CPRPyData.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct CPRPyModule {
    std::string_view name;
    std::vector<std::pair<std::string_view, CPRPyData>> entries;
};

// The part of the catalogue the readers consult so far: the two offsets of a video
// event's runtime identifier behind the event body, in the declaring form and in the
// back-reference form of the media record.
const std::vector<CPRPyModule>& catalogue() {
    static const std::vector<CPRPyModule> modules = {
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
