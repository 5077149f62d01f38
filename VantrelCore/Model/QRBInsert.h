#pragma once

#include "VantrelCore/Model/QRBAutomationPoints.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One recorded parameter of a plug-in insert.
struct QRBInsertParam {
    std::int64_t index = 0;
    std::string id;  // REAPER sources use the decimal text of `index`
    std::optional<std::vector<std::byte>> opaqueID;  // the source's raw identity bytes
    std::string name;  // empty when the source has none
    bool isContinuous = true;  // false: stepped
    // Integer pairs that the Pro Tools reader keeps from the insert record; empty elsewhere.
    std::vector<std::pair<std::int64_t, std::int64_t>> points;
    // Automation: value as the source's envelope stores it, `extra` its shape code.
    std::optional<std::vector<QRBBreakpoint>> lane;
    friend bool operator==(const QRBInsertParam&, const QRBInsertParam&) = default;
};

// One plug-in in the insert chain of a track or of the master. Empty texts mean
// "not given". The byte strings and host texts are opaque: they let a writer of
// the same application re-emit the plug-in unchanged.
struct QRBInsert {
    std::int64_t slot = 0;
    std::string name;
    std::string format;  // REAPER: the display name's part before the first colon
    std::string identifier;
    bool bypassed = false;
    std::optional<std::int64_t> declaredInputChannels;
    std::optional<std::int64_t> declaredOutputChannels;
    std::optional<std::string> makerCode;  // four-character codes in Pro Tools sources
    std::optional<std::string> productCode;
    std::optional<std::string> typeCode;
    std::optional<std::vector<std::byte>> state;
    std::vector<QRBInsertParam> params;
    std::string hostLine;  // opening line of the REAPER FX chain element
    std::string hostBody;
    std::string hostFXID;
    std::string presetName;
    std::optional<double> wet;
    bool offline = false;
    std::optional<std::vector<std::byte>> ptSlotBody;
    std::optional<std::vector<std::byte>> ptMakerRecord;
    std::optional<std::vector<std::byte>> ptSettingsEntry;
    friend bool operator==(const QRBInsert&, const QRBInsert&) = default;
};
