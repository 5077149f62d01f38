// The floor a REAPER project reader is measured against: the smallest program
// that reads a project and keeps every token of every line (each line a list of
// owned strings, quotes taken off), as a plain parser's first pass does, and
// nothing more: no chunk tree, no values, no checks.
//   RPPTokenizerBaseline <file.rpp>
// It prints the line and token counts and its peak memory on standard error.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string readWhole(const char* path) {
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    struct stat status {};
    if (::fstat(fd, &status) == 0) text.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    text.resize(done);
    ::close(fd);
    return text;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A token is a run of non-blank characters, or a text between a quote character
// (" ' `) and the same character again.
std::vector<std::string> tokensOf(std::string_view line) {
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isSpace(line[at])) ++at;
        if (at == line.size()) break;
        const char first = line[at];
        if (first == '"' || first == '\'' || first == '`') {
            const std::size_t close = line.find(first, at + 1);
            const std::size_t end = close == std::string_view::npos ? line.size() : close;
            tokens.emplace_back(line.substr(at + 1, end - at - 1));
            at = end == line.size() ? end : end + 1;
        } else {
            std::size_t end = at;
            while (end < line.size() && !isSpace(line[end])) ++end;
            tokens.emplace_back(line.substr(at, end - at));
            at = end;
        }
    }
    return tokens;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: RPPTokenizerBaseline <file.rpp>\n");
        return 2;
    }
    const std::string text = readWhole(argv[1]);
    std::vector<std::vector<std::string>> lines;
    std::size_t tokenCount = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(tokensOf(std::string_view(text).substr(at, end - at)));
        tokenCount += lines.back().size();
        at = end + 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "%zu lines, %zu tokens, peak memory %.1f MB\n", lines.size(), tokenCount,
                 static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
