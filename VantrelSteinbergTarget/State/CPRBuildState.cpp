#include "VantrelSteinbergTarget/State/CPRBuildState.h"

#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"

namespace CPRBuildState {

CPRClasses makeClasses(const CPRParsedFile& parsed, std::int64_t splitOffset) {
    CPRClasses classes;
    for (const auto& [offset, declaration] : parsed.classesByOffset) {
        auto& table = offset < splitOffset ? classes.declaredBefore : classes.declaredAfter;
        table.emplace(declaration.className, offset);  // the first of a name wins
    }
    return classes;
}

std::optional<std::int64_t> lookupDeclaredClass(const CPRClasses& classes, std::string_view name) {
    const std::string key(name);
    if (const auto found = classes.declaredBefore.find(key); found != classes.declaredBefore.end()) return found->second;
    if (const auto found = classes.declaredAdded.find(key); found != classes.declaredAdded.end()) return found->second;
    if (const auto found = classes.declaredAfter.find(key); found != classes.declaredAfter.end()) {
        std::int64_t moved = 0;
        if (__builtin_add_overflow(found->second, classes.growthBefore, &moved) ||
            __builtin_add_overflow(moved, classes.growthAfter, &moved))
            throw CPRError(CPRError::Kind::malformed, "class resolution: position of '" + key + "' overflows");
        return moved;
    }
    return std::nullopt;
}

std::int64_t requireDeclaredClass(const CPRClasses& classes, std::string_view name) {
    if (const auto position = lookupDeclaredClass(classes, name)) return *position;
    throw CPRError(CPRError::Kind::malformed, "class resolution: required class '" + std::string(name) + "' is not declared");
}

void registerDeclaredClass(CPRClasses& classes, std::string_view name, std::int64_t position) {
    classes.declaredAdded.emplace(std::string(name), position);
}

std::string mediaKey(const std::optional<std::string>& poolKey, std::string_view path) {
    if (poolKey && !poolKey->empty()) return *poolKey;
    return PortableFilePath::normalize(path);
}

void reservePoolEntryIDs(CPRPoolState& state, const std::vector<std::vector<std::string>>& mediaKeysByGroup) {
    state.reservedPoolIDs.clear();
    for (const auto& group : mediaKeysByGroup) {
        for (const auto& key : group) {
            if (state.reservedPoolIDs.emplace(key, state.nextPoolID).second) ++state.nextPoolID;
        }
    }
}

std::int64_t claimPoolEntryID(CPRPoolState& state, const std::string& mediaKey) {
    if (const auto found = state.reservedPoolIDs.find(mediaKey); found != state.reservedPoolIDs.end()) {
        const auto id = found->second;
        state.reservedPoolIDs.erase(found);
        return id;
    }
    return state.nextPoolID++;
}

}  // namespace CPRBuildState
