#pragma once

#include "VantrelCore/Model/QRBTrack.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <span>
#include <stdexcept>
#include <vector>

namespace QRBToRPPRoutingProjection {

// Tracks by reference, in order: the list the REAPER writer routes and walks.
// A render lists the session's own tracks and the bus tracks it owns beside
// them, so no track (with all its clips) is copied for the render. The tracks
// must outlive the list. Iterating gives `const QRBTrack&`.
class TrackList {
public:
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = QRBTrack;
        using difference_type = std::ptrdiff_t;
        using pointer = const QRBTrack*;
        using reference = const QRBTrack&;

        Iterator() = default;
        explicit Iterator(const QRBTrack* const* at) : at_(at) {}

        reference operator*() const { return **at_; }
        pointer operator->() const { return *at_; }
        reference operator[](difference_type n) const { return *at_[n]; }
        Iterator& operator++() { ++at_; return *this; }
        Iterator operator++(int) { auto was = *this; ++at_; return was; }
        Iterator& operator--() { --at_; return *this; }
        Iterator operator--(int) { auto was = *this; --at_; return was; }
        Iterator& operator+=(difference_type n) { at_ += n; return *this; }
        Iterator& operator-=(difference_type n) { at_ -= n; return *this; }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(Iterator a, Iterator b) { return a.at_ - b.at_; }
        friend bool operator==(Iterator a, Iterator b) { return a.at_ == b.at_; }
        friend auto operator<=>(Iterator a, Iterator b) { return a.at_ <=> b.at_; }

    private:
        const QRBTrack* const* at_ = nullptr;
    };

    TrackList() = default;
    // Every track of the given list, in its order.
    TrackList(std::span<const QRBTrack> tracks) {  // NOLINT(google-explicit-constructor): stands in for a span
        refs_.reserve(tracks.size());
        for (const auto& track : tracks) refs_.push_back(&track);
    }
    TrackList(const std::vector<QRBTrack>& tracks) : TrackList(std::span<const QRBTrack>(tracks)) {}  // NOLINT

    void push_back(const QRBTrack& track) { refs_.push_back(&track); }
    void reserve(std::size_t count) { refs_.reserve(count); }
    // Drops the tracks the predicate (given a `const QRBTrack&`) holds for; the rest keep their order.
    template <typename Predicate>
    void removeIf(Predicate predicate) {
        std::erase_if(refs_, [&](const QRBTrack* track) { return predicate(*track); });
    }

    Iterator begin() const { return Iterator(refs_.data()); }
    Iterator end() const { return Iterator(refs_.data() + refs_.size()); }
    std::size_t size() const { return refs_.size(); }
    bool empty() const { return refs_.empty(); }
    const QRBTrack& operator[](std::size_t index) const { return *refs_[index]; }
    const QRBTrack& at(std::size_t index) const {
        if (index >= refs_.size()) throw std::out_of_range("track list index");
        return *refs_[index];
    }

private:
    std::vector<const QRBTrack*> refs_;
};

}  // namespace QRBToRPPRoutingProjection
