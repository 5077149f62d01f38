#pragma once

#include <string>
#include <vector>

// One track group; members are named by track name, in order.
struct QRBGroup {
    std::string name{};
    std::vector<std::string> tracks{};
    bool isEditGroup = true;
    bool isMixGroup = false;
    friend bool operator==(const QRBGroup&, const QRBGroup&) = default;
};
