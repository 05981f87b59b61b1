// The container, the document, buffers, views and accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "mods/modset/mod_set.h"
#include "mods/modset/overrides.h"
#include "gltf_test_util.h"
#include "support/common/scratch.h"
#include "mods/gltf/gltf_numbers.h"

namespace hv::mods {
namespace {

using test::GlbFromChunks;
using test::GltfBytes;
using test::GltfWriter;
using test::kGlbBin;
using test::kGlbJson;
using test::ToGltfBytes;

// Gives a buffer that starts with the container's magic and is zero after it. The size must be at
// least 4, as the four bytes are written without a check.
GltfBytes Magic(std::size_t size) {
  GltfBytes b(size, 0);
  b[0] = 'g', b[1] = 'l', b[2] = 'T', b[3] = 'F';
  return b;
}

// Each refused input must give its exact message and leave no half-built model behind. The 19-byte
// case is one byte short of the 12-byte file header plus an 8-byte chunk header.
TEST(GltfContainer, RefusedContainersAndDocuments) {
  const std::string doc = OneTriangle().GltfWithDataUri();
  struct Case {
    const char* what;
    GltfBytes bytes;
    std::string error;
  };
  // The second list overrides the length a chunk declares. 0xFFFFFFF8 is 2^32 - 8, so adding the
  // 20 bytes of headers in 32 bits would wrap to 12 and seem to lie inside the file.
  GltfBytes huge = GlbFromChunks({{kGlbJson, ToGltfBytes(doc)}}, {0xFFFFFFF8u});
  const std::vector<Case> cases = {
      {"12 bytes", Magic(12), "the .glb has no JSON chunk"},
      {"19 bytes", Magic(19), "the .glb has no JSON chunk"},
      {"empty JSON chunk", GlbFromChunks({{kGlbJson, {}}}), "the .glb has no JSON chunk"},
      {"only a BIN chunk", GlbFromChunks({{kGlbBin, {1, 2, 3, 4}}}), "the .glb has no JSON chunk"},
      {"chunk past the end", GlbFromChunks({{kGlbJson, ToGltfBytes(doc)}}, {4096}), "the .glb is cut short"},
      {"length near 2^32", huge, "the .glb is cut short"},
      {"version 1.0", ToGltfBytes(R"({"asset":{"version":"1.0"}})"), "only glTF 2.0 is read"},
      {"empty version", ToGltfBytes(R"({"asset":{"version":""}})"), "only glTF 2.0 is read"},
      {"no asset", ToGltfBytes(R"({"nodes":[]})"), "only glTF 2.0 is read"},
      {"root array", ToGltfBytes("[1, 2]"), "the glTF is not a JSON object"},
      {"broken JSON", ToGltfBytes("{\"asset\":"), ""},
  };
  for (const Case& c : cases) {
    const Imported r = Import(c.bytes);
    EXPECT_FALSE(r.ok) << c.what;
    // An empty expected error marks the case whose message ends in the JSON parser's own text.
    // Only the prefix is compared, and then that some text follows it.
    if (c.error.empty()) {
      EXPECT_TRUE(r.error.starts_with("the glTF JSON is invalid: ")) << r.error;
      EXPECT_GT(r.error.size(), std::string("the glTF JSON is invalid: ").size());
    } else {
      EXPECT_EQ(r.error, c.error) << c.what;
    }
    EXPECT_TRUE(r.model.name.empty()) << c.what;  // emptied again
    EXPECT_TRUE(r.model.vertices.empty()) << c.what;
  }
}

TEST(GltfContainer, VersionsBeginningWithTwoImportAndTheModelIsNamedByItsPath) {
  // The bare "2" shows that no minor version is needed.
  for (const char* version : {"2.0", "2.1", "2"}) {
    GltfWriter w = OneTriangle();
    w.version = version;
    const Imported r = Import(w.GltfWithDataUri());
    EXPECT_TRUE(r.ok) << version << ": " << r.error;
    EXPECT_EQ(r.model.name, "/Assets/qorv/x/m.gltf");
    EXPECT_EQ(r.model.vertices.size(), 3u);
  }
}

// The container is built so that a wrong choice of chunk shows. The first JSON chunk is version
// 1.0 and would be refused, the second BIN chunk would put every vertex at (5, 5, 5), and a chunk
// of unknown type between them has to be skipped.
TEST(GltfContainer, FirstBinChunkAndLastJsonChunkAreUsed) {
  // The accessor reads the first three floats of the data chunk.
  GltfWriter w;
  w.AddView(test::LeBytes<float>({0, 0, 0, 1, 0, 0, 0, 1, 0}));
  w.AddAccessor(0, 5126, "VEC3", 3);
  w.members["meshes"] = R"([{"primitives":[{"attributes":{"POSITION":0}}]}])";
  w.members["nodes"] = R"([{"mesh":0}])";
  // A buffer without a uri takes its bytes from the BIN chunk; 36 bytes are three positions of
  // three 4-byte floats.
  const std::string json = w.Json(R"({"byteLength":36})");
  const GltfBytes other = test::LeBytes<float>({5, 5, 5, 5, 5, 5, 5, 5, 5});
  const GltfBytes glb = GlbFromChunks({{kGlbJson, ToGltfBytes(R"({"asset":{"version":"1.0"}})")},
                                       {kGlbBin, w.Binary()},
                                       {0x12345678, {9, 9, 9, 9}},
                                       {kGlbBin, other},
                                       {kGlbJson, ToGltfBytes(json)}});
  const Imported r = Import(glb);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.model.vertices[1].position, glm::vec3(1, 0, 0));
  // The writer's own container imports the same way.
  EXPECT_TRUE(Import(OneTriangle().Glb()).ok);
}

TEST(GltfBuffers, DataUrisAndFilesBesideTheModel) {
  struct Case {
    const char* what;
    std::string buffer;  // the buffer's JSON object
    std::string error;
  };
  // A data URI that can't be decoded and a file that can't be found share one message. The message
  // shows "embedded" in place of a data URI, and a file's uri as it was written, with its escapes.
  const std::vector<Case> cases = {
      {"no base64", R"({"uri":"data:application/octet-stream,AAAA"})",
       "buffer 0 (embedded) was not found beside the model"},
      {"no comma", R"({"uri":"data:application/octet-stream;base64"})",
       "buffer 0 (embedded) was not found beside the model"},
      {"bad base64 character", R"({"uri":"data:;base64,AA*A"})", "buffer 0 (embedded) was not found beside the model"},
      {"missing file", R"({"uri":"mesh.bin"})", "buffer 0 (mesh.bin) was not found beside the model"},
      {"outside the folders", R"({"uri":"../../x.bin"})", "buffer 0 (../../x.bin) was not found beside the model"},
      {"bad percent escape", R"({"uri":"a%zz.bin"})", "buffer 0 (a%zz.bin) was not found beside the model"},
      {"no uri, no chunk", R"({"byteLength":4})", "buffer 0 has no data"},
  };
  for (const Case& c : cases) {
    // Only the buffer is swapped in an otherwise good model, so the error can come from nothing
    // else. The document goes in as plain JSON, which is why the last case has no chunk to fall
    // back on.
    GltfWriter w = OneTriangle();
    const Imported r = Import(w.Json(c.buffer));
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
  }
  // A file beside the model, asked for with its percent escapes decoded.
  GltfWriter w = OneTriangle();
  // The importer looks beside the model, whose path is /Assets/qorv/x/m.gltf, so the override is
  // registered under that folder with a real space in its name.
  RegisterOverride("/Assets/qorv/x/mesh data.bin", w.Binary());
  const Imported r = Import(w.GltfWithFile("mesh%20data.bin"));
  EXPECT_TRUE(r.ok) << r.error;
}

// Twenty buffers naming one file beside the model, in three spellings the
// override registry takes for one path, read it once.
TEST(GltfBuffers, AFileNamedByManyBuffersIsReadOnce) {
  GltfWriter w = OneTriangle();
  RegisterOverride("/Assets/qorv/x/shared.bin", w.Binary());
  std::string buffers;
  for (int i = 0; i < 20; ++i) {
    // The spellings differ in letter case and in an escaped dot, so the uri must be decoded and
    // its case levelled before it can be recognised as a file already read.
    const char* uri = i % 3 == 0 ? "shared.bin" : i % 3 == 1 ? "SHARED.bin" : "shared%2Ebin";
    buffers += (i ? "," : "") + fmt::format(R"({{"byteLength":{},"uri":"{}"}})", w.Binary().size(), uri);
  }
  // The counter runs on across imports, so the test compares its value before and after.
  const std::uint64_t before = OverrideLookupCount();
  const Imported r = Import(w.Json(buffers));
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(OverrideLookupCount() - before, 1u);
}

// A mod's file named by twenty buffers in spellings the mods' index takes
// for one file ("./", ".//", "././", letter case) is read from disk once.
TEST(GltfBuffers, AModFileNamedInManySpellingsIsReadOnce) {
  GltfWriter w = OneTriangle();
  test::ScratchDir dir;
  const test::GltfBytes binary = w.Binary();
  // A mod's assets folder stands for /Assets, so this file lies beside the model that Import
  // names.
  test::WriteFileBytes(dir / "mods" / "m" / "assets" / "qorv" / "x" / "x.bin",
                       std::vector<unsigned char>(binary.begin(), binary.end()));
  const std::unique_ptr<ModSet> set = LoadModSet(dir / "mods", {}, nullptr);
  // The current set is handed over as a plain pointer, while this test keeps the ownership.
  SetCurrentModSet(set.get());
  const char* spellings[] = {"x.bin", "./x.bin", "././x.bin", ".//x.bin", "X.BIN"};
  std::string buffers;
  // Each of the five spellings is used four times.
  for (int i = 0; i < 20; ++i) {
    buffers += (i ? "," : "") + fmt::format(R"({{"byteLength":{},"uri":"{}"}})", binary.size(), spellings[i % 5]);
  }
  const std::uint64_t before = OverrideLookupCount();
  const Imported r = Import(w.Json(buffers));
  // Cleared before `set` is destroyed at the end of the test, or the global pointer would dangle
  // for whatever runs next.
  SetCurrentModSet(nullptr);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(OverrideLookupCount() - before, 1u);
}

TEST(GltfBuffers, Base64AndPercentDecoding) {
  EXPECT_EQ(DecodeBase64("AAAA"), (std::vector<std::uint8_t>{0, 0, 0}));
  // The first three bytes split into the 6-bit values 62, 63, 62, 63, which are the two characters
  // where the plain and the URL alphabets differ.
  const std::vector<std::uint8_t> bytes = {0xFB, 0xFF, 0xBF, 0x01, 0x02};
  const std::string plain = test::Base64(bytes);  // "+/+/AQI="
  ASSERT_EQ(plain, "+/+/AQI=");
  EXPECT_EQ(DecodeBase64(plain), bytes);
  // The URL alphabet is taken as well, and line breaks are skipped even within the last padded
  // group.
  EXPECT_EQ(DecodeBase64("-_-_\r\nAQ\nI="), bytes);
  // One foreign character refuses the whole text, while an empty text decodes to no bytes and is
  // no failure.
  EXPECT_EQ(DecodeBase64("+/+*AQI="), std::nullopt);
  EXPECT_EQ(DecodeBase64(""), std::vector<std::uint8_t>{});
  EXPECT_EQ(DecodeUriPercent("mesh%20data.bin"), "mesh data.bin");
  // %41 is "A". In %4g only the first digit is hexadecimal, so it becomes byte 4 and the "g" is
  // consumed. The lone percent sign at the end stays.
  EXPECT_EQ(DecodeUriPercent("%41%4g%"), std::string("A\x04%"));
  // With fewer than two characters after it, a percent sign is kept as text; when two follow and
  // the first is no hexadecimal digit, decoding fails.
  EXPECT_EQ(DecodeUriPercent("a%4"), "a%4");
  EXPECT_EQ(DecodeUriPercent("%zz"), std::nullopt);
  EXPECT_EQ(StripExtension("/Assets/qorv/chara/p01.gltf"), "/Assets/qorv/chara/p01");
  // A dot in a folder's name starts no extension.
  EXPECT_EQ(StripExtension("/Assets/q.orv/chara"), "/Assets/q.orv/chara");
  EXPECT_EQ(StripExtension("a.b.c"), "a.b");
}

// An import that stops at "no triangle meshes" has still read its buffers, so
// its accessors can be asked.
class Accessors : public testing::Test {
 protected:
  // True only when the import stopped at exactly that point. The model and the error are thrown
  // away, as the tests need just the state left in import_. Call Use first, and ReadAccessor only
  // after this.
  bool Read() {
    std::string error;
    FmdlModel model;
    import_.Read(doc_, model, error);
    return error == "the glTF has no triangle meshes";
  }
  // The bytes are kept in the fixture, so they are still there when accessors are read after Read
  // has returned.
  void Use(const GltfWriter& w) { doc_ = w.Glb(); }
  GltfImport import_{"/Assets/qorv/x/m.glb", nullptr, ""};
  test::GltfBytes doc_;
};

TEST_F(Accessors, TypesComponentTypesAndNormalisation) {
  GltfWriter w;
  const int bytesView = w.AddView(test::LeBytes<std::int8_t>({-128, 127, 0, -1}));
  const int ushortView = w.AddView(test::LeBytes<std::uint16_t>({65535, 0}));
  const int floatView = w.AddView(test::LeBytes<float>(std::vector<float>(9, 2.5f)));
  // Normalised signed bytes are divided by 127 and clamped: -128 would give about -1.008 and reads
  // as -1. Unsigned shorts are divided by 65535.
  const int signedByte = w.AddAccessor(bytesView, 5120, "SCALAR", 4, 0, true);
  const int plainByte = w.AddAccessor(bytesView, 5120, "SCALAR", 4);
  const int ushort = w.AddAccessor(ushortView, 5123, "SCALAR", 2, 0, true);
  // The view's four bytes would be enough for one 32-bit integer, so it is the component type that
  // gets refused. The MAT3 below also fits its view, nine floats in 36 bytes, and is refused for
  // its type.
  const int int32 = w.AddAccessor(bytesView, 5124, "SCALAR", 1);
  const int mat3 = w.AddAccessor(floatView, 5126, "MAT3", 1);
  const int noView = w.AddAccessor(-1, 5126, "VEC3", 5);
  const int packed = w.AddAccessor(floatView, 5126, "VEC3", 3);
  const int shifted = w.AddAccessor(floatView, 5126, "VEC3", 3, 4);
  // Without a view there is no byte range to exceed, so only the limit on the element count can
  // stop this one.
  const int huge = w.AddAccessor(-1, 5126, "VEC3", 100000000000000LL);
  const int empty = w.AddAccessor(floatView, 5126, "VEC3", 0);
  Use(w);
  ASSERT_TRUE(Read());
  std::vector<float> out;
  std::uint32_t n = 0;
  ASSERT_TRUE(import_.ReadAccessor(signedByte, out, n));
  EXPECT_EQ(out, (std::vector<float>{-1.0f, 1.0f, 0.0f, -1.0f / 127.0f}));
  ASSERT_TRUE(import_.ReadAccessor(plainByte, out, n));
  EXPECT_EQ(out, (std::vector<float>{-128, 127, 0, -1}));
  ASSERT_TRUE(import_.ReadAccessor(ushort, out, n));
  EXPECT_EQ(out, (std::vector<float>{1.0f, 0.0f}));
  EXPECT_FALSE(import_.ReadAccessor(int32, out, n));
  EXPECT_FALSE(import_.ReadAccessor(mat3, out, n));
  ASSERT_TRUE(import_.ReadAccessor(noView, out, n));
  // n is the number of components in one element, not the number of elements: five VEC3 give n = 3
  // and 15 zeros.
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(out, std::vector<float>(15, 0.0f));
  ASSERT_TRUE(import_.ReadAccessor(packed, out, n));
  EXPECT_EQ(out, std::vector<float>(9, 2.5f));
  EXPECT_FALSE(import_.ReadAccessor(shifted, out, n));  // 36-byte view, 4 + 36 needed
  EXPECT_FALSE(import_.ReadAccessor(huge, out, n));      // beyond 2^24 elements, without allocating
  ASSERT_TRUE(import_.ReadAccessor(empty, out, n));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(import_.ReadAccessor(99, out, n));
  // A type outside the components asked for is refused before any value is made.
  for (const auto& [accessor, least, most] : {std::tuple{noView, 2u, 2u}, std::tuple{noView, 4u, 16u},
                                              std::tuple{packed, 1u, 1u}, std::tuple{huge, 4u, 4u}}) {
    // A new vector each round, because `out` still has capacity from earlier reads and would hide
    // an allocation.
    std::vector<float> fresh;
    EXPECT_FALSE(import_.ReadAccessor(accessor, fresh, n, kMaxAccessorElements, least, most)) << accessor;
    EXPECT_EQ(fresh.capacity(), 0u) << accessor;
  }
  // Both bounds are inclusive, so a VEC3 passes for 3 to 4 components.
  ASSERT_TRUE(import_.ReadAccessor(noView, out, n, kMaxAccessorElements, 3, 4));
  EXPECT_EQ(out.size(), 15u);
}

TEST_F(Accessors, StridedViewsAndBadNumbers) {
  GltfWriter w;
  // Interleaved: position (3 floats) and a short pair, 16-byte stride.
  std::vector<std::uint8_t> bytes;
  // Each element takes 12 bytes of position and 4 of shorts, which makes the view 48 bytes long.
  for (int i = 0; i < 3; ++i) {
    const auto p = test::LeBytes<float>({float(i), float(i) + 0.5f, -float(i)});
    const auto s = test::LeBytes<std::int16_t>({static_cast<std::int16_t>(10 * i), -7});
    bytes.insert(bytes.end(), p.begin(), p.end());
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  const int view = w.AddView(bytes, 16);
  const int pos = w.AddAccessor(view, 5126, "VEC3", 3);
  // The last pair ends at 12 + 2 * 16 + 4 = 48, just inside the view. The last element needs only
  // its own bytes; asking for a full stride would refuse this accessor.
  const int shorts = w.AddAccessor(view, 5122, "VEC2", 3, 12);
  // A fourth pair would end at 12 + 3 * 16 + 4 = 64, beyond the 48 bytes.
  const int tooMany = w.AddAccessor(view, 5122, "VEC2", 4, 12);
  Use(w);
  ASSERT_TRUE(Read());
  std::vector<float> out;
  std::uint32_t n = 0;
  ASSERT_TRUE(import_.ReadAccessor(pos, out, n));
  EXPECT_EQ(out, (std::vector<float>{0, 0.5f, 0, 1, 1.5f, -1, 2, 2.5f, -2}));
  ASSERT_TRUE(import_.ReadAccessor(shorts, out, n));
  EXPECT_EQ(out, (std::vector<float>{0, -7, 10, -7, 20, -7}));
  EXPECT_FALSE(import_.ReadAccessor(tooMany, out, n));

  // Numbers that are no usable integers are out of range, never converted.
  for (const char* bad : {"1e300", "-1", "1.5e19"}) {
    GltfImport import("/Assets/qorv/x/m.gltf", nullptr, "");
    const std::string doc = std::string(R"({"asset":{"version":"2.0"},"buffers":[{"uri":"data:;base64,AAAAAAAAAAAAAAAA"}],)") +
                            R"("bufferViews":[{"buffer":0,"byteLength":12,"byteOffset":)" + bad + "}]," +
                            R"("accessors":[{"bufferView":0,"componentType":5126,"type":"VEC3","count":1},)" +
                            R"({"bufferView":0,"componentType":5126,"type":"VEC3","count":)" + bad + "}]}";
    FmdlModel model;
    std::string error;
    import.Read(ToGltfBytes(doc), model, error);
    // The bad numbers don't stop the import, since no mesh uses them. They count only when an
    // accessor is asked for: the first fails through its view's offset, and the second has a bad
    // count as well.
    EXPECT_EQ(error, "the glTF has no triangle meshes") << bad;
    EXPECT_FALSE(import.ReadAccessor(0, out, n)) << bad;
    EXPECT_FALSE(import.ReadAccessor(1, out, n)) << bad;
  }
}

// Whole numbers are compared as integers: 2^64 and above never become one,
// even against the largest limit (double(UINT64_MAX) is 2^64).
TEST(GltfNumbers, TwoToThe64IsOutOfEveryRange) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // A check against the limit as a double would let 2^64 through, and converting it to 64 bits is
  // undefined.
  EXPECT_EQ(WholeNumber(18446744073709551616.0, kMax), std::nullopt);
  EXPECT_EQ(WholeNumber(1e30, kMax), std::nullopt);
  EXPECT_EQ(WholeNumber(18446744073709549568.0, kMax), 18446744073709549568u);  // the largest double below 2^64
  // 2^63 is the first value that a signed 64-bit integer could not hold.
  EXPECT_EQ(WholeNumber(9223372036854775808.0, kMax), 9223372036854775808u);
  // The fraction is dropped before the limit is applied, so 7.9 becomes 7 and fits, and -0.5
  // becomes 0 and is not negative.
  EXPECT_EQ(WholeNumber(7.9, 7), 7u);
  EXPECT_EQ(WholeNumber(8.0, 7), std::nullopt);
  EXPECT_EQ(WholeNumber(-0.5, 7), 0u);
  EXPECT_EQ(WholeNumber(-1.0, 7), std::nullopt);
}

}  // namespace
}  // namespace hv::mods
