// Scene nodes and triangle meshes: winding, primitives, indices, vertices,
// skin weights, computed normals and tangents, node filters, groups, flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "gltf_test_util.h"
#include "support/common/log_capture.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's allocator reports every allocation to these hooks.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                          void (*free_hook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace hv::mods {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// The most heap bytes held at once while `run` runs, above what was held when
// it began.
std::atomic<bool> gWatchingHeap{false};
// Holds a total of heap bytes, not a difference: HeapPeakOf sets it to the amount held at the
// start and subtracts that amount at the end. It is atomic because the hooks run on whichever
// thread allocates.
std::atomic<std::size_t> gHeapPeak{0};

// Runs inside the allocator on each allocation, so it must not allocate itself or it would call
// itself again. Outside a watched run it returns at once.
void NoteAllocation(const volatile void*, std::size_t) {
  if (!gWatchingHeap.load(std::memory_order_relaxed)) return;
  const std::size_t now = __sanitizer_get_current_allocated_bytes();
  std::size_t peak = gHeapPeak.load(std::memory_order_relaxed);
  // A failed exchange loads the current peak into `peak`, so the loop ends either when this total
  // is stored or when another thread has already stored one at least as high.
  while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
  }
}
// Installed as the second of the pair of hooks. Freeing can only lower the amount held, so there
// is no peak to record.
void NoteFree(const volatile void*) {}

// Measures by letting NoteAllocation raise gHeapPeak while `run` runs. The state is global, so two
// measurements must not be nested or overlap. Allocations by other threads during the run count
// too.
template <typename Run>
std::size_t HeapPeakOf(Run&& run) {
  // The static installs the hooks at the first call only. A later call reuses them, since
  // installing again would register a further pair and not replace the first.
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(&NoteAllocation, &NoteFree) != 0;
  EXPECT_TRUE(installed);
  const std::size_t before = __sanitizer_get_current_allocated_bytes();
  // The starting amount is also the first peak, and it must be set before watching begins. A run
  // that allocates nothing then gives 0 instead of a value left by an earlier run.
  gHeapPeak = before;
  gWatchingHeap = true;
  run();
  gWatchingHeap = false;
  return gHeapPeak - std::min(before, gHeapPeak.load());
}
#endif

using test::GltfWriter;
using test::LogCapture;

// One mesh of one primitive over `positions`; `attributes` adds more
// ("NAME":accessor), `primitive` more primitive members, `nodes` the nodes.
struct MeshDoc {
  // Open to the tests, which add accessors and top-level members such as "skins", "materials" or
  // "scenes" to it directly.
  GltfWriter w;
  // JSON text placed right after the POSITION entry, so each piece starts with its own comma.
  // `primitive` works the same way after the closing brace of the attributes.
  std::string attributes;
  std::string primitive;
  // The accessor written as POSITION. Tests overwrite it to use another accessor; the one made by
  // the constructor then stays in the document unreferenced.
  int position = -1;

  explicit MeshDoc(const std::vector<float>& positions) { position = w.AddFloats(positions, "VEC3"); }
  // Call this last: what Indices, Attribute and direct edits collect enters the document only
  // here. It replaces "meshes" and "nodes", so values set for those beforehand are lost, while
  // other members are kept. With position 0 and a colour accessor 1, the attributes become
  // {"POSITION":0,"COLOR_0":1}.
  std::string Text(const std::string& nodes = R"([{"mesh":0}])") {
    w.members["meshes"] = R"([{"primitives":[{"attributes":{"POSITION":)" + std::to_string(position) + attributes +
                          "}" + primitive + "}]}]";
    w.members["nodes"] = nodes;
    return w.GltfWithDataUri();
  }
  // Appends to `primitive`, so it comes after any direct assignment to that member, which would
  // drop the indices. A second call would write the key "indices" twice.
  void Indices(const std::vector<std::uint32_t>& indices) {
    primitive += R"(,"indices":)" + std::to_string(w.AddIndices(indices));
  }
  void Attribute(const std::string& name, int accessor) {
    attributes += ",\"" + name + "\":" + std::to_string(accessor);
  }
};

// Counter-clockwise seen from +Z, so its face normal is (0,0,1). The winding and normal checks
// below rest on this order.
const std::vector<float> kTriangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// Each row is a document and the exact error text expected. An empty text means that the import
// must succeed.
TEST(GltfMeshes, RefusalsAndSkips) {
  struct Case {
    const char* what;
    std::function<std::string()> doc;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"only a strip",
       [] {
         // Mode 5 is a triangle strip. The primitive is only skipped; the import fails because no
         // triangle mesh is left afterwards.
         MeshDoc d(kTriangle);
         d.primitive = R"(,"mode":5)";
         return d.Text();
       },
       "the glTF has no triangle meshes"},
      {"index 8 of 8",
       [] {
         // 24 floats make 8 vertices, so 7 is the last valid index and 8 is the first one past the
         // end.
         MeshDoc d(std::vector<float>(24, 0.0f));
         d.Indices({0, 1, 8});
         return d.Text();
       },
       "mesh 0 primitive 0: index out of range"},
      {"positions of two components",
       [] {
         MeshDoc d(kTriangle);
         d.position = d.w.AddFloats({0, 0, 1, 0, 0, 1}, "VEC2");
         return d.Text();
       },
       "mesh 0 primitive 0: unreadable positions"},
      {"indices of two components",
       [] {
         MeshDoc d(kTriangle);
         const int a = d.w.AddFloats({0, 1, 2, 0}, "VEC2");
         d.primitive = R"(,"indices":)" + std::to_string(a);
         return d.Text();
       },
       "mesh 0 primitive 0: unreadable indices"},
      {"fractional index below the count",
       [] {
         // The value 2.5 is below the vertex count of 3, so it is within range, and the import
         // accepts it.
         MeshDoc d(kTriangle);
         const int a = d.w.AddFloats({0, 1, 2.5f}, "SCALAR");
         d.primitive = R"(,"indices":)" + std::to_string(a);
         return d.Text();
       },
       ""},
      {"mesh 3 of 1", [] { return MeshDoc(kTriangle).Text(R"([{"mesh":3}])"); }, "mesh 3 is missing"},
      {"positions accessor 2^64",
       [] {
         MeshDoc d(kTriangle);
         // The number is put in after the text is made, because `position` is an int and cannot
         // hold 2^64. Cut down to 64 bits it would become 0, which could name an existing
         // accessor, so it has to be refused as it stands.
         std::string text = d.Text();
         const std::string at = "\"POSITION\":" + std::to_string(d.position);
         text.replace(text.find(at), at.size(), "\"POSITION\":18446744073709551616");
         return text;
       },
       "mesh 0 primitive 0: unreadable positions"},
      {"indices accessor 2^64",
       [] {
         MeshDoc d(kTriangle);
         d.primitive = R"(,"indices":18446744073709551616)";
         return d.Text();
       },
       "mesh 0 primitive 0: unreadable indices"},
      {"flags text that is no number",
       [] {
         MeshDoc d(kTriangle);
         d.primitive = R"(,"extras":{"flags":"lots"})";
         return d.Text();
       },
       "mesh 0 primitive 0: flags \"lots\" is not a number"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const Imported r = Import(c.doc());
    EXPECT_EQ(r.ok, c.error.empty()) << c.what << ": " << r.error;
    EXPECT_EQ(r.error, c.error) << c.what;
  }
  // The strip once more, now for its warning, which must name the file, the mesh and the
  // primitive. The import's result is checked in the table above.
  LogCapture log;
  MeshDoc d(kTriangle);
  d.primitive = R"(,"mode":5)";
  Import(d.Text(), "/Assets/qorv/x/strip.gltf");
  EXPECT_EQ(log.Lines("warn"),
            std::vector<std::string>{"mods: /Assets/qorv/x/strip.gltf: mesh 0 primitive 0 is not triangles, skipped"});
}

// The whole model has one budget of 4,194,304 vertices and indices, checked
// against the accessors' counts before anything is expanded: zeros without a
// view, overlapping elements of a stride-1 view and one accessor shared by
// several primitives all count.
TEST(GltfMeshes, TheModelHasOneBudgetOfVerticesAndIndices) {
  // The common end of the messages; each check puts in front the primitive at which the budget ran
  // out.
  const std::string refused = "the model has more than 4194304 vertices and indices";
  // 2^24 positions without a view, from a few hundred bytes of text.
  {
    MeshDoc d(kTriangle);
    // View -1 leaves the accessor without data, which glTF reads as zeros. 1 << 24 is 16,777,216
    // elements, four times the budget.
    d.position = d.w.AddAccessor(-1, 5126, "VEC3", 1 << 24);
    const Imported r = Import(d.Text());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "mesh 0 primitive 0: " + refused);
  }
  // One byte per element: a view of 4,194,307 bytes with stride 1.
  {
    GltfWriter w;
    // With stride 1, the three-byte element i covers bytes i to i + 2. The 4,194,305 elements, one
    // more than the budget, therefore need 4,194,305 + 2 = 4,194,307 bytes.
    const int view = w.AddView(std::vector<std::uint8_t>(4194307, 1), 1);
    const int pos = w.AddAccessor(view, 5121, "VEC3", 4194305);
    w.members["meshes"] = R"([{"primitives":[{"attributes":{"POSITION":)" + std::to_string(pos) + "}}]}]";
    w.members["nodes"] = R"([{"mesh":0}])";
    const Imported r = Import(w.Glb());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "mesh 0 primitive 0: " + refused);
  }
  // 1,500,000 vertices and as many own indices per primitive: the first of
  // two primitives over the same accessor fits, the second does not.
  for (const int primitives : {1, 2}) {
    MeshDoc d(kTriangle);
    // One primitive costs 1,500,000 vertices and 1,500,000 generated indices, 3,000,000 in all,
    // which fits. The second brings the sum to 6,000,000, although it reads the same accessor.
    d.position = d.w.AddAccessor(-1, 5126, "VEC3", 1500000);
    std::string list;
    for (int i = 0; i < primitives; ++i)
      list += (i ? "," : "") + std::string(R"({"attributes":{"POSITION":)") + std::to_string(d.position) + "}}";
    // Written directly instead of through Text(), which always makes a mesh of a single primitive.
    d.w.members["meshes"] = "[{\"primitives\":[" + list + "]}]";
    d.w.members["nodes"] = R"([{"mesh":0}])";
    const Imported r = Import(d.w.GltfWithDataUri());
    EXPECT_EQ(r.ok, primitives == 1) << r.error;
    if (primitives == 1) {
      EXPECT_EQ(r.model.vertices.size(), 1500000u);
    } else {
      EXPECT_EQ(r.error, "mesh 0 primitive 1: " + refused);
    }
  }
  // Indices count too: 3 vertices and 4,194,302 indices are one too many.
  {
    MeshDoc d(kTriangle);
    // 3 + 4,194,302 = 4,194,305, one above the budget.
    const int indices = d.w.AddAccessor(-1, 5125, "SCALAR", 4194302);
    d.primitive = R"(,"indices":)" + std::to_string(indices);
    const Imported r = Import(d.Text());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "mesh 0 primitive 0: " + refused);
  }
}

// Attributes of a type the reader cannot use are left out without their
// values ever being made: seven MAT4 accessors beside 65,536 positions (the
// same text at 4,194,304 would ask for 1.8 GB) cost no more heap than a
// primitive of positions alone.
TEST(GltfMeshes, AttributesOfTheWrongTypeAllocateNothing) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the heap is watched through the address sanitizer's hooks";
#else
  constexpr int kVertices = 65536;
  // Both documents share positions, skin and nodes, so a difference in peak can come only from the
  // seven attributes. The skin's joint 1 is the node "b0", which the reference model knows by
  // name.
  const auto doc = [](bool wrongAttributes) {
    MeshDoc d(kTriangle);
    d.position = d.w.AddAccessor(-1, 5126, "VEC3", kVertices);
    if (wrongAttributes) {
      for (const char* name : {"NORMAL", "TANGENT", "TEXCOORD_0", "TEXCOORD_1", "COLOR_0", "JOINTS_0", "WEIGHTS_0"})
        d.Attribute(name, d.w.AddAccessor(-1, 5126, "MAT4", kVertices));
    }
    d.w.members["skins"] = R"([{"joints":[1]}])";
    return d.Text(R"([{"mesh":0,"skin":0},{"name":"b0"}])");
  };
  FmdlModel reference;  // a character's model, which a skinned glTF may replace
  reference.boneNames = {"b0"};
  // Both texts are made before measuring, so that building them does not count towards either
  // peak.
  const std::string plainText = doc(false);
  const std::string wrongText = doc(true);
  Imported plain, wrong;
  const std::string path = "/Assets/qorv/x/m.gltf";
  // The first result stays alive during the second run, but it is part of that run's starting
  // amount and so does not raise its peak.
  const std::size_t plainPeak = HeapPeakOf([&] { plain = Import(plainText, path, &reference); });
  const std::size_t wrongPeak = HeapPeakOf([&] { wrong = Import(wrongText, path, &reference); });
  ASSERT_TRUE(plain.ok) << plain.error;
  ASSERT_TRUE(wrong.ok) << wrong.error;
  ASSERT_EQ(wrong.model.vertices.size(), plain.model.vertices.size());
  // The unusable NORMAL and WEIGHTS_0 must leave the same values as when the attributes are
  // absent.
  EXPECT_EQ(wrong.model.vertices[1].normal, plain.model.vertices[1].normal);
  EXPECT_EQ(wrong.model.vertices[1].boneWeights, plain.model.vertices[1].boneWeights);
  EXPECT_FALSE(wrong.model.meshes[0].skinned);
  // One MAT4 attribute of these would take 4 MiB.
  EXPECT_LT(wrongPeak, plainPeak + (std::size_t{1} << 20)) << "plain " << plainPeak;
#endif
}

TEST(GltfMeshes, WindingIndicesAndEmptyPrimitives) {
  MeshDoc mirrored(kTriangle);
  mirrored.Indices({0, 1, 2});
  // A scale of -1 on one axis mirrors the mesh and would turn its faces inside out. The import
  // swaps the last two corners to make up for it: 0, 1, 2 becomes 0, 2, 1.
  const Imported m = Import(mirrored.Text(R"([{"mesh":0,"scale":[-1,1,1]}])"));
  ASSERT_TRUE(m.ok) << m.error;
  EXPECT_EQ(m.model.indices, (std::vector<std::uint32_t>{0, 2, 1}));
  EXPECT_EQ(m.model.vertices[1].position, glm::vec3(-1, 0, 0));
  MeshDoc plain(kTriangle);
  plain.Indices({0, 1, 2});
  EXPECT_EQ(Import(plain.Text()).model.indices, (std::vector<std::uint32_t>{0, 1, 2}));

  // Without indices the vertices are taken three at a time. Seven give two triangles; the seventh
  // vertex stays in the model but is in no triangle.
  std::vector<float> seven(21, 0.0f);
  const Imported s = Import(MeshDoc(seven).Text());
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.model.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(s.model.vertices.size(), 7u);

  MeshDoc empty(kTriangle);
  // A primitive with no vertices is not refused or dropped: it keeps its submesh and mesh entries,
  // with an index count of 0.
  empty.position = empty.w.AddAccessor(-1, 5126, "VEC3", 0);
  const Imported e = Import(empty.Text());
  ASSERT_TRUE(e.ok) << e.error;
  ASSERT_EQ(e.model.submeshes.size(), 1u);
  ASSERT_EQ(e.model.meshes.size(), 1u);
  EXPECT_EQ(e.model.submeshes[0].indexCount, 0u);
}

TEST(GltfMeshes, SkinWeightsAndBones) {
  FmdlModel reference;
  // 300 bones make the last index, 299, too large for the byte a vertex stores per bone, which the
  // final row needs.
  for (int i = 0; i < 300; ++i) reference.boneNames.push_back("b" + std::to_string(i));
  struct Case {
    std::vector<float> joints, weights;
    std::array<std::uint8_t, 4> bones, bytes;
  };
  // The expected bytes add up to 255 in each row: four equal weights are 63.75 each and become 63,
  // 64, 64, 64. Weights that are all zero or negative become full weight on the first slot.
  const std::vector<Case> cases = {
      {{0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}, {127, 128, 0, 0}},
      {{0, 1, 2, 0}, {1, 1, 1, 1}, {0, 1, 2, 0}, {63, 64, 64, 64}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {255, 0, 0, 0}},
      {{0, 0, 0, 0}, {-1, -2, 0, 0}, {0, 0, 0, 0}, {255, 0, 0, 0}},
      {{9, 3, 0, 0}, {1, 0, 0, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}},  // slot 9 outside the map; bone 299 capped
  };
  for (const Case& c : cases) {
    MeshDoc d(kTriangle);
    std::vector<float> joints, weights;
    for (int v = 0; v < 3; ++v) {
      joints.insert(joints.end(), c.joints.begin(), c.joints.end());
      weights.insert(weights.end(), c.weights.begin(), c.weights.end());
    }
    // The joint values are slots in the skin's list, not bone numbers: slot 3 is node 4, "b299",
    // which is bone 299 in the reference.
    d.Attribute("JOINTS_0", d.w.AddFloats(joints, "VEC4"));
    d.Attribute("WEIGHTS_0", d.w.AddFloats(weights, "VEC4"));
    // Joints 0..3 name bones b0, b1, b2 and b299.
    d.w.members["skins"] = R"([{"joints":[1,2,3,4]}])";
    const std::string text = d.Text(R"([{"mesh":0,"skin":0,"translation":[5,5,5]},{"name":"b0"},{"name":"b1"},)"
                                    R"({"name":"b2"},{"name":"b299"}])");
    const Imported r = Import(text, "/Assets/qorv/x/m.gltf", &reference);
    ASSERT_TRUE(r.ok) << r.error;
    const Vertex& v = r.model.vertices[0];
    EXPECT_EQ(v.boneIndices, c.bones);
    EXPECT_EQ(v.boneWeights, c.bytes);
    EXPECT_EQ(r.model.submeshes[0].skinned, 1);
    EXPECT_TRUE(r.model.meshes[0].skinned);
    EXPECT_EQ(r.model.vertices[1].position, glm::vec3(1, 0, 0));  // identity despite the translation
  }
}

TEST(GltfMeshes, ColoursNormalsAndTangents) {
  // The fourth vertex is not in the indices. It still widens the bounds to 5, but with no face to
  // take a normal from it gets (0,1,0).
  MeshDoc d({0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5});
  d.Attribute("COLOR_0", d.w.AddFloats({0.1f, 0.2f, 0.3f, 1, 1, 1, 0, 0, 0, 1, 1, 1}, "VEC3"));
  d.Indices({0, 1, 2});
  const Imported r = Import(d.Text());
  ASSERT_TRUE(r.ok) << r.error;
  // A three-component colour gets an alpha of 1.
  EXPECT_EQ(r.model.vertices[0].color, glm::vec4(0.1f, 0.2f, 0.3f, 1));
  EXPECT_EQ(r.model.vertices[0].normal, glm::vec3(0, 0, 1));  // face normal of the stored winding
  EXPECT_EQ(r.model.vertices[3].normal, glm::vec3(0, 1, 0));  // unused
  // Without texture coordinates: the axis fallback, sign +1.
  EXPECT_NEAR(r.model.vertices[0].tangent.x, 1.0f, 1e-6);  // (0,1,0) x (0,0,1)
  EXPECT_EQ(r.model.vertices[0].tangent.w, 1.0f);
  EXPECT_EQ(r.model.boundsMin, glm::vec3(0));
  EXPECT_EQ(r.model.boundsMax, glm::vec3(5));

  MeshDoc bytes(kTriangle);
  // Normalized bytes are divided by 255, so 51 becomes 0.2.
  const int view = bytes.w.AddView(std::vector<std::uint8_t>{255, 0, 51, 255, 0, 0, 0, 0, 255, 255, 255, 255});
  bytes.Attribute("COLOR_0", bytes.w.AddAccessor(view, 5121, "VEC4", 3, 0, true));
  const Imported b = Import(bytes.Text());
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.model.vertices[0].color, glm::vec4(1, 0, 0.2f, 1));

  // A quad with UVs: tangents along +U; V running against the bitangent flips the sign.
  for (const float vSign : {1.0f, -1.0f}) {
    // U grows with x, so the tangent points along +X in both rounds. V equals y in the first and
    // -y in the second, which changes only the sign in w.
    MeshDoc q({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    q.Attribute("TEXCOORD_0", q.w.AddFloats({0, 0, 1, 0, 1, vSign, 0, vSign}, "VEC2"));
    q.Indices({0, 1, 2, 0, 2, 3});
    const Imported r2 = Import(q.Text());
    ASSERT_TRUE(r2.ok) << r2.error;
    for (const Vertex& v : r2.model.vertices) {
      EXPECT_NEAR(v.tangent.x, 1.0f, 1e-6);
      EXPECT_EQ(v.tangent.w, vSign);
    }
  }
}

TEST(GltfNodes, TransformsFiltersDepthAndCycles) {
  // "matrix" and TRS give the same vertices.
  const std::string trs = R"([{"mesh":0,"translation":[1,2,3],"rotation":[0,0.7071068,0,0.7071068],"scale":[2,2,2]}])";
  // The same transform column by column: a quarter turn about Y, scaled by 2, then the
  // translation. Corner (1,0,0) goes to (1,2,3) + (0,0,-2) = (1,2,1) either way. The comparison
  // allows a small distance, as the quaternion is rounded.
  const std::string mat = R"([{"mesh":0,"matrix":[0,0,-2,0, 0,2,0,0, 2,0,0,0, 1,2,3,1]}])";
  const Imported a = Import(MeshDoc(kTriangle).Text(trs));
  const Imported b = Import(MeshDoc(kTriangle).Text(mat));
  ASSERT_TRUE(a.ok && b.ok);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(glm::distance(a.model.vertices[i].position, b.model.vertices[i].position), 0.0f, 1e-5) << i;
  }

  // The filter Gun: Gun and its children, not Gun.001.
  const std::string nodes = R"([{"name":"Gun","mesh":0,"children":[1]},{"name":"Barrel","mesh":0},)"
                            R"({"name":"Gun.001","mesh":0},{"name":"Other","children":[3]},{"name":"Gun","mesh":0}])";
  // The three are both nodes named "Gun" and the child "Barrel", which comes along although its
  // own name does not match. Without the filter, "Gun.001" is the fourth.
  EXPECT_EQ(Import(MeshDoc(kTriangle).Text(nodes), "/Assets/x/m.gltf", nullptr, "Gun").model.submeshes.size(), 3u);
  EXPECT_EQ(Import(MeshDoc(kTriangle).Text(nodes)).model.submeshes.size(), 4u);

  // 66 nested nodes, each listing the next twice: the first 65 are built,
  // each once (without the check for nodes seen before, 2^64 visits).
  std::string chain = "[";
  for (int i = 0; i < 66; ++i) {
    const std::string next = std::to_string(i + 1);
    chain += std::string(i ? "," : "") + R"({"mesh":0)" + (i < 65 ? ",\"children\":[" + next + "," + next + "]" : "") + "}";
  }
  EXPECT_EQ(Import(MeshDoc(kTriangle).Text(chain + "]")).model.submeshes.size(), 65u);

  // A cycle ends; a node listed twice is built once.
  MeshDoc cyc(kTriangle);
  // Each of the two nodes is a child of the other, so neither is a root by itself. The scene names
  // node 0 as the place to start.
  cyc.w.members["scenes"] = R"([{"nodes":[0]}])";
  EXPECT_EQ(Import(cyc.Text(R"([{"mesh":0,"children":[1,1]},{"mesh":0,"children":[0]}])")).model.submeshes.size(),
            2u);
}

TEST(GltfNodes, GroupsFlagsAndSubmeshFields) {
  FmdlModel reference;
  reference.boneNames = {"Root"};
  reference.groupNames = {"Body", "Hair"};
  struct Case {
    std::string node;
    std::string primitive;
    std::string materials;
    const FmdlModel* reference;
    // The position of the expected name in the reference's groupNames: "Body" is 0 and "Hair" is
    // 1. Without a reference it is 0.
    std::uint16_t group;
    std::uint32_t flags;
  };
  // "Hair.002" finds the group "Hair" without its number suffix, and "mesh_group" takes precedence
  // over the node's name. Flags given in extras, hexadecimal or decimal, replace those derived
  // from the material: the same double-sided MASK material gives 0x20 with them and 0x40A0
  // without. Material 7 of 2 is not refused and gives no flags.
  const std::vector<Case> cases = {
      {R"({"name":"Hair.002","mesh":0})", "", "", &reference, 1, 0},
      {R"({"name":"Hair.002","mesh":0})", "", "", nullptr, 0, 0},
      {R"({"name":"Hair","mesh":0,"extras":{"mesh_group":"Body"}})", "", "", &reference, 0, 0},
      {R"({"name":"Hair","mesh":0})", R"(,"extras":{"flags":"0x20"},"material":0)",
       R"([{"doubleSided":true,"alphaMode":"MASK"}])", &reference, 1, 0x20},
      {R"({"mesh":0})", R"(,"extras":{"flags":"32"})", "", nullptr, 0, 0x20},
      {R"({"mesh":0})", R"(,"material":1)", R"([{},{"doubleSided":true,"alphaMode":"MASK"}])", nullptr, 0, 0x40A0},
      {R"({"mesh":0})", R"(,"material":7)", R"([{},{"doubleSided":true}])", nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    MeshDoc d(kTriangle);
    d.primitive = c.primitive;
    if (!c.materials.empty()) d.w.members["materials"] = c.materials;
    const Imported r = Import(d.Text("[" + c.node + "]"), "/Assets/x/m.gltf", c.reference);
    ASSERT_TRUE(r.ok) << c.node << c.primitive << ": " << r.error;
    EXPECT_EQ(r.model.submeshes[0].group, c.group) << c.node;
    EXPECT_EQ(r.model.meshes[0].flags, c.flags) << c.node << c.primitive;
    // These fields are the same in each row, even for a double-sided material, which shows up in
    // the mesh's flags and not in `doubleSided`.
    const SubMesh& s = r.model.submeshes[0];
    EXPECT_EQ(s.pass, 0);
    EXPECT_EQ(s.kind, 0);
    EXPECT_EQ(s.doubleSided, 0);
    EXPECT_EQ(s.castsShadow, 1);
    EXPECT_EQ(s.doubleSidedShadow, 0);
    EXPECT_EQ(s.layer, 0);
    EXPECT_EQ(r.model.meshes[0].boneGroup, -1);
    EXPECT_EQ(r.model.meshes[0].vertexCount, 3u);
    // No row has indices, so the three are generated from the three vertices.
    EXPECT_EQ(r.model.meshes[0].indexCount, 3u);
  }
}

}  // namespace
}  // namespace hv::mods
