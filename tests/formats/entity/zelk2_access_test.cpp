/*
 * Each data set is built in memory with Zelk2Writer, written to bytes, loaded through
 * DataSetFile::Load and then queried by property name, address or entity name. The expected
 * answers cover number conversion, vectors, texts, references and transforms, including what comes
 * back when a property is missing, out of range or of an unsuitable type. Addresses given to the
 * writer tie the entities together: pointer properties hold them, and the loaded set resolves them
 * back to elements of its entities list. The transform tests share a helper that adds a placed
 * entity as a pair of records, and the last test queries one loaded set from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/name_hash.h"
#include "formats/entity/zelk2.h"
#include "support/formats/zelk2_writer.h"

namespace hv::zelk2 {
namespace {

using test::Zelk2Writer;

// Copies the value's memory as it stands, so T must be trivially copyable and the bytes come out
// in the byte order of the machine running the test. On a little-endian one,
// Bytes<std::int32_t>(3) gives 03 00 00 00.
template <class T>
std::vector<std::uint8_t> Bytes(T value) {
  std::vector<std::uint8_t> b(sizeof(T));
  std::memcpy(b.data(), &value, sizeof(T));
  return b;
}

// One row is one property with a single element plus the answer expected from each getter. 77 is
// no row's converted value, so a 77 shows that the fallback was used. For asBool a true may be
// either the value or the fallback; only the false rows prove that the element was read.
struct ConversionCase {
  const char* name;
  std::uint8_t type;
  std::vector<std::uint8_t> element;
  int asInt;        // GetInt with fallback 77
  unsigned asUInt;  // GetUInt with fallback 77
  float asFloat;    // GetFloat with fallback 0.5
  bool asBool;      // GetBool with fallback true
};

// Serves both as stored input and as a marker in asFloat, where the loop has to recognise it with
// isnan.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// All rows become properties of one entity and are looked up by their name, so a new row needs a
// name of its own: a repeated one would find the earlier property.
TEST(Zelk2Access, NumberConversionTable) {
  // Integers pass through a signed 32-bit value, also on the way to float: the kU32 element
  // 0xFFFFFFFE gives -2 from GetInt and -2.0f from GetFloat. Floats are cut toward zero and
  // clamped, so -2.7 gives -2 and 1e20 gives the largest int, which GetUInt returns as 0x7FFFFFFF.
  const ConversionCase cases[] = {
      {"i8", kI8, {0xFF}, -1, 0xFFFFFFFFu, -1.0f, true},
      {"u8", kU8, {0xFF}, 255, 255, 255.0f, true},
      {"bool0", kBool, {0x00}, 0, 0, 0.0f, false},
      {"bool2", kBool, {0x02}, 2, 2, 2.0f, true},
      {"i16", kI16, Bytes<std::int16_t>(-300), -300, static_cast<unsigned>(-300), -300.0f, true},
      {"u16", kU16, Bytes<std::uint16_t>(0xFFFF), 65535, 65535, 65535.0f, true},
      {"i32", kI32, Bytes<std::int32_t>(3), 3, 3, 3.0f, true},
      {"u32", kU32, Bytes<std::uint32_t>(0xFFFFFFFEu), -2, 0xFFFFFFFEu, -2.0f, true},
      {"f32", kF32, Bytes<float>(-2.7f), -2, static_cast<unsigned>(-2), -2.7f, true},
      {"f32big", kF32, Bytes<float>(1e20f), std::numeric_limits<int>::max(), 0x7FFFFFFFu, 1e20f, true},
      {"f32nan", kF32, Bytes<float>(kNaN), 0, 0, kNaN, false},
      // Doubles convert only for GetFloat; GetInt keeps its fallback.
      {"f64", kF64, Bytes<double>(2.5), 77, 77, 2.5f, true},
      {"f64huge", kF64, Bytes<double>(1e300), 77, 77, std::numeric_limits<float>::infinity(), true},
      // 64-bit values and texts are not numbers: fallbacks (the float one
      // truncated toward zero).
      {"u64", kU64, Bytes<std::uint64_t>(5), 77, 77, 0.0f, true},
      {"text", kString, Bytes<std::uint64_t>(HashName48("x")), 77, 77, 0.0f, true},
      {"vec", kVec4, std::vector<std::uint8_t>(16, 0), 77, 77, 0.0f, true},
  };
  Zelk2Writer w;
  test::Zelk2Entity& e = w.AddEntity("Numbers", 1);
  for (const ConversionCase& c : cases) e.staticProperties.push_back(w.Plain(c.name, c.type, c.element, 1));
  DataSetFile set;
  // A fatal check, because the next line indexes entities and a failed load may leave that list
  // empty.
  ASSERT_TRUE(set.Load("n.zelk2", w.Write().bytes));
  const Entity& ent = set.entities[0];
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set.GetInt(ent, c.name, 0, 77), c.asInt);
    EXPECT_EQ(set.GetUInt(ent, c.name, 0, 77), c.asUInt);
    const float f = set.GetFloat(ent, c.name, 0, 0.5f);
    // NaN compares unequal even to itself, so EXPECT_EQ would fail on a correct answer.
    if (std::isnan(c.asFloat)) {
      EXPECT_TRUE(std::isnan(f));
    } else {
      EXPECT_EQ(f, c.asFloat);
    }
    EXPECT_EQ(set.GetBool(ent, c.name, 0, true), c.asBool);
    // Out of range and missing: the fallback unchanged.
    EXPECT_EQ(set.GetInt(ent, c.name, 1, 77), 77);
    // Index 1 is past the single element and returns 0.5 untouched, while an existing element of
    // an unsuitable type, such as the u64 row, turns the same fallback into 0.0.
    EXPECT_EQ(set.GetFloat(ent, c.name, 1, 0.5f), 0.5f);
  }
  EXPECT_EQ(set.GetInt(ent, "missing", 0, -9), -9);
  EXPECT_EQ(set.GetFloat(ent, "missing", 0, 0.5f), 0.5f);
  // Asked with both fallbacks, since one answer alone could not be told from a fixed result.
  EXPECT_TRUE(set.GetBool(ent, "missing", 0, true));
  EXPECT_FALSE(set.GetBool(ent, "missing", 0, false));
  // A negative fallback tells truncation from rounding down: -1.9 becomes -1, where floor would
  // give -2. The 0.5 used in the table gives 0 either way.
  EXPECT_EQ(set.GetFloat(ent, "text", 0, -1.9f), -1.0f);
}

// The name "v" stands in both lists and the static value 1 wins. "w" stands twice in the dynamic
// list only, so the general lookup has to go on to that list, while FindStaticProperty must not.
TEST(Zelk2Access, StaticPropertiesShadowDynamicOnes) {
  Zelk2Writer w;
  test::Zelk2Entity& e = w.AddEntity("E", 1);
  e.staticProperties.push_back(w.Values<std::int32_t>("v", kI32, {1}));
  e.dynamicProperties.push_back(w.Values<std::int32_t>("v", kI32, {2}));
  e.dynamicProperties.push_back(w.Values<std::int32_t>("w", kI32, {3}));
  e.dynamicProperties.push_back(w.Values<std::int32_t>("w", kI32, {4}));
  DataSetFile set;
  ASSERT_TRUE(set.Load("s.zelk2", w.Write().bytes));
  EXPECT_EQ(set.GetInt(set.entities[0], "v", 0, 0), 1);
  EXPECT_EQ(set.GetInt(set.entities[0], "w", 0, 0), 3);  // first match in list order
  EXPECT_EQ(set.entities[0].FindStaticProperty("w"), nullptr);
}

// GetVector works on any element of at least 16 bytes and takes its first four floats; a narrower
// element, a bad index or a missing name gives a zero vector.
TEST(Zelk2Access, VectorsAndQuaternions) {
  Zelk2Writer w;
  test::Zelk2Entity& e = w.AddEntity("E", 1);
  e.staticProperties.push_back(w.Vectors("v", {{1, 2, 3, 4}, {5, 6, 7, 8}}));
  e.staticProperties.push_back(w.Values<float>("f", kF32, {9.0f}));
  std::vector<std::uint8_t> m(64);
  // Fills the 64 matrix bytes with the floats 10 to 25, so the first four, 10 to 13, show which
  // part GetVector reads.
  for (int i = 0; i < 16; ++i) {
    const float f = static_cast<float>(i + 10);
    std::memcpy(&m[i * 4], &f, 4);
  }
  e.staticProperties.push_back(w.Plain("m", kMatrix4, m, 1));
  DataSetFile set;
  ASSERT_TRUE(set.Load("v.zelk2", w.Write().bytes));
  const Entity& ent = set.entities[0];
  EXPECT_EQ(set.GetVector(ent, "v", 1), glm::vec4(5, 6, 7, 8));
  EXPECT_EQ(set.GetVector(ent, "v", 2), glm::vec4(0));
  EXPECT_EQ(set.GetVector(ent, "f", 0), glm::vec4(0));  // width 4 is too narrow
  EXPECT_EQ(set.GetVector(ent, "m", 0), glm::vec4(10, 11, 12, 13));
  EXPECT_EQ(set.GetVector(ent, "nothing", 0), glm::vec4(0));
  // The stored order is x, y, z, w. The parts are compared by name because glm's quaternion
  // constructor takes w first, which would make a whole-value comparison easy to get wrong.
  const glm::quat q = set.GetQuat(ent, "v", 0);
  EXPECT_EQ(q.x, 1);
  EXPECT_EQ(q.y, 2);
  EXPECT_EQ(q.z, 3);
  EXPECT_EQ(q.w, 4);
}

TEST(Zelk2Access, TextsAndMapKeys) {
  Zelk2Writer w;
  test::Zelk2Entity& e = w.AddEntity("E", 1);
  e.staticProperties.push_back(w.Strings("s", {"one", "two"}));
  e.staticProperties.push_back(w.Strings("p", {"/Assets/a.ftex"}, kPath));
  e.staticProperties.push_back(w.Strings("f", {"file"}, kFilePtr));
  // The value is the code of a text that does exist in this set, so the empty answer expected
  // below comes from the property's type and not from a failed lookup.
  e.staticProperties.push_back(w.Refs("r", {HashName48("one")}));  // a pointer is no text
  e.staticProperties.push_back(w.Values<std::uint8_t>("plain", kU8, {1, 2, 3, 4}));
  // Stores a bare code for which no text is registered; GetString then answers with the code as #
  // and twelve hex digits rather than with an empty string.
  test::Zelk2Property unknown = w.Values<std::uint64_t>("u", kString, {0xCAFE});
  e.staticProperties.push_back(unknown);
  DataSetFile set;
  ASSERT_TRUE(set.Load("t.zelk2", w.Write().bytes));
  const Entity& ent = set.entities[0];
  EXPECT_EQ(set.GetString(ent, "s", 1), "two");
  EXPECT_EQ(set.GetString(ent, "s", 2), "");
  EXPECT_EQ(set.GetString(ent, "p", 0), "/Assets/a.ftex");
  EXPECT_EQ(set.GetString(ent, "f", 0), "file");
  EXPECT_EQ(set.GetString(ent, "r", 0), "");
  EXPECT_EQ(set.GetString(ent, "u", 0), "#00000000CAFE");
  EXPECT_EQ(set.GetString(ent, "none", 0), "");
  const Property* plain = set.FindProperty(ent, "plain");
  ASSERT_NE(plain, nullptr);
  // A property without keys uses the decimal element index as its key.
  EXPECT_EQ(set.MapKey(*plain, 3), "3");
  EXPECT_EQ(set.EntityName(ent), "");
}

// Builds a set whose entities keep the order in which they were added: index 0 is the target, 1
// the other, 2 the user of both. gtest makes a new fixture object for each test, so nothing
// carries over between them.
class Zelk2References : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Zelk2Entity& target = w.AddEntity("Target", 0xA0);
    target.staticProperties.push_back(w.Strings("name", {"grp|target"}));
    test::Zelk2Entity& other = w.AddEntity("Other", 0xB0);
    other.staticProperties.push_back(w.Strings("name", {"other"}));
    test::Zelk2Entity& user = w.AddEntity("User", 0xC0);
    // 0xDEAD is the address of no entity here; it stands for a reference that cannot be resolved.
    user.staticProperties.push_back(w.Refs("ptr", {0xA0, 0xDEAD}));
    user.staticProperties.push_back(w.Refs("handle", {0xB0}, kEntityHandle));
    // The four values are word0, word1, the target's name code and its address. A nonzero address
    // decides alone; the name code is looked up only when the address is zero, and then as a full
    // name.
    user.staticProperties.push_back(w.Links("links", {
                                                         {1, 2, HashName48("other"), 0xA0},  // address wins
                                                         {0, 0, HashName48("other"), 0xDEAD},
                                                         {0, 0, HashName48("grp|target"), 0},
                                                         {0, 0, HashName48("target"), 0},  // short names do not count
                                                         {0, 0, 0, 0},
                                                     }));
    // Holds the address of a real entity, so a null result can only be due to the type.
    user.staticProperties.push_back(w.Values<std::uint64_t>("u64", kU64, {0xA0}));
    const std::vector<std::string> keys = {"first", "second"};
    std::vector<std::uint8_t> addrs(16);
    // The addresses are given in the reverse of entity order, so a map that followed the entity
    // list instead of the stored entries would fail.
    const std::uint64_t a = 0xB0, b = 0xA0;
    std::memcpy(&addrs[0], &a, 8);
    std::memcpy(&addrs[8], &b, 8);
    user.staticProperties.push_back(w.Keyed("map", kEntityPtr, keys, addrs, 8));
    // A fatal failure in SetUp keeps gtest from running the test body, so the bodies can
    // dereference user_ without a check.
    ASSERT_TRUE(set.Load("r.zelk2", w.Write().bytes));
    user_ = &set.entities[2];
  }
  Zelk2Writer w;
  DataSetFile set;
  // Points into set.entities and is valid only while that list is neither reloaded nor changed.
  const Entity* user_ = nullptr;
};

// Resolved entities are compared by pointer, so the result must be the very element of
// set.entities and not an equal copy.
TEST_F(Zelk2References, PointersHandlesAndLinks) {
  const Entity* target = &set.entities[0];
  const Entity* other = &set.entities[1];
  EXPECT_EQ(set.GetEntityRef(*user_, "ptr", 0), target);
  EXPECT_EQ(set.GetEntityRef(*user_, "ptr", 1), nullptr);
  EXPECT_EQ(set.GetEntityRef(*user_, "ptr", 2), nullptr);
  EXPECT_EQ(set.GetEntityRef(*user_, "handle", 0), other);
  EXPECT_EQ(set.GetEntityRef(*user_, "links", 0), target);
  EXPECT_EQ(set.GetEntityRef(*user_, "links", 1), nullptr);  // unknown address, name ignored
  EXPECT_EQ(set.GetEntityRef(*user_, "links", 2), target);
  EXPECT_EQ(set.GetEntityRef(*user_, "links", 3), nullptr);
  EXPECT_EQ(set.GetEntityRef(*user_, "links", 4), nullptr);
  EXPECT_EQ(set.GetEntityRef(*user_, "u64", 0), nullptr);  // not a reference type
  EXPECT_EQ(set.GetEntityRef(*user_, "missing", 0), nullptr);
}

// GetEntityLink returns the record as stored, without resolving it: link 0 names "other" but
// carries the address of the target, and both come back unchanged.
TEST_F(Zelk2References, LinkValuesAndMaps) {
  const auto link = set.GetEntityLink(*user_, "links", 0);
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->word0, 1u);
  EXPECT_EQ(link->word1, 2u);
  EXPECT_EQ(link->targetNameCode, HashName48("other"));
  EXPECT_EQ(link->targetAddress, 0xA0u);
  EXPECT_FALSE(set.GetEntityLink(*user_, "links", 5).has_value());
  EXPECT_FALSE(set.GetEntityLink(*user_, "ptr", 0).has_value());

  const auto map = set.GetEntityMap(*user_, "map");
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[0].first, "first");
  EXPECT_EQ(map[0].second, &set.entities[1]);
  EXPECT_EQ(map[1].first, "second");
  EXPECT_EQ(map[1].second, &set.entities[0]);

  // A plain pointer list works as a map with keys "0" and "1". The unresolved 0xDEAD keeps its
  // entry with a null entity, so readers of the map must test the second member.
  const auto plain = set.GetEntityMap(*user_, "ptr");
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[1].first, "1");
  EXPECT_EQ(plain[1].second, nullptr);
  // at(0) throws on an empty map, so this also proves that a property of a non-reference type
  // still yields one entry per element.
  EXPECT_EQ(set.GetEntityMap(*user_, "u64").at(0).second, nullptr);
  EXPECT_TRUE(set.GetEntityMap(*user_, "missing").empty());
}

// Writes an entity with a transform entity holding the given placement.
void AddPlaced(Zelk2Writer& w, std::uint64_t address, std::uint64_t parent, std::array<float, 4> t,
               std::array<float, 4> q, std::array<float, 4> s, bool withScale = true) {
  // The transform record takes address + 1, so callers must leave that address free; they space
  // theirs by 16 or more. It is added before the locator so that the locator is the writer's last
  // entity, which ConcurrentReaders relies on when it appends a name.
  test::Zelk2Entity& tr = w.AddEntity("TransformEntity", address + 1);
  tr.staticProperties.push_back(w.Vectors("transform_translation", {t}));
  tr.staticProperties.push_back(w.Vectors("transform_rotation_quat", {q}));
  // Without the flag the property is left out altogether and the value of s is ignored.
  if (withScale) tr.staticProperties.push_back(w.Vectors("transform_scale", {s}));
  test::Zelk2Entity& e = w.AddEntity("Locator", address);
  e.staticProperties.push_back(w.Refs("transform", {address + 1}));
  if (parent) e.staticProperties.push_back(w.Refs("parent", {parent}));
}

// Indexes are column first, as in glm. The tolerance is absolute and allows for rounding when the
// expected matrix is computed by another sequence of operations.
void ExpectNear(const glm::mat4& a, const glm::mat4& b) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], 1e-5f) << "column " << c << " row " << r;
  }
}

TEST(Zelk2Transform, LocalIsTranslationRotationScale) {
  const glm::quat q = glm::normalize(glm::quat(0.8f, 0.2f, -0.3f, 0.4f));  // (w, x, y, z)
  Zelk2Writer w;
  AddPlaced(w, 0x10, 0, {1, 2, 3, 0}, {q.x, q.y, q.z, q.w}, {2, 3, 4, 0});
  w.AddEntity("Bare", 0x30);
  AddPlaced(w, 0x40, 0, {5, 6, 7, 0}, {0, 0, 0, 1}, {}, false);
  DataSetFile set;
  ASSERT_TRUE(set.Load("t.zelk2", w.Write().bytes));
  // Scale applies first, then rotation, then translation. With a scale that differs per axis and a
  // tilted rotation, swapping any two factors would change the matrix.
  const glm::mat4 expect = glm::translate(glm::mat4(1), glm::vec3(1, 2, 3)) * glm::mat4_cast(q) *
                           glm::scale(glm::mat4(1), glm::vec3(2, 3, 4));
  ExpectNear(set.LocalTransform(*set.FindEntityByAddress(0x10)), expect);
  EXPECT_EQ(set.LocalTransform(*set.FindEntityByAddress(0x30)), glm::mat4(1.0f));
  // No scale: the upper 3 x 3 part is zero, the translation stays.
  const glm::mat4 noScale = set.LocalTransform(*set.FindEntityByAddress(0x40));
  // A missing scale therefore counts as zero and not as one.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(glm::vec3(noScale[c]), glm::vec3(0)) << c;
  EXPECT_EQ(noScale[3], glm::vec4(5, 6, 7, 1));
}

TEST(Zelk2Transform, RotationUsesTheQuaternionAsRead) {
  // (0, 0, 2, 0) is not normalised: column 0 becomes (1 - 8, 0, 0).
  const glm::mat4 m = ComposeTransform(glm::vec4(0), [] {
    glm::quat q;
    q.x = 0;
    q.y = 0;
    q.z = 2;
    q.w = 0;
    return q;
  }(), glm::vec4(1));
  // 1 - 2 * z * z with z = 2 is -7. Normalising first would make z = 1 and give -1, so these
  // values fail if a normalisation is added.
  EXPECT_EQ(m[0], glm::vec4(-7, 0, 0, 0));
  EXPECT_EQ(m[1], glm::vec4(0, -7, 0, 0));
  EXPECT_EQ(m[2], glm::vec4(0, 0, 1, 0));
}

TEST(Zelk2Transform, WorldComposesParentsUpToSixtyFour) {
  Zelk2Writer w;
  // A chain of 70 parents, each moving by +1 on x; the child moves +0.5.
  const std::uint64_t base = 0x1000;
  // Entity i names entity i + 1 as its parent, and entity 70 has none. Parents come later in the
  // image than their children, so they can be resolved only after loading.
  for (int i = 0; i < 71; ++i) {
    const std::uint64_t address = base + 16 * i;
    const std::uint64_t parent = i < 70 ? address + 16 : 0;
    AddPlaced(w, address, parent, {i == 0 ? 0.5f : 1.0f, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 0});
  }
  // A loop: an entity that is its own parent.
  AddPlaced(w, 0x9000, 0x9000, {0, 2, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 0});
  // Parent scaled by 2 and rotated 90 degrees about z.
  const float h = std::sqrt(0.5f);
  // Seen from this parent, the child's offset (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2,
  // 0) and moved to (10, 2, 0).
  AddPlaced(w, 0xA000, 0, {10, 0, 0, 0}, {0, 0, h, h}, {2, 2, 2, 0});
  AddPlaced(w, 0xB000, 0xA000, {1, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 0});
  DataSetFile set;
  ASSERT_TRUE(set.Load("w.zelk2", w.Write().bytes));

  // 0.5 from the child plus 1 from each of 64 parents. Without the limit all 70 parents would
  // count and give 70.5.
  EXPECT_FLOAT_EQ(set.WorldTransform(*set.FindEntityByAddress(base))[3].x, 64.5f);
  // The entity's own 2 plus 64 more rounds through itself, 65 * 2 = 130; the limit is what ends
  // the loop.
  EXPECT_FLOAT_EQ(set.WorldTransform(*set.FindEntityByAddress(0x9000))[3].y, 130.0f);
  const glm::vec4 p = set.WorldTransform(*set.FindEntityByAddress(0xB000)) * glm::vec4(0, 0, 0, 1);
  EXPECT_NEAR(p.x, 10.0f, 1e-5f);
  EXPECT_NEAR(p.y, 2.0f, 1e-5f);
}

}  // namespace
}  // namespace hv::zelk2

namespace hv::zelk2 {
namespace {

// A loaded data set is read from several threads at once.
TEST(Zelk2Access, ConcurrentReaders) {
  // Entity i hangs below entity i - 1 and each adds 1 on x, so entity i lies at x = i + 1. The
  // longest chain has 49 parents and stays below the limit of 64.
  Zelk2Writer w;
  for (int i = 0; i < 50; ++i) {
    AddPlaced(w, 0x100 + 16 * i, i ? 0x100 + 16 * (i - 1) : 0, {1, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 0});
    w.Entities().back().staticProperties.push_back(w.Strings("name", {"set|e" + std::to_string(i)}));
  }
  DataSetFile set;
  ASSERT_TRUE(set.Load("c.zelk2", w.Write().bytes));
  std::atomic<int> good{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    // The threads only query the set; the one thing they write is the atomic counter. Exact float
    // comparison holds because the sums are small whole numbers.
    readers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        const Entity* e = set.FindEntity("e" + std::to_string(i));
        if (e && set.WorldTransform(*e)[3].x == static_cast<float>(i + 1)) ++good;
      }
    });
  }
  // Joining comes before reading the count, and before set and good, which the threads hold by
  // reference, go out of scope.
  for (auto& r : readers) r.join();
  // 8 threads times 50 entities; a single failed lookup or wrong position lowers the count.
  EXPECT_EQ(good.load(), 400);
}

}  // namespace
}  // namespace hv::zelk2
