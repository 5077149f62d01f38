#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The location of one value in a JSON document: "$", then "." and the key for
// a member (never quoted or escaped), "[" index "]" for an element.
//
// A path is a chain of links on the caller's stack: `path / "tracks" / 2` adds
// links without allocating, and the text is built only when a fault is raised.
// A link refers to its parent, so a child must not outlive the parent it was
// made from; extending a temporary is refused at compile time for that reason.
class QRBJSONPath {
public:
    // The whole document, "$".
    QRBJSONPath() = default;

    // The member `key` of this value. `key` must outlive the result.
    QRBJSONPath operator/(std::string_view key) const& { return QRBJSONPath(this, key); }
    // The element `index` of this value.
    QRBJSONPath operator/(std::size_t index) const& { return QRBJSONPath(this, index); }
    QRBJSONPath operator/(int index) const& { return QRBJSONPath(this, static_cast<std::size_t>(index)); }
    QRBJSONPath operator/(std::string_view) const&& = delete;
    QRBJSONPath operator/(std::size_t) const&& = delete;
    QRBJSONPath operator/(int) const&& = delete;

    // The path text, for example "$.session.tracks[3].clips[0]".
    std::string text() const;

private:
    QRBJSONPath(const QRBJSONPath* parent, std::string_view key) : parent_(parent), key_(key), isKey_(true) {}
    QRBJSONPath(const QRBJSONPath* parent, std::size_t index) : parent_(parent), index_(index) {}
    void append(std::string& out) const;

    const QRBJSONPath* parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = 0;
    bool isKey_ = false;
};
