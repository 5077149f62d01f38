#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The plug-in declaration record (content type 0x1017, block type 9) by which a
// session's plug-in catalogue declares a plug-in, and the identity of an AAX
// bundle installed on this machine. Record layout: 5A, u16 9, u32 size, u16
// 0x1017, version 3, u32-counted name, the manufacturer, product and plug-in codes
// each with its characters reversed, four channel-format bytes, an attribute
// byte, two zero bytes, the u32-counted bundle identifier, four more
// channel-format bytes, u32 inputs and u32 outputs.
namespace PTXPluginIdentity {

using Bytes = std::vector<std::byte>;

struct Identity {
    std::string name;              // CFBundleName
    Bytes tag12;                   // manufacturer + product + plug-in code, as in the page table
    std::string bundleIdentifier;  // rewritten: an "AAX" piece moves to the end
    Bytes makerRecord;             // the whole declaration record
    friend bool operator==(const Identity&, const Identity&) = default;
};

// What a declaration record declares.
struct Declaration {
    std::string name;
    std::string manufacturer;  // four characters each, in reading order
    std::string product;
    std::string plugin;
    std::string bundleIdentifier;
    std::int64_t channels = 2;            // selects the channel-format bytes
    std::uint8_t attribute = 0x00;        // 0x64 in records built from a bundle
    friend bool operator==(const Declaration&, const Declaration&) = default;
};

// The folder of installed AAX plug-ins.
std::string pluginsFolder();

// The declaration record. The channel-format bytes: one channel 01 00 01 00 and
// 00 00 00 00; two 02 01 02 01 and 01 01 01 01; three and more all eight bytes
// the count; inputs and outputs the count.
Bytes declarationRecord(const Declaration& declaration);

// The identifier split at ".", empty pieces dropped, the first piece "AAX" moved to the end.
std::string rewriteBundleIdentifier(std::string_view identifier);

// The identity of the bundle `bundleName` in the plug-ins folder (or `folder`):
// its Info.plist (an XML or a binary property list) gives CFBundleName and
// CFBundleIdentifier, its Resources/DigiPageTable.xml the first code triple whose
// product and plug-in codes agree. Nothing when any of them is missing or of
// another kind; the record declares the stereo form.
std::optional<Identity> identity(std::string_view bundleName);
std::optional<Identity> identity(const std::filesystem::path& folder, std::string_view bundleName);

}  // namespace PTXPluginIdentity
