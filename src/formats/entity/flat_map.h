// A small open-addressing hash map for the data set's lookup tables: keys and
// values inline in one array, linear probing, no erase. A data set's tables
// are filled once while loading and then only read, so this keeps each
// lookup to one or two cache lines and a load to a few allocations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/core/name_hash.h"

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
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void clear() {
    slots_.clear();
    size_ = 0;
    mask_ = 0;
  }

  // Room for `count` entries without growing.
  void reserve(std::size_t count) {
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
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == key) return &s.value;
    }
  }

  // Sets the value of `key`; returns whether the key was new.
  bool insert_or_assign(const Key& key, const Value& value) { return insert_or_assign(key, value, HashOf(key)); }
  bool insert_or_assign(const Key& key, const Value& value, std::uint64_t hash) {
    bool added = false;
    Slot& s = Locate(key, hash, added);
    s.value = value;
    return added;
  }

  // Adds the key with `value` unless it is there; returns whether it was new.
  bool try_emplace(const Key& key, const Value& value) { return try_emplace(key, value, HashOf(key)); }
  bool try_emplace(const Key& key, const Value& value, std::uint64_t hash) {
    bool added = false;
    Slot& s = Locate(key, hash, added);
    if (added) s.value = value;
    return added;
  }

 private:
  struct Slot {
    Key key{};
    Value value{};
    bool used = false;
  };

  Slot& Locate(const Key& key, std::uint64_t hash, bool& added) {
    if (2 * (size_ + 1) > slots_.size()) Rehash(slots_.empty() ? 16 : 2 * slots_.size());
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.used) {
        s.used = true;
        s.key = key;
        ++size_;
        added = true;
        return s;
      }
      if (s.key == key) return s;
    }
  }

  void Rehash(std::size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    size_ = 0;
    for (Slot& s : old) {
      if (!s.used) continue;
      bool added = false;
      Locate(s.key, HashOf(s.key), added).value = s.value;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
};

}  // namespace hv::zelk2::detail
