#include "VantrelCore/Platform/PlatformScratchFiles.h"

#include <map>
#include <mutex>
#include <unistd.h>

namespace PlatformScratchFiles {
namespace {

struct Registry {
    std::mutex lock;
    std::uint64_t nextID = 0;
    std::map<std::uint64_t, std::filesystem::path> paths;
};

// Never destroyed: an exit path may run while static destructors already ran.
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

}  // namespace

Registration::Registration(std::filesystem::path path) {
    Registry& shared = registry();
    const std::lock_guard guard(shared.lock);
    id_ = shared.nextID++;
    shared.paths.emplace(id_, std::move(path));
}

Registration::~Registration() {
    Registry& shared = registry();
    const std::lock_guard guard(shared.lock);
    shared.paths.erase(id_);
}

void removeAllBeforeExit() noexcept {
    Registry& shared = registry();
    // Kept locked: a job thread that goes on running until the process ends
    // blocks before it could register, and so create, another file.
    shared.lock.lock();
    for (const auto& [id, path] : shared.paths)
        ::unlink(path.c_str());
}

std::size_t registeredCount() {
    Registry& shared = registry();
    const std::lock_guard guard(shared.lock);
    return shared.paths.size();
}

}  // namespace PlatformScratchFiles
