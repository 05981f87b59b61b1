// A small open-addressing hash map for the data set's lookup tables, no
// erase. Entries lie back to back in insertion order; the probe table holds
// only an 8-byte slot per position: the entry's number and 32 bits of its
// key's hash, so probes compare keys only when those bits agree. A data
// set's tables are filled once while loading and then only read: filling
// writes the entries in order and touches a probe table a quarter the size
// of inline slots, which is what keeps a large load from waiting on memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/name_hash.h"

namespace hv::zelk2::detail {

inline std::uint64_t MixBits(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDULL;
  x ^= x >> 33;
  return x;
}

struct CodeHash {
  std::uint64_t operator()(std::uint64_t code) const { return MixBits(code); }
};
struct TextHash {
  std::uint64_t operator()(std::string_view text) const { return CityHash64(text.data(), text.size()); }
};

template <class Key, class Value, class Hash>
class FlatMap {
 public:
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  void clear() {
    entries_.clear();
    slots_.clear();
    mask_ = 0;
  }

  // Room for `count` entries without growing.
  void reserve(std::size_t count) {
    entries_.reserve(count);
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    if (capacity > slots_.size()) Rehash(capacity);
  }

  static std::uint64_t HashOf(const Key& key) { return Hash{}(key); }

  // Starts loading the slot where a key of this hash begins its probe, so
  // that batches of lookups overlap their cache misses.
  void Prefetch(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & mask_]);
  }

  const Value* find(const Key& key) const { return find(key, HashOf(key)); }
  const Value* find(const Key& key, std::uint64_t hash) const {
    if (slots_.empty()) return nullptr;
    const std::uint64_t tag = Tag(hash);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const std::uint64_t s = slots_[i];
      if (s == 0) return nullptr;
      if ((s & kTagMask) == tag) {
        const Entry& e = entries_[(s & kIndexMask) - 1];
        if (e.key == key) return &e.value;
      }
    }
  }

  // Sets the value of `key`; returns whether the key was new.
  bool insert_or_assign(const Key& key, const Value& value) { return insert_or_assign(key, value, HashOf(key)); }
  bool insert_or_assign(const Key& key, const Value& value, std::uint64_t hash) {
    bool added = false;
    Locate(key, hash, added).value = value;
    return added;
  }

  // Adds the key with `value` unless it is there; returns whether it was new.
  bool try_emplace(const Key& key, const Value& value) { return try_emplace(key, value, HashOf(key)); }
  bool try_emplace(const Key& key, const Value& value, std::uint64_t hash) {
    bool added = false;
    Entry& e = Locate(key, hash, added);
    if (added) e.value = value;
    return added;
  }

 private:
  struct Entry {
    Key key{};
    Value value{};
  };
  // A slot: 0 when free, else the hash's upper 32 bits over the entry's
  // number plus one.
  static constexpr std::uint64_t kIndexMask = 0xFFFFFFFFULL;
  static constexpr std::uint64_t kTagMask = ~kIndexMask;
  static std::uint64_t Tag(std::uint64_t hash) { return hash & kTagMask; }

  Entry& Locate(const Key& key, std::uint64_t hash, bool& added) {
    if (2 * (entries_.size() + 1) > slots_.size()) Rehash(slots_.empty() ? 16 : 2 * slots_.size());
    const std::uint64_t tag = Tag(hash);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const std::uint64_t s = slots_[i];
      if (s == 0) {
        entries_.push_back({key, Value{}});
        slots_[i] = tag | entries_.size();
        added = true;
        return entries_.back();
      }
      if ((s & kTagMask) == tag) {
        Entry& e = entries_[(s & kIndexMask) - 1];
        if (e.key == key) return e;
      }
    }
  }

  void Rehash(std::size_t capacity) {
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
    for (std::size_t n = 0; n < entries_.size(); ++n) {
      const std::uint64_t hash = HashOf(entries_[n].key);
      std::size_t i = hash & mask_;
      while (slots_[i] != 0) i = (i + 1) & mask_;
      slots_[i] = Tag(hash) | (n + 1);
    }
  }

  std::vector<Entry> entries_;
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
};

}  // namespace hv::zelk2::detail
