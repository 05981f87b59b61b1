// Entity data sets (zelk2 files): the console game's stages, objects, lights,
// traps, locators, cutscene parameters, UI resources and sound settings as a
// flat list of entities with named, typed properties.
//
// File layout (little-endian, unaligned):
//   header      +0 u32 magic 0x786F62F2 ("\xF2box"), +8 u32 entity count,
//               +12 u32 string table offset, +16 u32 first entity offset
//   strings     records {u64 code (0 ends), u32 length L, L bytes of text}
//   entity      64-byte head: +2 u16 tagA, +6 "ent", +10 u64 address,
//               +18 u64 extraCode, +26 u16 tagB, +28 u64 class name code,
//               +36 u16 static count, +38 u16 dynamic count,
//               +40 u32 static offset, +44 u32 dynamic offset (both from the
//               entity's start), +48 u32 record size (distance to the next)
//   property    16-byte head: +0 u64 name code, +8 u8 type, +9 u8 container
//               (2 = keyed by string codes, else plain array), +10 u16 count,
//               +12 u16 data offset (from the property's start), +14 u16 size
//   elements    plain: count x width bytes; keyed: count entries of
//               RoundUp16(width + 8) bytes, u64 key at +0 and value at +8
//
// Reading is bounded by the image: tables that run past its end stop early,
// elements that would pass the end are dropped, and record chains whose size
// would not move past the record's own head end there. Texts, properties,
// element bytes and key codes live in a few arrays owned by the data set;
// entities and properties view them, so they stay valid as long as their
// data set (which moves, but does not copy).
//
// A data set is filled once by Load and only read afterwards: any number of
// threads may read it at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "formats/entity/flat_map.h"

namespace hv::zelk2 {

inline constexpr std::uint32_t kMagic = 0x786F62F2;
inline constexpr std::uint32_t kHeaderSize = 20;
inline constexpr std::uint32_t kEntityHeadSize = 64;
inline constexpr std::uint32_t kPropertyHeadSize = 16;
// The name code of the empty string, always present in a data set's strings.
inline constexpr std::uint64_t kEmptyStringCode = 0xB8A0BF169F98ULL;
// Container kind of properties whose elements are keyed by string codes.
inline constexpr std::uint8_t kKeyedContainer = 2;

// Property type codes.
enum Type : std::uint8_t {
  kI8 = 0,
  kU8 = 1,
  kI16 = 2,
  kU16 = 3,
  kI32 = 4,
  kU32 = 5,
  kU64 = 6,
  kI64 = 7,
  kF32 = 8,
  kF64 = 9,
  kBool = 10,
  kString = 11,
  kPath = 12,
  kEntityPtr = 13,
  kVec3 = 14,
  kVec4 = 15,
  kQuat = 16,
  kMatrix3 = 17,
  kMatrix4 = 18,
  kVector2 = 19,
  kFilePtr = 20,
  kEntityHandle = 21,
  kEntityLink = 22,
  kNone = 23,
  kColor = 24,
};

// Bytes per element of a type code; 0 for type 23 and codes above 24.
std::uint32_t ElementWidth(std::uint8_t type);

// RoundUp16(width + 8): the distance between entries of a keyed container.
inline std::uint64_t KeyedStride(std::uint32_t width) { return (std::uint64_t{width} + 8 + 15) & ~std::uint64_t{15}; }

// The 32-byte element of type 22.
struct EntityLink {
  std::uint64_t word0 = 0;  // kept as read
  std::uint64_t word1 = 0;  // kept as read
  std::uint64_t targetNameCode = 0;  // code of the linked entity's "name" text
  std::uint64_t targetAddress = 0;   // the linked entity's address
};

struct Property {
  std::uint64_t nameCode = 0;
  std::string_view name;  // text of nameCode, owned by the data set
  std::uint8_t type = 0;
  std::uint8_t container = 0;
  std::uint32_t width = 0;
  std::span<const std::uint64_t> keys;  // key codes of a keyed container, else empty
  std::span<const std::uint8_t> data;   // the elements back to back, `width` bytes each

  // data.size() / width, 0 when width is 0.
  std::size_t Count() const { return width ? data.size() / width : 0; }

  // Element reads: 0 when the index is not below Count() or the width is
  // below the value's size. Each reads the element's first bytes.
  std::int8_t GetI8(std::size_t index) const;
  std::uint8_t GetU8(std::size_t index) const;
  std::int16_t GetI16(std::size_t index) const;
  std::uint16_t GetU16(std::size_t index) const;
  std::int32_t GetI32(std::size_t index) const;
  std::uint32_t GetU32(std::size_t index) const;
  float GetF32(std::size_t index) const;
  double GetF64(std::size_t index) const;
  std::uint64_t GetU64(std::size_t index) const;
  // All zero unless the width is at least 32.
  EntityLink GetLink(std::size_t index) const;
};

struct Entity {
  std::string_view className;  // owned by the data set
  std::uint64_t classCode = 0;
  std::uint64_t address = 0;
  std::uint64_t extraCode = 0;
  std::uint16_t tagA = 0;
  std::uint16_t tagB = 0;
  std::uint32_t traceFile = 0;  // data-trace index of the data set's path
  std::span<const Property> staticProperties;   // in file order
  std::span<const Property> dynamicProperties;  // in file order

  // First property of the list named `name`, or null. Each call is reported to
  // the data trace first.
  const Property* FindStaticProperty(std::string_view name) const;
  const Property* FindDynamicProperty(std::string_view name) const;
};

class DataSetFile {
 public:
  DataSetFile() = default;
  // Properties view storage of the data set, so it moves but never copies.
  DataSetFile(const DataSetFile&) = delete;
  DataSetFile& operator=(const DataSetFile&) = delete;
  DataSetFile(DataSetFile&&) = default;
  DataSetFile& operator=(DataSetFile&&) = default;

  // Fills this data set from a whole file image. False, with the reason in the
  // log, on a bad magic or an entity without its "ent" signature (the entities
  // read before it stay, the name indexes are then not built).
  bool Load(std::string_view path, std::span<const std::uint8_t> bytes);

  // The text of a string code: "" for 0, "#%012X" of the code when the string
  // table lacks it.
  std::string HashToString(std::uint64_t code) const;

  const Entity* FindEntityByAddress(std::uint64_t address) const;
  // By the whole "name" text.
  const Entity* FindEntityByName(std::string_view name) const;
  // By the whole "name" text, then by the text after its last '|'.
  const Entity* FindEntity(std::string_view name) const;

  // ---- Property access. None of these fails: a missing property, an index
  // out of range or a property of an unsuitable type gives the default.

  // The static property of that name, else the dynamic one, else null.
  const Property* FindProperty(const Entity& entity, std::string_view name) const;

  // Integer types as their value (type 5 as its bit pattern), booleans as 0/1,
  // floats truncated toward zero (saturated; NaN gives 0).
  int GetInt(const Entity& entity, std::string_view name, std::size_t index, int fallback) const;
  unsigned GetUInt(const Entity& entity, std::string_view name, std::size_t index, unsigned fallback) const;
  bool GetBool(const Entity& entity, std::string_view name, std::size_t index, bool fallback) const;
  // Doubles and floats as they are; integer types converted; other types give
  // the fallback truncated toward zero.
  float GetFloat(const Entity& entity, std::string_view name, std::size_t index, float fallback) const;

  // The element's first 16 bytes as four floats when its width is at least 16,
  // else zero.
  glm::vec4 GetVector(const Entity& entity, std::string_view name, std::size_t index) const;
  // The same 16 bytes as x, y, z, w.
  glm::quat GetQuat(const Entity& entity, std::string_view name, std::size_t index) const;

  // Text of a string, path or file-pointer element; "" otherwise.
  std::string GetString(const Entity& entity, std::string_view name, std::size_t index) const;
  std::string StringElement(const Property& property, std::size_t index) const;
  // Text of the element's key code, or the index in decimal when the property
  // has no key for it.
  std::string MapKey(const Property& property, std::size_t index) const;
  // GetString(entity, "name", 0).
  std::string EntityName(const Entity& entity) const;

  // Entity pointers and handles by address, links by ResolveLink; null for
  // other types and for references that find nothing.
  const Entity* ResolveEntityRef(const Property& property, std::size_t index) const;
  // By targetAddress when it is not 0, else by the full name of
  // targetNameCode when that is not 0, else null.
  const Entity* ResolveLink(const EntityLink& link) const;
  const Entity* GetEntityRef(const Entity& entity, std::string_view name, std::size_t index) const;
  // The link of a type-22 property element; no value otherwise.
  std::optional<EntityLink> GetEntityLink(const Entity& entity, std::string_view name, std::size_t index) const;
  // (MapKey, resolved entity or null) per element, in element order.
  std::vector<std::pair<std::string, const Entity*>> GetEntityMap(const Entity& entity,
                                                                  std::string_view name) const;

  // Translation x Rotation x Scale of the entity's "transform" entity
  // (column vectors); identity without one. The quaternion is used as read.
  glm::mat4 LocalTransform(const Entity& entity) const;
  // LocalTransform composed with up to 64 "parent" entities' local transforms.
  glm::mat4 WorldTransform(const Entity& entity) const;

  // The text of a string code as stored, or no value when the string table
  // lacks it.
  std::optional<std::string_view> FindString(std::uint64_t code) const;

  std::string path;
  std::vector<Entity> entities;  // file order; an entity's index is its position

 private:
  void ReadStrings(std::span<const std::uint8_t> bytes);
  // A stable view of the text of `code` for class, property and entity
  // names; codes missing from the strings get their "#%012X" text stored
  // aside.
  std::string_view InternName(std::uint64_t code);
  struct CachedName;
  std::string_view InternNameSlow(std::uint64_t code, CachedName* set);
  void ReportOverlap();
  std::span<const Property> ReadProperties(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                           std::uint32_t count);
  void IndexAddresses();
  // An entity's name as the name indexes need it: the code of element 0 of
  // its "name" property (0 for none or one of another type), and whether
  // that property is in the static list.
  struct NameRef {
    std::uint64_t code = 0;
    bool inStatic = false;
  };
  static NameRef NameOf(const Entity& entity);
  void BuildNameIndexes(std::span<const NameRef> names);

  // Lookups; keys and texts view the arrays below.
  detail::FlatMap<std::uint64_t, std::string_view, detail::CodeHash> strings_;
  detail::FlatMap<std::uint64_t, std::uint32_t, detail::CodeHash> byAddress_;
  detail::FlatMap<std::string_view, std::uint32_t, detail::TextHash> byName_;
  detail::FlatMap<std::string_view, std::uint32_t, detail::TextHash> byShortName_;

  std::vector<char> stringBytes_;
  std::deque<std::string> missingNames_;
  detail::FlatMap<std::uint64_t, std::string_view, detail::CodeHash> missingIndex_;
  std::vector<Property> properties_;
  // Element bytes and key codes, sized once per load (see Load).
  std::unique_ptr<std::uint8_t[]> elementBytes_;
  std::uint64_t byteCount_ = 0, byteCapacity_ = 0;
  std::unique_ptr<std::uint64_t[]> keyCodes_;
  std::uint64_t keyCount_ = 0, keyCapacity_ = 0;
  struct CachedName {
    std::uint64_t code = 0;
    std::string_view text;
  };
  std::array<CachedName, 128> nameCache_{};  // 64 sets of two
  bool overlapReported_ = false;
};

// Matrix of the placement (translation, rotation quaternion x y z w as read,
// scale), for column vectors.
glm::mat4 ComposeTransform(const glm::vec4& translation, const glm::quat& rotation, const glm::vec4& scale);

}  // namespace hv::zelk2
