// A local stand-in for the VST3 parameter helper that the desktop product ships:
// it speaks the helper's protocol without hosting a plug-in. Arguments: the
// bundle's path (it must exist), the path of the state file, "0" and an optional
// extra argument. Its "state" is text, one parameter a line:
//
//   id <TAB> name <TAB> normalised value [<TAB> steps]
//
// and it prints {"params": [...]} on standard output and exits with 0. Extra
// arguments that make it misbehave on purpose: "--exit-1" (prints, then exits
// with 1), "--no-json" (prints text that is no JSON), "--wait" (never ends).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) out.push_back(field);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::string(argv[3]) != "0") {
        std::cerr << "usage: vst3host <bundle> <state file> 0 [extra]\n";
        return 2;
    }
    const std::string extra = argc > 4 ? argv[4] : "";
    if (extra == "--wait")
        while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
    std::error_code error;
    if (!std::filesystem::exists(argv[1], error)) {
        std::cerr << "vst3host: no bundle at " << argv[1] << "\n";
        return 3;
    }
    std::ifstream state(argv[2], std::ios::binary);
    if (!state) {
        std::cerr << "vst3host: cannot read the state " << argv[2] << "\n";
        return 4;
    }
    if (extra == "--no-json") {
        std::cout << "params: none\n";
        return 0;
    }
    std::string json = "{\"params\": [";
    bool first = true;
    for (std::string line; std::getline(state, line);) {
        const auto f = fields(line);
        if (f.size() < 3) continue;
        json += first ? "" : ", ";
        first = false;
        json += "{\"id\": " + f[0] + ", \"name\": " + quoted(f[1]) + ", \"norm\": " + f[2];
        if (f.size() > 3) json += ", \"steps\": " + f[3];
        json += "}";
    }
    std::cout << json << "]}\n";
    return extra == "--exit-1" ? 1 : 0;
}
