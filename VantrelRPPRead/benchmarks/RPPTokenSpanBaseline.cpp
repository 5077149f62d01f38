// The tightest floor a REAPER project reader is measured against: the smallest
// program that reads a project and keeps every token as a record of where it
// lies (offset, length, kind: word, quoted text, chunk opening "<", chunk
// closing ">", end of line) in one list, as a tokenizer that leaves the text in
// place does, and nothing more: no strings, no chunk tree, no values, no checks.
//   RPPTokenSpanBaseline <file.rpp>
// It prints the token count and its peak memory on standard error.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

enum class Kind : std::uint8_t { word, quoted, open, close, lineEnd };

struct Token {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    Kind kind = Kind::word;
};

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
// (" ' `) and the same character again on its line.
void tokenize(const std::string& text, std::vector<Token>& tokens) {
    const std::size_t size = text.size();
    std::size_t at = 0;
    while (at < size) {
        const char c = text[at];
        if (isSpace(c)) {
            ++at;
        } else if (c == '\n') {
            tokens.push_back({at, 1, Kind::lineEnd});
            ++at;
        } else if (c == '"' || c == '\'' || c == '`') {
            std::size_t end = at + 1;
            while (end < size && text[end] != c && text[end] != '\n') ++end;
            tokens.push_back({at + 1, static_cast<std::uint32_t>(end - at - 1), Kind::quoted});
            at = end < size && text[end] == c ? end + 1 : end;
        } else {
            std::size_t end = at;
            while (end < size && !isSpace(text[end]) && text[end] != '\n') ++end;
            const Kind kind = c == '<' ? Kind::open : (c == '>' && end == at + 1) ? Kind::close : Kind::word;
            tokens.push_back({at, static_cast<std::uint32_t>(end - at), kind});
            at = end;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: RPPTokenSpanBaseline <file.rpp>\n");
        return 2;
    }
    const std::string text = readWhole(argv[1]);
    std::vector<Token> tokens;
    // Room for a token every four bytes, reserved up front as a tokenizer that
    // knows its input's size does: the list is not copied while it grows.
    tokens.reserve(text.size() / 4);
    tokenize(text, tokens);
    std::size_t chunks = 0;
    for (const Token& token : tokens) chunks += token.kind == Kind::open;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "%zu tokens, %zu chunks, peak memory %.1f MB\n", tokens.size(), chunks,
                 static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
