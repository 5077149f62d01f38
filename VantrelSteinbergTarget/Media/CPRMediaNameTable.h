#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Names, each leading to the text of a path, looked up by name: the media
// preparation's tables of located files and pool names. Most names are file
// names and stems, and most recorded paths and their stems have a folder: a key
// that holds a separator is looked for only where some name held one (an empty
// table is not looked in at all), which spares a lookup of a key no name can be.
//
// The names are views of texts that stay in place while the table is used. The
// entries lie in one array, found by the name's hash and the slots after it
// (a table of 100,000 files holds some 200,000 names: one node for each name,
// and the walk from a bucket to its node, cost each insertion an allocation and
// each lookup a further read from memory, and letting go of the table a free
// for each node). It is only looked up by name, never walked.
class CPRMediaNameTable {
public:
    // Room for `names` names without a larger array.
    void reserve(std::size_t names);
    // The name leads to `text` (never null), whatever it led to before.
    void set(std::string_view name, const std::string* text);
    // The name leads to `text` (never null) unless it leads somewhere already;
    // whether it was new.
    bool add(std::string_view name, const std::string* text);
    // The text the key leads to; null when none.
    const std::string* find(std::string_view key) const;
    std::size_t size() const { return count; }

private:
    struct Slot {
        std::size_t hash = 0;
        const char* name = nullptr;
        std::size_t length = 0;
        const std::string* text = nullptr;  // null: a free slot
    };
    // The slot that holds the name, or the free slot where it would go.
    std::size_t slotOf(std::string_view name, std::size_t hash) const;
    // The name's slot, its name set where it was free (its text still null).
    Slot& slotFor(std::string_view name);
    void moveTo(std::size_t slotCount);
    void noteName(std::string_view name);

    std::vector<Slot> slots;
    std::size_t count = 0;
    bool separatedNames = false;
};
