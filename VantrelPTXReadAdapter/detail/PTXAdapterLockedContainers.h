#pragma once

#include <map>
#include <mutex>
#include <set>

// The two shared results of the import's parallel passes over source files.
// Each lock is held for one insert or one copy only, never across file access.
namespace detail {

template <class Value>
class PTXAdapterLockedSet {
public:
    void insert(const Value& value) {
        std::lock_guard guard(lock);
        values.insert(value);
    }
    std::set<Value> snapshot() const {
        std::lock_guard guard(lock);
        return values;
    }

private:
    mutable std::mutex lock;
    std::set<Value> values;
};

template <class Key, class Value>
class PTXAdapterLockedDictionary {
public:
    // Replaces an earlier value of the same key.
    void store(const Key& key, Value value) {
        std::lock_guard guard(lock);
        entries[key] = std::move(value);
    }
    std::map<Key, Value> snapshot() const {
        std::lock_guard guard(lock);
        return entries;
    }

private:
    mutable std::mutex lock;
    std::map<Key, Value> entries;
};

}  // namespace detail
