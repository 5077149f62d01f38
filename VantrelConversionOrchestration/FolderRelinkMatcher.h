#pragma once

#include "VantrelConversionOrchestration/ConversionServices.h"

// The engine's relink matcher: searches the request's folders on disk.
class FolderRelinkMatcher final : public RelinkMatcher {
public:
    std::map<std::int64_t, std::vector<RelinkCandidate>> match(const RelinkSearchRequest& request) const override;
};
