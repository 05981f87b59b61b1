// Typed property access and entity placement on a loaded data set.
#include <cmath>
#include <limits>
#include <string>

#include "formats/entity/zelk2.h"
#include "formats/pathcode/span_read.h"

namespace hv::zelk2 {

namespace {

// Truncation toward zero that stays defined for every float: NaN gives 0 and
// values beyond int's range saturate.
int TruncToInt(double value) {
  // NaN has to be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for it. Otherwise -2.7 gives -2 and 3e9 gives 2147483647.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// double to float with IEEE overflow to infinity, without relying on the
// out-of-range conversion.
float ToFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // NaN fails both comparisons and goes through the cast as NaN.
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// Elements of these types hold a 64-bit string code, which StringElement reads with GetU64.
bool IsTextType(std::uint8_t type) { return type == kString || type == kPath || type == kFilePtr; }

// GetInt's conversion of one element; no value for types it does not convert.
bool ElementAsInt(const Property& p, std::size_t index, int& out) {
  // The getters return 0 for a bad index, which would pass for a real value, so the index is
  // checked here. On false `out` is left untouched; GetInt and GetFloat rely on that by storing
  // their fallback in it beforehand.
  if (index >= p.Count()) return false;
  switch (p.type) {
    case kI8: out = p.GetI8(index); return true;
    case kU8:
    case kBool: out = p.GetU8(index); return true;
    case kI16: out = p.GetI16(index); return true;
    case kU16: out = p.GetU16(index); return true;
    case kI32: out = p.GetI32(index); return true;
    // Keeps the bits: 0xFFFFFFFF becomes -1, and GetUInt's cast back restores 4294967295.
    case kU32: out = static_cast<int>(p.GetU32(index)); return true;
    case kF32: out = TruncToInt(p.GetF32(index)); return true;
    default: return false;
  }
}

// Accepts null so that a FindProperty result can be passed straight in. The type code is not
// checked; only the width decides whether 16 bytes can be read.
glm::vec4 ElementVector(const Property* p, std::size_t index) {
  if (!p || p->width < 16 || index >= p->Count()) return glm::vec4(0.0f);
  const auto v = ReadVec4LE(p->data.data() + index * p->width);
  return glm::vec4(v[0], v[1], v[2], v[3]);
}

}  // namespace

// The signed getters reuse the unsigned ones and reinterpret the bits, so a byte of 0xFF reads as
// -1.
std::int8_t Property::GetI8(std::size_t index) const { return static_cast<std::int8_t>(GetU8(index)); }
std::uint8_t Property::GetU8(std::size_t index) const {
  return (width >= 1 && index < Count()) ? data[index * width] : 0;
}
std::int16_t Property::GetI16(std::size_t index) const { return static_cast<std::int16_t>(GetU16(index)); }
std::uint16_t Property::GetU16(std::size_t index) const {
  // Both tests are needed: the width keeps the read inside one element, the index keeps the
  // element inside `data`. Count() rounds down, so 10 bytes of width 4 hold 2 elements and the
  // last read ends at byte 8.
  return (width >= 2 && index < Count()) ? ReadU16LE(data.data() + index * width) : 0;
}
std::int32_t Property::GetI32(std::size_t index) const { return static_cast<std::int32_t>(GetU32(index)); }
std::uint32_t Property::GetU32(std::size_t index) const {
  return (width >= 4 && index < Count()) ? ReadU32LE(data.data() + index * width) : 0;
}
float Property::GetF32(std::size_t index) const {
  return (width >= 4 && index < Count()) ? ReadF32LE(data.data() + index * width) : 0.0f;
}
double Property::GetF64(std::size_t index) const {
  return (width >= 8 && index < Count()) ? ReadF64LE(data.data() + index * width) : 0.0;
}
std::uint64_t Property::GetU64(std::size_t index) const {
  return (width >= 8 && index < Count()) ? ReadU64LE(data.data() + index * width) : 0;
}
EntityLink Property::GetLink(std::size_t index) const {
  EntityLink link;
  // The zeroed link doubles as "no reference": ResolveLink turns it into null.
  if (width < 32 || index >= Count()) return link;
  const std::uint8_t* e = data.data() + index * width;
  link.word0 = ReadU64LE(e);
  link.word1 = ReadU64LE(e + 8);
  link.targetNameCode = ReadU64LE(e + 16);
  link.targetAddress = ReadU64LE(e + 24);
  return link;
}

const Property* DataSetFile::FindProperty(const Entity& entity, std::string_view name) const {
  // A static property hides a dynamic one of the same name. The dynamic lookup, and its report to
  // the data trace, happens only when the static list has no match.
  if (const Property* p = entity.FindStaticProperty(name)) return p;
  return entity.FindDynamicProperty(name);
}

int DataSetFile::GetInt(const Entity& entity, std::string_view name, std::size_t index, int fallback) const {
  const Property* p = FindProperty(entity, name);
  int value = fallback;
  if (p) ElementAsInt(*p, index, value);
  return value;
}

unsigned DataSetFile::GetUInt(const Entity& entity, std::string_view name, std::size_t index,
                              unsigned fallback) const {
  // The fallback makes the round trip through int unchanged: 4000000000 becomes -294967296 and
  // then 4000000000 again.
  return static_cast<unsigned>(GetInt(entity, name, index, static_cast<int>(fallback)));
}

bool DataSetFile::GetBool(const Entity& entity, std::string_view name, std::size_t index, bool fallback) const {
  // Goes through the integer conversion, so a float of 0.5 truncates to 0 and reads as false.
  return GetInt(entity, name, index, fallback ? 1 : 0) != 0;
}

float DataSetFile::GetFloat(const Entity& entity, std::string_view name, std::size_t index, float fallback) const {
  const Property* p = FindProperty(entity, name);
  if (!p || index >= p->Count()) return fallback;
  if (p->type == kF64) return ToFloat(p->GetF64(index));
  if (p->type == kF32) return p->GetF32(index);
  // Reached by types other than the two floating-point ones. If ElementAsInt rejects the type, a
  // fallback of 0.5 comes back as 0, whereas a missing property or index returns the full 0.5
  // above.
  int value = TruncToInt(fallback);
  ElementAsInt(*p, index, value);
  return static_cast<float>(value);
}

glm::vec4 DataSetFile::GetVector(const Entity& entity, std::string_view name, std::size_t index) const {
  return ElementVector(FindProperty(entity, name), index);
}

glm::quat DataSetFile::GetQuat(const Entity& entity, std::string_view name, std::size_t index) const {
  const glm::vec4 v = GetVector(entity, name, index);
  // Assigned by member name because glm's quaternion constructor takes w first. A missing property
  // leaves all four at zero, which ComposeTransform turns into no rotation.
  glm::quat q;
  q.x = v.x;
  q.y = v.y;
  q.z = v.z;
  q.w = v.w;
  return q;
}

std::string DataSetFile::StringElement(const Property& property, std::size_t index) const {
  if (!IsTextType(property.type) || index >= property.Count()) return {};
  return HashToString(property.GetU64(index));
}

std::string DataSetFile::GetString(const Entity& entity, std::string_view name, std::size_t index) const {
  const Property* p = FindProperty(entity, name);
  return p ? StringElement(*p, index) : std::string();
}

std::string DataSetFile::MapKey(const Property& property, std::size_t index) const {
  // A plain array has no keys, so its element 2 is named "2".
  if (index < property.keys.size()) return HashToString(property.keys[index]);
  return std::to_string(index);
}

std::string DataSetFile::EntityName(const Entity& entity) const { return GetString(entity, "name", 0); }

const Entity* DataSetFile::ResolveLink(const EntityLink& link) const {
  // A non-zero address settles the matter: if no entity has it, the result is null and the name is
  // not tried.
  if (link.targetAddress != 0) return FindEntityByAddress(link.targetAddress);
  if (link.targetNameCode != 0) return FindEntityByName(HashToString(link.targetNameCode));
  return nullptr;
}

const Entity* DataSetFile::ResolveEntityRef(const Property& property, std::size_t index) const {
  // Without this check a bad index would read as 0 and be looked up as an address.
  if (index >= property.Count()) return nullptr;
  switch (property.type) {
    case kEntityPtr:
    case kEntityHandle: return FindEntityByAddress(property.GetU64(index));
    case kEntityLink: return ResolveLink(property.GetLink(index));
    default: return nullptr;
  }
}

const Entity* DataSetFile::GetEntityRef(const Entity& entity, std::string_view name, std::size_t index) const {
  const Property* p = FindProperty(entity, name);
  return p ? ResolveEntityRef(*p, index) : nullptr;
}

std::optional<EntityLink> DataSetFile::GetEntityLink(const Entity& entity, std::string_view name,
                                                     std::size_t index) const {
  const Property* p = FindProperty(entity, name);
  if (!p || p->type != kEntityLink || index >= p->Count()) return std::nullopt;
  return p->GetLink(index);
}

std::vector<std::pair<std::string, const Entity*>> DataSetFile::GetEntityMap(const Entity& entity,
                                                                             std::string_view name) const {
  std::vector<std::pair<std::string, const Entity*>> out;
  const Property* p = FindProperty(entity, name);
  if (!p) return out;
  const std::size_t n = p->Count();
  out.reserve(n);
  // Elements that resolve to nothing stay in the list with null, and repeated keys are kept, so
  // positions match the property's element indexes.
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(MapKey(*p, i), ResolveEntityRef(*p, i));
  return out;
}

glm::mat4 ComposeTransform(const glm::vec4& t, const glm::quat& q, const glm::vec4& s) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  // For q = (0, 0, 0.7071, 0.7071) and s.x = 2 the first column is about (0, 2, 0): the x axis
  // turns onto y and doubles. The formula assumes a unit quaternion; other lengths distort the
  // axes.
  glm::mat4 m(1.0f);
  // Rotation columns, each scaled by its axis' scale.
  m[0] = glm::vec4(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0) * s.x;
  m[1] = glm::vec4(2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0) * s.y;
  m[2] = glm::vec4(2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0) * s.z;
  m[3] = glm::vec4(t.x, t.y, t.z, 1.0f);
  return m;
}

glm::mat4 DataSetFile::LocalTransform(const Entity& entity) const {
  // The placement lives in a separate entity that the "transform" property refers to, not in the
  // entity itself.
  const Entity* t = GetEntityRef(entity, "transform", 0);
  if (!t) return glm::mat4(1.0f);
  return ComposeTransform(GetVector(*t, "transform_translation", 0), GetQuat(*t, "transform_rotation_quat", 0),
                          GetVector(*t, "transform_scale", 0));
}

glm::mat4 DataSetFile::WorldTransform(const Entity& entity) const {
  // The bound also ends the walk when parent references form a loop.
  constexpr int kMaxParents = 64;
  glm::mat4 m = LocalTransform(entity);
  const Entity* parent = GetEntityRef(entity, "parent", 0);
  for (int applied = 0; parent && applied < kMaxParents; ++applied) {
    // The parent goes on the left so that it acts after the child. With a parent at x = 10 of
    // scale 2 and a child at x = 1, the child lands at 12. A parent without a transform adds
    // identity and the walk goes on.
    m = LocalTransform(*parent) * m;
    parent = GetEntityRef(*parent, "parent", 0);
  }
  return m;
}

}  // namespace hv::zelk2
