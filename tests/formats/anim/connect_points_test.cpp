// Connect-point files from the test writer, and malformed ones made from
// them by hand: bounded reads, the bone block's count, long and unended
// names, truncated transforms, looping chains.
#include "formats/anim/connect_points.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/pathcode/span_read.h"
#include "support/formats/connect_point_writer.h"

namespace hv::anim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using hv::test::ConnectPointDesc;
using hv::test::StoreU16;
using hv::test::StoreU32;
using hv::test::WriteConnectPoints;

TEST(ConnectPoints, TwoPointsRoundTrip) {
  const auto file = WriteConnectPoints({{"CNP_glass", "SKL_000_ROOT", {1, 2, 3}, {0, 0.6f, 0, 0.8f}},
                                        {"CNP_flare", "SKL_001_ARM", {-1, 0, 0.5f}, {0, 0, 0, 1}}});
  std::vector<ConnectPoint> points;
  ASSERT_TRUE(ReadConnectPoints(file.bytes, points));
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].name, "CNP_glass");
  EXPECT_EQ(points[0].boneName, "SKL_000_ROOT");
  EXPECT_EQ(points[0].position, glm::vec3(1, 2, 3));
  // The rotation is held as x, y, z, w, so the identity is (0, 0, 0, 1).
  EXPECT_EQ(points[0].rotation, glm::vec4(0, 0.6f, 0, 0.8f));
  EXPECT_EQ(points[1].name, "CNP_flare");
  EXPECT_EQ(points[1].boneName, "SKL_001_ARM");
  EXPECT_EQ(points[1].position, glm::vec3(-1, 0, 0.5f));
}

// One malformed or borderline file and what reading it must give. count is checked for refused
// files too, where it is 0; check may be null when the count says enough.
struct Case {
  const char* what;
  std::function<Bytes()> make;
  bool ok;
  std::size_t count;
  std::function<void(const std::vector<ConnectPoint>&)> check;
};

Bytes OnePoint(const ConnectPointDesc& desc) { return WriteConnectPoints({desc}).bytes; }

// The word at byte 4 of a file is the offset of the first record, and 0 means there is none. A
// record takes 48 bytes, and the offsets inside it count from the record's own start. Cases that
// need a full file patch the writer's output; the rest are built from zeros.
const Case kCases[] = {
    {"fewer than 8 bytes", [] { return Bytes{0, 0, 0, 0, 8, 0}; }, false, 0, nullptr},
    {"no first record", [] { return Bytes(64, 0); }, false, 0, nullptr},
    {"a first record within the last 47 bytes",
     [] {
       Bytes b(100, 0);
       // The record would start at 53 and end at 101, one byte past the 100 there are.
       StoreU32(b, 4, 100 - 47);
       return b;
     },
     false, 0, nullptr},
    {"a record of zero offsets",
     [] {
       // Exactly enough: the record runs from 8 to 56, the file's end. Its zero offsets mean no
       // name, no bone and no transform, which gives the identity rotation, and a next offset of 0
       // ends the chain after one point.
       Bytes b(8 + 48, 0);
       StoreU32(b, 4, 8);
       return b;
     },
     true, 1,
     [](const std::vector<ConnectPoint>& p) {
       EXPECT_EQ(p[0].name, "");
       EXPECT_EQ(p[0].boneName, "");
       EXPECT_EQ(p[0].position, glm::vec3(0.0f));
       EXPECT_EQ(p[0].rotation, glm::vec4(0, 0, 0, 1));
     }},
    {"a bone count of 0", [] { return OnePoint({"a", "bone", {}, {0, 0, 0, 1}, 0}); }, true, 1,
     [](const std::vector<ConnectPoint>& p) { EXPECT_EQ(p[0].boneName, ""); }},
    {"a bone count of 2", [] { return OnePoint({"a", "bone", {}, {0, 0, 0, 1}, 2}); }, true, 1,
     [](const std::vector<ConnectPoint>& p) { EXPECT_EQ(p[0].boneName, ""); }},
    {"a bone name offset of 0",
     [] {
       auto f = WriteConnectPoints({{"a", "bone"}});
       // Skips the 48 bytes of the record and the 32 of the transform, then 16 into the bone
       // block, where the bone name's offset is.
       StoreU32(f.bytes, f.records[0] + 48 + 32 + 16, 0);
       return f.bytes;
     },
     true, 1, [](const std::vector<ConnectPoint>& p) { EXPECT_EQ(p[0].boneName, ""); }},
    {"a name of 200 characters", [] { return OnePoint({std::string(200, 'n'), "b"}); }, true, 1,
     [](const std::vector<ConnectPoint>& p) { EXPECT_EQ(p[0].name, std::string(128, 'n')); }},
    {"a name running to the end",
     [] {
       Bytes b = OnePoint({"tail", "b"});
       b.pop_back();  // the name's zero
       return b;
     },
     true, 1, [](const std::vector<ConnectPoint>& p) { EXPECT_EQ(p[0].name, "tail"); }},
    {"a transform whose last 8 bytes are past the end",
     [] {
       // The transform starts at 56 and needs 32 bytes, but only 24 follow. The six floats of 1
       // fill the position, one unused float and the rotation's x and y; z and w are missing and
       // read as 0.
       Bytes b(8 + 48 + 24, 0);
       StoreU32(b, 4, 8);
       // Relative to the record at 8, so the transform lies at 8 + 48 = 56.
       StoreU32(b, 8 + 12, 48);
       const float one = 1.0f;
       std::uint32_t bits;
       std::memcpy(&bits, &one, 4);
       for (std::size_t k = 0; k < 6; ++k) StoreU32(b, 8 + 48 + 4 * k, bits);
       return b;
     },
     true, 1,
     [](const std::vector<ConnectPoint>& p) {
       EXPECT_EQ(p[0].position, glm::vec3(1.0f));
       EXPECT_EQ(p[0].rotation, glm::vec4(1, 1, 0, 0));
     }},
    {"a next offset pointing back",
     [] {
       auto f = WriteConnectPoints({{"first", "b"}, {"second", "b"}});
       // The negative distance, stored as two's complement, leads from the second record back to
       // the first. The reader goes round until it has 256 points, so even indexes hold "first"
       // and odd ones "second".
       StoreU32(f.bytes, f.records[1] + 32, static_cast<std::uint32_t>(-static_cast<std::int32_t>(f.records[1] - f.records[0])));
       return f.bytes;
     },
     true, 256,
     [](const std::vector<ConnectPoint>& p) {
       EXPECT_EQ(p[0].name, "first");
       EXPECT_EQ(p[255].name, "second");
     }},
    {"a next offset before the file's start",
     [] {
       auto f = WriteConnectPoints({{"only", "b"}});
       // As a signed offset this is -2147483648, so the chain ends after the one point already
       // read.
       StoreU32(f.bytes, f.records[0] + 32, 0x80000000u);
       return f.bytes;
     },
     true, 1, nullptr},
    {"offsets far past the end",
     [] {
       auto f = WriteConnectPoints({{"far", "b"}});
       // Spoils the offsets of the name, the transform and the bone block. An unreadable transform
       // gives a rotation of all zeros, whereas a transform offset of 0 gives the identity.
       for (std::size_t field : {4u, 12u, 36u}) StoreU32(f.bytes, f.records[0] + field, 0xFFFFFFF0u);
       return f.bytes;
     },
     true, 1,
     [](const std::vector<ConnectPoint>& p) {
       EXPECT_EQ(p[0].name, "");
       EXPECT_EQ(p[0].boneName, "");
       EXPECT_EQ(p[0].rotation, glm::vec4(0.0f)) << "a transform block before the start reads as zeros";
     }},
};

TEST(ConnectPoints, MalformedFilesTable) {
  for (const Case& c : kCases) {
    const Bytes bytes = c.make();
    std::vector<ConnectPoint> points(3);  // replaced, never appended to
    EXPECT_EQ(ReadConnectPoints(bytes, points), c.ok) << c.what;
    // Fatal, since the checks index into the points without looking at the size.
    ASSERT_EQ(points.size(), c.count) << c.what;
    // Calling an empty std::function would throw.
    if (c.check) c.check(points);
  }
}

TEST(ConnectPoints, ASecondReadKeepsOnlyTheSecondFilesPoints) {
  std::vector<ConnectPoint> points;
  ASSERT_TRUE(ReadConnectPoints(WriteConnectPoints({{"a", "x"}, {"b", "y"}}).bytes, points));
  ASSERT_TRUE(ReadConnectPoints(WriteConnectPoints({{"c", "z"}}).bytes, points));
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].name, "c");
  // A refused file must empty the vector as well, not leave the points of the previous read.
  EXPECT_FALSE(ReadConnectPoints(Bytes(4, 0), points));
  EXPECT_TRUE(points.empty());
}

TEST(ReadCString, StopsAtAZeroTheEndOr128Characters) {
  const Bytes bytes = {'a', 'b', 0, 'c', 'd'};
  EXPECT_EQ(ReadCString(bytes, 0), "ab");
  EXPECT_EQ(ReadCString(bytes, 2), "");
  EXPECT_EQ(ReadCString(bytes, 3), "cd");
  // The offset equals the size: nothing is left to read, which gives an empty string rather than
  // an error.
  EXPECT_EQ(ReadCString(bytes, 5), "");
  // Adding anything to this offset would wrap round to a small number, so the bounds check has to
  // hold without such a sum.
  EXPECT_EQ(ReadCString(bytes, 0xFFFFFFFFFFFFFFFFull), "");
  const Bytes longName(300, 'x');
  // 290 characters follow offset 10, and the limit cuts them to 128.
  EXPECT_EQ(ReadCString(longName, 10), std::string(128, 'x'));
}

}  // namespace
}  // namespace hv::anim
