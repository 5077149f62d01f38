#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Reads the engine's standard input the way a pipe serves it best: one blocking
// byte, then whatever the pipe already holds, at most 4,095 bytes more.
class EngineInputReader {
public:
    static constexpr std::size_t kFollowUpReadBytes = 4'095;

    explicit EngineInputReader(int inputDescriptor);

    // Returns the next chunk (1 to 4,096 bytes), or nothing at end of input.
    // Throws EngineError (inputUnavailable) when reading fails.
    std::optional<std::string> readChunk();

private:
    int input;
};

// Cuts the bytes read so far into lines at line feeds, strictly in input order.
class EngineLineFramer {
public:
    void append(std::string_view bytes);

    // Returns the next complete line, its line feed included, or nothing.
    std::optional<std::string> nextLine();

    // True when the bytes without a line feed exceed the protocol's line limit.
    bool remainderExceedsLimit() const;

    // Returns and clears the bytes after the last line feed.
    std::string takeRemainder();

private:
    std::string buffer;
    std::size_t scannedWithoutLineFeed = 0;  // the remainder is searched only once
};
