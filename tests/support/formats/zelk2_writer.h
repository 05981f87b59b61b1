// Writes entity data set (zelk2) images for tests, benchmarks and fuzz seeds.
//
// Build entities with typed properties through the writer (it keeps the
// string table: every text it is given is stored under its 48-bit name code),
// then call Write. The layout is the plain one: header, string table,
// entities back to back, each entity's static then dynamic property records
// with their element data 16-byte aligned inside the record. Tests that need a
// damaged file patch the returned bytes at the offsets the writer reports.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace hv::test {

struct Zelk2Property {
  std::uint64_t nameCode = 0;
  std::uint8_t type = 0;
  std::uint8_t container = 0;
  std::uint16_t count = 0;            // element count written in the head
  std::vector<std::uint8_t> payload;  // element data exactly as stored
};

struct Zelk2Entity {
  std::uint64_t classCode = 0;
  std::uint64_t address = 0;
  std::uint64_t extraCode = 0;
  std::uint16_t tagA = 0;
  std::uint16_t tagB = 0;
  std::vector<Zelk2Property> staticProperties;
  std::vector<Zelk2Property> dynamicProperties;
};

struct Zelk2Image {
  std::vector<std::uint8_t> bytes;
  std::uint64_t stringTableOffset = 0;
  std::vector<std::uint64_t> entityOffsets;
  // Per entity, the offsets of its static then dynamic property records.
  std::vector<std::vector<std::uint64_t>> propertyOffsets;
};

struct Zelk2LinkValue {
  std::uint64_t word0 = 0;
  std::uint64_t word1 = 0;
  std::uint64_t targetNameCode = 0;
  std::uint64_t targetAddress = 0;
};

class Zelk2Writer {
 public:
  // Adds a text to the string table; returns its code (HashName48).
  std::uint64_t Text(std::string_view text);
  // Adds a string table record with any code, e.g. a duplicate code.
  void RawString(std::uint64_t code, std::string_view text);

  Zelk2Entity& AddEntity(std::string_view className, std::uint64_t address);
  // An entity with a "name" and a "transform" entity at address + 1 that
  // translates it by `t` (no rotation, unit scale). The reference lasts until
  // the next entity is added.
  Zelk2Entity& AddPlaced(std::string_view className, std::uint64_t address, std::string_view name,
                         std::array<float, 4> t = {0, 0, 0, 0});
  std::vector<Zelk2Entity>& Entities() { return entities_; }

  // A plain array of `count` elements from raw element bytes.
  Zelk2Property Plain(std::string_view name, std::uint8_t type, std::span<const std::uint8_t> elements,
                      std::uint16_t count);
  // A plain array of trivially copyable values, one element each.
  template <class T>
  Zelk2Property Values(std::string_view name, std::uint8_t type, std::initializer_list<T> values) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    std::size_t at = 0;
    for (const T& v : values) {
      std::memcpy(bytes.data() + at, &v, sizeof(T));
      at += sizeof(T);
    }
    return Plain(name, type, bytes, static_cast<std::uint16_t>(values.size()));
  }
  // Type 11 (or 12, 20) elements holding the codes of the given texts.
  Zelk2Property Strings(std::string_view name, std::initializer_list<std::string_view> texts,
                        std::uint8_t type = 11);
  // Four-float elements (types 14, 15, 16, 19, 24).
  Zelk2Property Vectors(std::string_view name, std::initializer_list<std::array<float, 4>> values,
                        std::uint8_t type = 15);
  // Entity pointers (13) or handles (21).
  Zelk2Property Refs(std::string_view name, std::initializer_list<std::uint64_t> addresses,
                     std::uint8_t type = 13);
  Zelk2Property Links(std::string_view name, std::initializer_list<Zelk2LinkValue> links);
  // A keyed container: entries of RoundUp16(width + 8) bytes, each a key code
  // (of the text) and `width` value bytes taken in order from `elements`.
  Zelk2Property Keyed(std::string_view name, std::uint8_t type, std::span<const std::string> keys,
                      std::span<const std::uint8_t> elements, std::uint32_t width);

  Zelk2Image Write() const;

 private:
  std::vector<std::pair<std::uint64_t, std::string>> strings_;
  std::unordered_set<std::uint64_t> codes_;
  std::vector<Zelk2Entity> entities_;
};

}  // namespace hv::test
