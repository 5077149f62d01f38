#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

// Entry of the engine. Only the invocation check and the "hello" handshake live
// here until the protocol runtime takes over.
int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--internal-protocol-v1") != 0) {
        std::fputs("Vantrel.Engine requires an internal authorized invocation.\n", stderr);
        return 64;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find("\"hello\"") != std::string::npos) {
            std::fputs("{\"payload\":{\"engine\":\"Vantrel.Engine\"},\"protocolVersion\":1,\"type\":\"hello\"}\n", stdout);
            std::fflush(stdout);
        }
    }
    return 0;
}
