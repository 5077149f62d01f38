#pragma once

#include <cstdint>
#include <filesystem>

// Files that must not outlive the job that writes them: the hidden interchange
// document and the temporaries of durable writes. Their owners delete them when
// they let go; the registry lets the exits that skip every destructor (a
// protocol failure, a fatal output error, a terminating signal) delete them too.
namespace PlatformScratchFiles {

// Keeps one path registered while it lives; register before the file is created.
// Letting go unregisters the path and leaves deleting the file to the owner.
class Registration {
public:
    explicit Registration(std::filesystem::path path);
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

private:
    std::uint64_t id_;
};

// Deletes every registered file that exists. The registry stays locked after
// it, so that no file can be registered any more: only for a process that ends
// right after the call. Safe to call from any thread; never fails.
void removeAllBeforeExit() noexcept;

// The number of registered paths (for tests).
std::size_t registeredCount();

}  // namespace PlatformScratchFiles
