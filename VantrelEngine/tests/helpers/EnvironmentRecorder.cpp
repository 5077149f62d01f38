// Stands in for a media tool in the engine's tests: writes the environment it
// was started with to "environment.txt" beside itself, one NUL-ended entry per
// variable, and fails, as a tool that cannot read its input does.
#include <cstdio>
#include <filesystem>
#include <fstream>

extern char** environ;

int main(int, char** argv) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    std::ofstream out(self.parent_path() / "environment.txt", std::ios::binary);
    for (char** entry = environ; *entry != nullptr; ++entry) out << *entry << '\0';
    std::fprintf(stderr, "%s: not a media tool\n", argv[0]);
    return 1;
}
