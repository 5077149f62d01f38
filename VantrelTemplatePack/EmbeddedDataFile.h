#pragma once

#include <span>
#include <string_view>

// One data file embedded into the program by the build (cmake/VantrelEmbedData.cmake).
struct EmbeddedDataFile {
    std::string_view name;     // the file name, without folders
    std::string_view content;  // its bytes
};
