#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

// The identity of one media source: a text that is never empty. It keys media
// path overrides and the media copy and merge plans, and compares exactly
// (case-sensitive, no trimming).
class QRBMediaIdentity {
public:
    // Returns the identity holding the text unchanged, or nothing for the empty text.
    static std::optional<QRBMediaIdentity> make(std::string text) {
        if (text.empty()) {
            return std::nullopt;
        }
        return QRBMediaIdentity(std::move(text));
    }

    const std::string& rawValue() const { return rawValue_; }

    friend bool operator==(const QRBMediaIdentity&, const QRBMediaIdentity&) = default;
    friend auto operator<=>(const QRBMediaIdentity&, const QRBMediaIdentity&) = default;

private:
    explicit QRBMediaIdentity(std::string text) : rawValue_(std::move(text)) {}
    std::string rawValue_;
};

template <>
struct std::hash<QRBMediaIdentity> {
    std::size_t operator()(const QRBMediaIdentity& identity) const noexcept {
        return std::hash<std::string>{}(identity.rawValue());
    }
};
