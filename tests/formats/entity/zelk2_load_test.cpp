/*
 * Loads images made by Zelk2Writer, whole ones as well as ones that were patched or cut, and
 * checks which entities, properties and strings can be read afterwards. To damage an image, a test
 * writes it first, then changes bytes at the offsets the writer reports for entities, properties
 * and the string table; those offsets hold only for that image. A bad magic or a missing entity
 * signature makes Load return false, whereas cut data, exaggerated counts and undersized records
 * still load with the part that could be read. Where a message matters, a LogCapture is created
 * before the call to Load.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/name_hash.h"
#include "formats/entity/zelk2.h"
#include "support/formats/log_capture.h"
#include "support/formats/zelk2_writer.h"

namespace hv::zelk2 {
namespace {

using test::LogCapture;
using test::Zelk2Writer;

// Both helpers overwrite bytes in place, in the machine's own byte order, and never grow the
// vector: the field must lie wholly inside the image.
void Put16(std::vector<std::uint8_t>& b, std::uint64_t at, std::uint16_t v) { std::memcpy(&b[at], &v, 2); }
void Put32(std::vector<std::uint8_t>& b, std::uint64_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); }

// Compares with fixed numbers. Tests that only compare HashName48 results with each other would
// still pass if the hash changed, although existing images could no longer be matched.
TEST(NameCodes, CheckValuesOfTheFormats) {
  struct Case {
    const char* name;
    std::uint32_t low32;
  };
  const Case cases[] = {{"ExecCommand", 0x2379C011}, {"DemoEnd", 0xD2A6999A}, {"CreateCamera", 0x7F4D8E71}};
  for (const Case& c : cases) EXPECT_EQ(HashName32(c.name), c.low32) << c.name;
  EXPECT_EQ(HashName48(""), kEmptyStringCode);
}

// Gives each field of the entity head a value of its own, so that two fields read from swapped
// places would show.
TEST(Zelk2Load, ReadsHeadsPropertiesAndStrings) {
  Zelk2Writer w;
  test::Zelk2Entity& e = w.AddEntity("TransformData", 0x1000);
  e.tagA = 0x1234;
  e.tagB = 0xBEEF;
  e.extraCode = 0x0102030405060708ULL;
  e.staticProperties.push_back(w.Strings("name", {"stage|lamp"}));
  // The literal 4 is the type number of kI32, as the check on count.type confirms. The negative
  // middle value shows that the sign survives.
  e.staticProperties.push_back(w.Values<std::int32_t>("count", 4, {7, -8, 9}));
  e.dynamicProperties.push_back(w.Values<float>("speed", 8, {1.5f}));
  const auto image = w.Write();

  DataSetFile set;
  ASSERT_TRUE(set.Load("a/stage.zelk2", image.bytes));
  EXPECT_EQ(set.path, "a/stage.zelk2");
  ASSERT_EQ(set.entities.size(), 1u);
  const Entity& got = set.entities[0];
  EXPECT_EQ(got.className, "TransformData");
  EXPECT_EQ(got.classCode, HashName48("TransformData"));
  EXPECT_EQ(got.address, 0x1000u);
  EXPECT_EQ(got.extraCode, 0x0102030405060708ULL);
  EXPECT_EQ(got.tagA, 0x1234);
  EXPECT_EQ(got.tagB, 0xBEEF);
  ASSERT_EQ(got.staticProperties.size(), 2u);
  ASSERT_EQ(got.dynamicProperties.size(), 1u);

  // Index 1, because properties keep the order in which they were added and "name" came first.
  const Property& count = got.staticProperties[1];
  EXPECT_EQ(count.name, "count");
  EXPECT_EQ(count.nameCode, HashName48("count"));
  EXPECT_EQ(count.type, kI32);
  EXPECT_EQ(count.width, 4u);
  EXPECT_EQ(count.Count(), 3u);
  EXPECT_TRUE(count.keys.empty());
  EXPECT_EQ(count.GetI32(1), -8);
  EXPECT_EQ(count.GetI32(3), 0);  // out of range
  EXPECT_EQ(got.dynamicProperties[0].GetF32(0), 1.5f);

  // The address index has to lead to the element of set.entities itself, so pointers are compared.
  EXPECT_EQ(set.FindEntityByAddress(0x1000), &got);
  EXPECT_EQ(set.FindEntityByAddress(0x2000), nullptr);
  EXPECT_EQ(set.FindEntityByName("stage|lamp"), &got);
  // The empty text is found although nothing added it. An unknown code gives no value at all,
  // which callers can tell from an empty text.
  EXPECT_EQ(set.FindString(kEmptyStringCode), std::string_view());
  EXPECT_EQ(set.FindString(HashName48("stage|lamp")), "stage|lamp");
  EXPECT_FALSE(set.FindString(0x5150).has_value());
}

// Besides the magic all bytes are zero, including the entity count at byte 8. An image with no
// content is valid, and the code of the empty text resolves even without a string table entry.
TEST(Zelk2Load, MagicOnlyWithNoEntitiesLoads) {
  std::vector<std::uint8_t> bytes(20, 0);
  Put32(bytes, 0, kMagic);
  DataSetFile set;
  EXPECT_TRUE(set.Load("empty.zelk2", bytes));
  EXPECT_TRUE(set.entities.empty());
  EXPECT_EQ(set.HashToString(kEmptyStringCode), "");
}

TEST(Zelk2Load, BadMagicIsRefusedWithItsMessage) {
  LogCapture log;
  std::vector<std::uint8_t> bytes = Zelk2Writer().Write().bytes;
  // Flipping a single bit of the magic is enough to have the image refused.
  bytes[0] ^= 1;
  DataSetFile set;
  EXPECT_FALSE(set.Load("x/bad.zelk2", bytes));
  EXPECT_TRUE(log.Contains("zelk2: x/bad.zelk2 has a bad magic"));
  // Three bytes cannot hold the four-byte magic, so Load has to check the size before it compares.
  EXPECT_FALSE(set.Load("x/short.zelk2", std::vector<std::uint8_t>{0xF2, 0x62, 0x6F}));
}

TEST(Zelk2Load, MissingSignatureStopsWithTheEntityNumber) {
  Zelk2Writer w;
  for (int i = 0; i < 3; ++i) {
    test::Zelk2Entity& e = w.AddEntity("Locator", 0x100 + i);
    e.staticProperties.push_back(w.Strings("name", {"loc" + std::to_string(i)}));
  }
  auto image = w.Write();
  // Byte 7 of the entity record belongs to its signature. Entities are counted from 0, so the
  // damaged second one is reported as entity 1.
  image.bytes[image.entityOffsets[1] + 7] = 'X';
  LogCapture log;
  DataSetFile set;
  EXPECT_FALSE(set.Load("sig.zelk2", image.bytes));
  EXPECT_TRUE(log.Contains("zelk2: sig.zelk2 entity 1 has no signature"));
  // A failed Load does not empty the set: entity 0, read before the damage, stays and can be found
  // by address. The name lookups stay empty, so the return value must be checked before the set is
  // used.
  EXPECT_EQ(set.entities.size(), 1u);
  EXPECT_EQ(set.FindEntity("loc0"), nullptr);  // name indexes are not built
  EXPECT_EQ(set.FindEntityByAddress(0x100), &set.entities[0]);
}

// Codes without text become # and upper-case hex digits, padded to twelve; a code above 48 bits
// shows all sixteen. Code 0 is an exception and gives an empty string.
TEST(Zelk2Load, HashToStringFallbacks) {
  Zelk2Writer w;
  w.Text("known");
  w.RawString(0x777, "first");
  w.RawString(0x777, "second");  // a repeated code keeps the later text
  DataSetFile set;
  ASSERT_TRUE(set.Load("s.zelk2", w.Write().bytes));
  EXPECT_EQ(set.HashToString(HashName48("known")), "known");
  EXPECT_EQ(set.HashToString(0x777), "second");
  EXPECT_EQ(set.HashToString(0), "");
  EXPECT_EQ(set.HashToString(0x1234ABCD), "#00001234ABCD");
  EXPECT_EQ(set.HashToString(0x1234567890ABCDEFULL), "#1234567890ABCDEF");
}

TEST(Zelk2Load, UnknownNameCodesBecomeHexNames) {
  Zelk2Writer w;
  test::Zelk2Entity& e = w.AddEntity("Thing", 1);
  test::Zelk2Property p = w.Values<std::uint8_t>("x", 1, {5});
  // Replaces the code of "x" after the property was made, which leaves a code that no text belongs
  // to. The class code below is replaced in the same way.
  p.nameCode = 0xABCDEF;  // not in the string table
  e.staticProperties.push_back(p);
  e.classCode = 0x42;
  DataSetFile set;
  ASSERT_TRUE(set.Load("u.zelk2", w.Write().bytes));
  EXPECT_EQ(set.entities[0].className, "#000000000042");
  EXPECT_EQ(set.entities[0].staticProperties[0].name, "#000000ABCDEF");
  // The hex form is a full substitute for the name: lookups by it find the property.
  EXPECT_NE(set.entities[0].FindStaticProperty("#000000ABCDEF"), nullptr);
}

// An entry is an 8-byte key followed by the value, and entries start at multiples of 16: a 4-byte
// value uses 12 of 16 bytes, a 32-byte link 40 of 48. After loading, keys and values are held
// apart and the values lie close together.
TEST(Zelk2Load, KeyedContainersOfBothStrides) {
  Zelk2Writer w;
  test::Zelk2Entity& e = w.AddEntity("Map", 1);
  const std::vector<std::string> keys = {"alpha", "beta"};
  const float floats[] = {1.25f, -3.0f};
  // The braces pass a pointer and a byte count: two floats make 8 bytes.
  e.staticProperties.push_back(w.Keyed("floats", kF32, keys, {reinterpret_cast<const std::uint8_t*>(floats), 8}, 4));
  std::vector<std::uint8_t> links(64);
  for (std::size_t i = 0; i < links.size(); ++i) links[i] = static_cast<std::uint8_t>(i);
  e.staticProperties.push_back(w.Keyed("links", kEntityLink, keys, links, 32));
  const auto image = w.Write();
  // The stored entry distances are those of the format: 16 and 48 bytes.
  const std::uint64_t floatsData = image.propertyOffsets[0][0] + 16;
  float second;
  // Looks at the image itself before loading it, since a writer and a loader with the same wrong
  // distance would agree with each other. The second value sits one entry (16) and one key (8)
  // past the start of the element data.
  std::memcpy(&second, &image.bytes[floatsData + 16 + 8], 4);
  ASSERT_EQ(second, -3.0f);
  const std::uint64_t linksData = image.propertyOffsets[0][1] + 16;
  // The link bytes count up from 0, so the second 32-byte value has to start with 32.
  ASSERT_EQ(image.bytes[linksData + 48 + 8], 32);

  DataSetFile set;
  ASSERT_TRUE(set.Load("k.zelk2", image.bytes));
  const Property& f = set.entities[0].staticProperties[0];
  ASSERT_EQ(f.keys.size(), 2u);
  EXPECT_EQ(f.keys[1], HashName48("beta"));
  ASSERT_EQ(f.Count(), 2u);
  EXPECT_EQ(f.GetF32(0), 1.25f);
  EXPECT_EQ(f.GetF32(1), -3.0f);
  const Property& l = set.entities[0].staticProperties[1];
  ASSERT_EQ(l.Count(), 2u);
  EXPECT_EQ(l.data.size(), 64u);  // keys removed
  // The second link starts at byte 0x20 of the values; its first eight bytes, 20 to 27, read as a
  // little-endian number give this constant.
  EXPECT_EQ(l.GetLink(1).word0, 0x2726252423222120ULL);
  EXPECT_EQ(set.MapKey(l, 0), "alpha");
}

// Element runs of every length class the copy treats apart: short runs,
// runs of one or two words and long runs, each between neighbours whose
// bytes must not leak in.
TEST(Zelk2Load, ElementRunsOfEveryLengthAreCopiedExactly) {
  const std::uint16_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 100};
  Zelk2Writer w;
  test::Zelk2Entity& e = w.AddEntity("Runs", 1);
  std::vector<std::vector<std::uint8_t>> runs;
  for (const std::uint16_t n : lengths) {
    // The reference is used only within this pass, because the next emplace_back may move the
    // vectors.
    std::vector<std::uint8_t>& run = runs.emplace_back(n);
    // Runs start at different values and count up by one, wrapping at 256: length 1 starts at 7,
    // length 2 at 14, length 100 at 188. A copy that is shifted or has the wrong length does not
    // compare equal.
    for (std::uint16_t i = 0; i < n; ++i) run[i] = static_cast<std::uint8_t>(n * 7 + i);
    e.staticProperties.push_back(w.Plain("run" + std::to_string(n), kU8, run, n));
  }
  DataSetFile set;
  ASSERT_TRUE(set.Load("runs.zelk2", w.Write().bytes));
  ASSERT_EQ(set.entities[0].staticProperties.size(), runs.size());
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const Property& p = set.entities[0].staticProperties[k];
    // Compares whole vectors, so a wrong length fails as well as a wrong byte.
    EXPECT_EQ(std::vector<std::uint8_t>(p.data.begin(), p.data.end()), runs[k]) << lengths[k];
  }
}

// A keyed container cut by the end of the image keeps the entries whose key
// and value fit (entries 16 bytes apart, 12 bytes each for 4-byte values).
TEST(Zelk2Load, TruncatedKeyedContainerKeepsWholeEntries) {
  struct Case {
    std::uint64_t end;  // image size past the element data's start
    std::size_t kept;
  };
  // Entry k needs 16 * k + 12 bytes, so the limits are 12, 28 and 44, each tested together with
  // the size one below. 48 adds only the padding after the last entry and changes nothing.
  for (const Case c : {Case{0, 0}, Case{11, 0}, Case{12, 1}, Case{27, 1}, Case{28, 2}, Case{43, 2}, Case{44, 3},
                       Case{48, 3}}) {
    Zelk2Writer w;
    const std::vector<std::string> keys = {"a", "b", "c"};
    const std::uint32_t values[] = {7, 8, 9};
    w.AddEntity("Map", 1).staticProperties.push_back(
        w.Keyed("m", kU32, keys, {reinterpret_cast<const std::uint8_t*>(values), 12}, 4));
    auto image = w.Write();
    // The property head takes 16 bytes and the element data follows it here, so c.end counts from
    // the first key.
    image.bytes.resize(image.propertyOffsets[0][0] + 16 + c.end);
    DataSetFile set;
    ASSERT_TRUE(set.Load("k.zelk2", image.bytes)) << c.end;
    const Property& p = set.entities[0].staticProperties[0];
    EXPECT_EQ(p.Count(), c.kept) << c.end;
    // Fatal, because the loop below indexes keys up to this count.
    ASSERT_EQ(p.keys.size(), c.kept) << c.end;
    for (std::size_t k = 0; k < c.kept; ++k) {
      EXPECT_EQ(p.GetU32(k), values[k]) << c.end;
      // Keys are compared as codes, which does not depend on any string table entry.
      EXPECT_EQ(p.keys[k], HashName48(keys[k])) << c.end;
    }
  }
}

// Both records claim four elements and have bytes to back them, but a type of width 0 gives no way
// to split these bytes. The property itself stays in the list, with nothing in it. 31 lies beyond
// the types of the width table below.
TEST(Zelk2Load, TypesWithoutWidthHaveNoElements) {
  Zelk2Writer w;
  test::Zelk2Entity& e = w.AddEntity("T", 1);
  const std::vector<std::uint8_t> junk(64, 0xAB);
  e.staticProperties.push_back(w.Plain("none", kNone, junk, 4));
  e.staticProperties.push_back(w.Plain("future", 31, junk, 4));
  DataSetFile set;
  ASSERT_TRUE(set.Load("t.zelk2", w.Write().bytes));
  for (const Property& p : set.entities[0].staticProperties) {
    EXPECT_EQ(p.width, 0u);
    EXPECT_EQ(p.Count(), 0u);
    EXPECT_TRUE(p.data.empty());
  }
}

// The position in the array is the type number: type 4 is 4 bytes wide, type 18 is 64, type 23 has
// no width. Numbers past the table must give 0 instead of reading beyond it.
TEST(Zelk2Load, ElementWidthTable) {
  const std::uint32_t widths[] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 1, 8, 8, 8, 16, 16, 16, 36, 64, 16, 8, 8, 32, 0, 16};
  for (int t = 0; t < 25; ++t) EXPECT_EQ(ElementWidth(static_cast<std::uint8_t>(t)), widths[t]) << t;
  EXPECT_EQ(ElementWidth(25), 0u);
  EXPECT_EQ(ElementWidth(255), 0u);
}

// Expected entities are given as indexes because pointers to them exist only after Load.
struct NameCase {
  std::vector<std::string> names;  // entity i gets names[i]
  const char* query;
  int viaFindEntity;  // expected entity index, -1 none
  int viaByName;
};

TEST(Zelk2Load, NameLookups) {
  // FindEntity tries the full name first and then the text after the last bar, while
  // FindEntityByName knows full names only. The two kinds treat duplicates in opposite ways: with
  // "a|door" and "b|door" the short name "door" stays with entity 0, but with "dup" twice the full
  // name goes to entity 1. An empty name is not indexed.
  const NameCase cases[] = {
      {{"a|door", "b|door"}, "door", 0, -1},
      {{"a|door", "b|door"}, "b|door", 1, 1},
      {{"a|door", "b|door"}, "a|door", 0, 0},
      {{"door", "x|lamp"}, "door", 0, 0},
      {{"door", "x|lamp"}, "lamp", 1, -1},
      {{"dup", "dup"}, "dup", 1, 1},  // a later full name replaces the earlier
      {{"a|b|c", "c"}, "c", 1, 1},    // the full name wins over a short name
      {{"a|b|c"}, "b|c", -1, -1},     // only the text after the last bar
      {{""}, "", -1, -1},
  };
  for (const NameCase& c : cases) {
    Zelk2Writer w;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      test::Zelk2Entity& e = w.AddEntity("Locator", 0x10 + i);
      e.staticProperties.push_back(w.Strings("name", {c.names[i]}));
    }
    DataSetFile set;
    ASSERT_TRUE(set.Load("n.zelk2", w.Write().bytes));
    // Taken after Load, when the entities list has its final content.
    const Entity* expect = c.viaFindEntity < 0 ? nullptr : &set.entities[c.viaFindEntity];
    const Entity* expectByName = c.viaByName < 0 ? nullptr : &set.entities[c.viaByName];
    EXPECT_EQ(set.FindEntity(c.query), expect) << c.query;
    EXPECT_EQ(set.FindEntityByName(c.query), expectByName) << c.query;
  }
}

// The "name" property may stand in either list and may have any of the text types. The fourth
// entity stores the code of "dyn" under a pointer type, which must not count as a name.
TEST(Zelk2Load, NameFromDynamicListAndPathTypes) {
  Zelk2Writer w;
  w.AddEntity("A", 1).dynamicProperties.push_back(w.Strings("name", {"dyn"}));
  w.AddEntity("B", 2).staticProperties.push_back(w.Strings("name", {"viaPath"}, kPath));
  w.AddEntity("C", 3).staticProperties.push_back(w.Strings("name", {"viaFile"}, kFilePtr));
  w.AddEntity("D", 4).staticProperties.push_back(w.Refs("name", {HashName48("dyn")}, kEntityPtr));
  DataSetFile set;
  ASSERT_TRUE(set.Load("d.zelk2", w.Write().bytes));
  EXPECT_EQ(set.FindEntity("dyn"), &set.entities[0]);
  EXPECT_EQ(set.FindEntity("viaPath"), &set.entities[1]);
  EXPECT_EQ(set.FindEntity("viaFile"), &set.entities[2]);
  // The entity-pointer "name" of the last entity is no text: it would
  // otherwise have replaced the first as "dyn".
}

TEST(Zelk2Load, TruncatedImageKeepsWhatFits) {
  Zelk2Writer w;
  for (int i = 0; i < 3; ++i) {
    test::Zelk2Entity& e = w.AddEntity("Locator", 0x100 + i);
    e.staticProperties.push_back(w.Values<std::uint32_t>("v", 5, {1, 2, 3, 4}));
  }
  auto image = w.Write();
  // Cut inside entity 1's property data: entity 1 keeps the whole elements
  // that fit, entity 2 is gone.
  const std::uint64_t cut = image.propertyOffsets[1][0] + 16 + 9;
  image.bytes.resize(cut);
  DataSetFile set;
  ASSERT_TRUE(set.Load("cut.zelk2", image.bytes));
  ASSERT_EQ(set.entities.size(), 2u);
  EXPECT_EQ(set.entities[0].staticProperties[0].Count(), 4u);
  ASSERT_EQ(set.entities[1].staticProperties.size(), 1u);
  EXPECT_EQ(set.entities[1].staticProperties[0].Count(), 2u);
  // The last whole element is read in full, although the next one is cut.
  EXPECT_EQ(set.entities[1].staticProperties[0].GetU32(1), 2u);

  // A string table cut inside a record ends the table there.
  Zelk2Writer s;
  s.Text("abc");
  auto strings = s.Write();
  strings.bytes.resize(strings.stringTableOffset + 12 + 2);
  DataSetFile onlyStrings;
  ASSERT_TRUE(onlyStrings.Load("s.zelk2", strings.bytes));
  // The cut record is left out as a whole instead of being returned as a shortened text, and Load
  // still succeeds.
  EXPECT_FALSE(onlyStrings.FindString(HashName48("abc")).has_value());
}

// Counts in the image are claims and not sizes to rely on: the loader has to stop where the data
// stops, whatever the head says.
TEST(Zelk2Load, HeaderCountsAreBoundedByTheImage) {
  Zelk2Writer w;
  w.AddEntity("A", 1).staticProperties.push_back(w.Values<std::uint8_t>("b", 1, {1}));
  auto image = w.Write();
  Put32(image.bytes, 8, 0xFFFFFFFFu);                        // entity count
  Put16(image.bytes, image.entityOffsets[0] + 36, 0xFFFF);   // static property count
  DataSetFile set;
  ASSERT_TRUE(set.Load("big.zelk2", image.bytes));
  EXPECT_EQ(set.entities.size(), 1u);
  // A property record takes at least 16 bytes, so the image cannot hold more of them than its size
  // divided by 16.
  EXPECT_LE(set.entities[0].staticProperties.size(), image.bytes.size() / 16);
}

// The size field leads to the next record, so a size of 0 would lead back to the same one for
// ever. The record with the bad size is kept and the chain ends after it: entity 0 and property
// "p" remain, "q" and the other three entities do not.
TEST(Zelk2Load, RecordSizesBelowTheHeadEndTheChain) {
  Zelk2Writer w;
  for (int i = 0; i < 4; ++i) {
    test::Zelk2Entity& e = w.AddEntity("A", 1 + i);
    e.staticProperties.push_back(w.Values<std::uint8_t>("p", 1, {1}));
    e.staticProperties.push_back(w.Values<std::uint8_t>("q", 1, {2}));
  }
  auto image = w.Write();
  Put32(image.bytes, image.entityOffsets[0] + 48, 0);    // entity size 0
  Put16(image.bytes, image.propertyOffsets[0][0] + 14, 0);  // property size 0
  DataSetFile set;
  ASSERT_TRUE(set.Load("zero.zelk2", image.bytes));
  ASSERT_EQ(set.entities.size(), 1u);
  ASSERT_EQ(set.entities[0].staticProperties.size(), 1u);
  EXPECT_EQ(set.entities[0].staticProperties[0].name, "p");

  // 63 is not zero but still too small for an entity head, so a check for zero alone would not be
  // enough. The property patch from above is still in the image.
  Put32(image.bytes, image.entityOffsets[0] + 48, 63);
  DataSetFile short63;
  ASSERT_TRUE(short63.Load("63.zelk2", image.bytes));
  EXPECT_EQ(short63.entities.size(), 1u);
}

TEST(Zelk2Load, OverlappingPropertiesCannotMultiplyTheImage) {
  // One entity whose thousands of 16-byte property records all claim the
  // same large element run: decoded bytes stay within the image's size.
  Zelk2Writer w;
  // One ordinary property gives a valid entity whose record area is then overwritten.
  test::Zelk2Entity& e = w.AddEntity("Bomb", 1);
  e.staticProperties.push_back(w.Values<std::uint8_t>("p", 1, {1}));
  auto image = w.Write();
  const std::uint64_t first = image.propertyOffsets[0][0];
  const std::uint32_t records = 3000;
  // Room for the 3000 records, 48000 bytes, and behind them the shared run. 900 elements of 64
  // bytes are 57600 bytes, which fit into the 60000 added here.
  image.bytes.resize(first + records * 16 + 60000, 0x11);
  for (std::uint32_t i = 0; i < records; ++i) {
    const std::uint64_t at = first + i * 16;
    std::memset(&image.bytes[at], 0, 16);
    image.bytes[at + 8] = kMatrix4;  // 64-byte elements
    const std::uint64_t dataAt = first + records * 16;
    Put16(image.bytes, at + 10, 900);
    // The data offset counts from the start of its own record and is stored in 16 bits. The first
    // record has the largest, 3000 * 16 = 48000, so raising the record count past 4095 would
    // overflow the field.
    Put16(image.bytes, at + 12, static_cast<std::uint16_t>(dataAt - at));
    // A size of 16 puts the next record directly behind this head, with no data of its own in
    // between.
    Put16(image.bytes, at + 14, 16);
  }
  Put16(image.bytes, image.entityOffsets[0] + 36, records);
  LogCapture log;
  DataSetFile set;
  ASSERT_TRUE(set.Load("bomb.zelk2", image.bytes));
  std::uint64_t total = 0;
  for (const Property& p : set.entities[0].staticProperties) total += p.data.size();
  // Taken at their word, the records would decode to 3000 * 57600 bytes, about 173 million, from
  // an image of little more than 108000.
  EXPECT_LE(total, image.bytes.size());
  // Without this check, a loader that dropped all the data would pass too.
  EXPECT_GT(total, 0u);
  EXPECT_TRUE(log.Contains("zelk2: bomb.zelk2 has overlapping property records; the rest are skipped"));
}

// Plain and keyed properties are both tested, as keyed ones also have keys to read. The property
// records survive with no elements; only the data they point at is given up.
TEST(Zelk2Load, ElementOffsetsPastTheImageGiveNoElements) {
  Zelk2Writer w;
  test::Zelk2Entity& e = w.AddEntity("A", 1);
  e.staticProperties.push_back(w.Values<std::uint32_t>("v", 5, {1, 2}));
  const std::vector<std::string> keys = {"k"};
  const std::uint8_t one[4] = {1, 0, 0, 0};
  e.staticProperties.push_back(w.Keyed("m", kU32, keys, one, 4));
  auto image = w.Write();
  Put16(image.bytes, image.propertyOffsets[0][0] + 12, 0xFFFF);
  Put16(image.bytes, image.propertyOffsets[0][1] + 12, 0xFFFF);
  // Close to the top of 32 bits: added to an offset of 16 or more in 32-bit arithmetic, it would
  // wrap round to a small position inside the image.
  Put32(image.bytes, image.entityOffsets[0] + 44, 0xFFFFFFF0u);  // dynamic list far outside
  // The dynamic count must not be zero, or the bad list offset would never be used.
  Put16(image.bytes, image.entityOffsets[0] + 38, 5);
  DataSetFile set;
  ASSERT_TRUE(set.Load("far.zelk2", image.bytes));
  ASSERT_EQ(set.entities[0].staticProperties.size(), 2u);
  EXPECT_EQ(set.entities[0].staticProperties[0].Count(), 0u);
  EXPECT_TRUE(set.entities[0].staticProperties[1].keys.empty());
  EXPECT_TRUE(set.entities[0].dynamicProperties.empty());
}

// Texts and lookups must still work from the new object, so whatever storage they refer to has to
// move along with the set. Only moved is used after the move.
TEST(Zelk2Load, DataSetMovesWithItsViews) {
  Zelk2Writer w;
  w.AddEntity("Class", 9).staticProperties.push_back(w.Strings("name", {"moved|one"}));
  DataSetFile set;
  ASSERT_TRUE(set.Load("m.zelk2", w.Write().bytes));
  DataSetFile moved = std::move(set);
  const Entity* e = moved.FindEntity("one");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->className, "Class");
  // The lookup went by the short name, but EntityName returns the full one.
  EXPECT_EQ(moved.EntityName(*e), "moved|one");
}

}  // namespace
}  // namespace hv::zelk2
