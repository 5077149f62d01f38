#pragma once

#include <memory>
#include <utility>

// A group of fields that few records use, kept on the heap beside the record
// and allocated by the first write: a project holds one item record per item,
// and fields most items leave empty would otherwise take the room (and the
// fresh pages) of every one. Absent, it reads as the group's defaults, so a
// record compares, copies and reads the same whether its group was ever
// written or not.
template <typename T>
class RPPSideRecord {
public:
    RPPSideRecord() = default;
    // Holds the group's values, as an item written in one expression does.
    RPPSideRecord(T value) : held_(std::make_unique<T>(std::move(value))) {}
    RPPSideRecord(const RPPSideRecord& other) : held_(other.held_ ? std::make_unique<T>(*other.held_) : nullptr) {}
    RPPSideRecord(RPPSideRecord&&) noexcept = default;
    RPPSideRecord& operator=(const RPPSideRecord& other) {
        if (this != &other) held_ = other.held_ ? std::make_unique<T>(*other.held_) : nullptr;
        return *this;
    }
    RPPSideRecord& operator=(RPPSideRecord&&) noexcept = default;
    ~RPPSideRecord() = default;

    // The group's values; its defaults when it was never written.
    const T& get() const { return held_ ? *held_ : defaults(); }
    // The group to write into, allocated (with its defaults) on first use.
    T& edit() {
        if (!held_) held_ = std::make_unique<T>();
        return *held_;
    }
    // True once the group has been written; a group written back to its
    // defaults still counts.
    bool held() const { return held_ != nullptr; }

    friend bool operator==(const RPPSideRecord& a, const RPPSideRecord& b) { return a.get() == b.get(); }

private:
    static const T& defaults() {
        static const T value{};
        return value;
    }
    std::unique_ptr<T> held_;
};
