/*
 * Maps a relink request onto the options of RelinkCandidateMatcher and returns that matcher's map
 * unchanged, keeping no state between calls.
 */
#include "VantrelConversionOrchestration/FolderRelinkMatcher.h"

namespace {

RelinkMatchOptions::Key matchKey(RelinkMatchKey key) {
    switch (key) {
    case RelinkMatchKey::name: return RelinkMatchOptions::Key::name;
    case RelinkMatchKey::fileID: return RelinkMatchOptions::Key::fileID;
    case RelinkMatchKey::nameAndID: return RelinkMatchOptions::Key::nameAndID;
    }
    // Reached only by a value outside the three enumerators, which then counts as nameAndID;
    // without this return the function would end without a result.
    return RelinkMatchOptions::Key::nameAndID;
}

}  // namespace

std::map<std::int64_t, std::vector<RelinkCandidate>> FolderRelinkMatcher::match(
    const RelinkSearchRequest& request) const {
    return RelinkCandidateMatcher::matchRelinkCandidates(request.missing, request.searchFolders,
                                                         RelinkMatchOptions{.key = matchKey(request.key),
                                                                            .matchFormat = request.extensionMustMatch,
                                                                            .matchDuration = request.sampleLengthMustMatch},
                                                         request.cancellation);
}
