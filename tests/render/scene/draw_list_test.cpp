// The gathered draw list: identities across frames, previous transforms,
// the palette cap, hidden submeshes, exclusions and the floor separation.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "render/scene/draw_list.h"
#include "render/scene/own_light.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

using test::LogCapture;

// The bounds form a cube from -1 to 1, so the local centre is the origin and the bounding radius
// is sqrt(3); the radius checks below build on both. Materials count up from 10, which lets a test
// tell from a draw which submesh it came from.
GpuMesh MakeMesh(const std::string& name, std::size_t submeshes, bool skinned = false) {
  GpuMesh mesh;
  mesh.name = name;
  mesh.boundsMin = {-1, -1, -1};
  mesh.boundsMax = {1, 1, 1};
  mesh.skinned = skinned;
  for (std::size_t i = 0; i < submeshes; ++i) {
    SubMesh s;
    s.material = static_cast<std::uint32_t>(10 + i);
    mesh.submeshes.push_back(s);
  }
  return mesh;
}

// With the default tag 0 an item is identified through its mesh's address, so the same mesh object
// has to be used in both frames for a test to find history. The item keeps a bare pointer, and the
// mesh must outlive the draws that are read.
DrawItem Item(const GpuMesh* mesh, glm::vec3 at = glm::vec3(0.0f), std::uint64_t tag = 0) {
  DrawItem item;
  item.mesh = mesh;
  item.world = glm::translate(glm::mat4(1.0f), at);
  item.tag = tag;
  return item;
}

TEST(DrawList, OneDrawPerSubmeshWithItsFields) {
  GpuMesh mesh = MakeMesh("/a/rock.fmdl", 2);
  DrawItem item = Item(&mesh, {3, 0, 0});
  item.flags = 0x1234;
  item.tint = {0.5f, 0.25f, 1, 1};
  item.hideMask = 2;
  item.handy = 1;
  item.survival = 1;
  DrawItem overridden = item;
  overridden.materialOverride = 7;
  overridden.survival = 0;
  DrawItem noMesh;
  DrawListBuilder builder;
  // The item without a mesh adds no draws and leaves no gap: 2 + 0 + 2 gives four, and d[2] is the
  // first draw of the overridden item.
  builder.Build({item, noMesh, overridden}, true, false, {});
  const auto& d = builder.Draws();
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].flags, 0x1234u);
  EXPECT_EQ(d[0].submesh, &mesh.submeshes[0]);
  EXPECT_EQ(d[1].submesh, &mesh.submeshes[1]);
  EXPECT_EQ(d[0].material, 10);
  EXPECT_EQ(d[1].material, 11);
  EXPECT_EQ(d[2].material, 7);
  EXPECT_EQ(d[0].tint, item.tint);
  EXPECT_EQ(d[0].centre, glm::vec3(3, 0, 0));
  // Half the diagonal of the cube: sqrt(1 + 1 + 1).
  EXPECT_FLOAT_EQ(d[0].radius, std::sqrt(3.0f));
  EXPECT_EQ(d[0].hideMask, 2);
  EXPECT_EQ(d[0].occludedMask, 0);
  // Both items have handy = 1, but only the first also has survival = 1. The pair of checks shows
  // that handy alone does not switch the shadow off.
  EXPECT_EQ(d[0].noShadow, 1);
  EXPECT_EQ(d[2].noShadow, 0);
  // An offset of -1 means "none". The mesh is not skinned, and a first build has no earlier frame
  // to refer to.
  EXPECT_EQ(d[0].paletteOffset, -1);
  EXPECT_EQ(d[0].previousTransform, -1);
}

TEST(DrawList, SameMeshAndTagKeepTheirIdentitiesAcrossFrames) {
  GpuMesh mesh = MakeMesh("/a/crate.fmdl", 1);
  const std::uint64_t first = DrawListBuilder::DrawIdentity(42, &mesh, 0);
  const std::uint64_t second = DrawListBuilder::DrawIdentity(42, &mesh, 1);
  EXPECT_NE(first, second);
  // The last argument numbers the items that share a tag and a mesh; each step adds the same
  // constant. With tag 0 the identity starts from the mesh's address shifted left by 12 bits
  // instead.
  EXPECT_EQ(second, first + 0xD6E8FEB86659FD93ull);
  EXPECT_EQ(DrawListBuilder::DrawIdentity(0, &mesh, 0), static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&mesh)) << 12);

  // Two crates of one tag move by 0.5 each: each finds its own previous
  // world matrix, not the other's.
  DrawListBuilder builder;
  builder.Build({Item(&mesh, {0, 0, 0}, 42), Item(&mesh, {0.2f, 0, 0}, 42)}, true, false, {});
  // The first crate, now at 0.5, is nearer to the second one's old place (0.3 away) than to its
  // own (0.5 away). Matching by distance would therefore pair them wrongly; only the identity
  // gives the right answer.
  builder.Build({Item(&mesh, {0.5f, 0, 0}, 42), Item(&mesh, {0.7f, 0, 0}, 42)}, true, false, {});
  const auto& d = builder.Draws();
  ASSERT_EQ(d.size(), 2u);
  ASSERT_EQ(d[0].previousTransform, 0);
  ASSERT_EQ(d[1].previousTransform, 1);
  // previousTransform is an index into the palette, and column 3 of the matrix holds the old
  // position.
  EXPECT_EQ(builder.Palette()[0][3], glm::vec4(0, 0, 0, 1));
  EXPECT_EQ(builder.Palette()[1][3], glm::vec4(0.2f, 0, 0, 1));
}

TEST(DrawList, ManyItemsFindTheirOwnHistory) {
  // Enough identities to grow the identity maps several times, over frames
  // that reuse the maps' storage; every item finds its own last position.
  GpuMesh mesh = MakeMesh("/a/crate.fmdl", 1);
  const auto frame = [&](float dx) {
    std::vector<DrawItem> items;
    // 300 items share seven tags, so each tag covers 42 or 43 items of the same mesh and the
    // identities depend heavily on the running number. Tag 0 is among them and takes the path
    // through the mesh address.
    for (int i = 0; i < 300; ++i) items.push_back(Item(&mesh, {static_cast<float>(i) + dx, 0, 0}, i % 7));
    return items;
  };
  DrawListBuilder builder;
  for (int f = 0; f < 3; ++f) {
    builder.Build(frame(0.1f * static_cast<float>(f)), true, false, {});
    // The first frame has no history; it only fills the maps for the next one.
    if (f == 0) continue;
    const auto& d = builder.Draws();
    ASSERT_EQ(d.size(), 300u);
    for (std::size_t i = 0; i < d.size(); ++i) {
      // Every item moves by 0.1, which is below the limit for a jump, and has no bones. Each
      // therefore adds exactly one old world matrix, in draw order, so the palette index equals
      // the item's index.
      ASSERT_EQ(d[i].previousTransform, static_cast<std::int32_t>(i));
      ASSERT_NEAR(builder.Palette()[i][3].x, static_cast<float>(i) + 0.1f * static_cast<float>(f - 1), 1e-4f);
    }
  }
}

TEST(DrawList, PreviousTransformOnlyForSmallMoves) {
  GpuMesh mesh = MakeMesh("/a/door.fmdl", 1);
  struct Case {
    const char* what;
    glm::vec3 next;
    bool historyValid;
    std::int32_t previous;
  };
  // The limit of 1.0 is exclusive: 0.99 still counts as motion, 1.0 is already a jump. An unmoved
  // draw gets no previous transform either, which saves its palette entry. Invalid history
  // suppresses it even for a small move.
  const Case cases[] = {
      {"still", {0, 0, 0}, true, -1},
      {"moved 0.99", {0.99f, 0, 0}, true, 0},
      {"moved 1.0", {1.0f, 0, 0}, true, -1},
      {"moved after a cut", {0.5f, 0, 0}, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new builder for each case keeps the history of one row out of the next.
    DrawListBuilder builder;
    builder.Build({Item(&mesh)}, true, false, {});
    builder.Build({Item(&mesh, c.next)}, c.historyValid, false, {});
    ASSERT_EQ(builder.Draws().size(), 1u);
    EXPECT_EQ(builder.Draws()[0].previousTransform, c.previous);
    EXPECT_EQ(builder.Draws()[0].previousPaletteOffset, -1);
    EXPECT_EQ(builder.Palette().size(), c.previous == -1 ? 0u : 1u);
  }
}

TEST(DrawList, SkinnedDrawsAndChangedBones) {
  GpuMesh mesh = MakeMesh("/a/walker.fmdl", 1, true);
  std::vector<glm::mat4> bonesA(3, glm::mat4(1.0f));
  std::vector<glm::mat4> bonesB = bonesA;
  // Shifts only the third bone, by 0.25 along x, so the change is visible in the last matrix
  // alone.
  bonesB[2][3][0] = 0.25f;
  DrawItem item = Item(&mesh);
  item.bones = bonesA.data();
  item.boneCount = 3;

  DrawListBuilder builder;
  builder.Build({item}, true, false, {});
  ASSERT_EQ(builder.Draws().size(), 1u);
  EXPECT_EQ(builder.Draws()[0].paletteOffset, 0);
  // A skinned draw gets a larger sphere, sqrt(3) x 1.5 + 0.5 or about 3.1, because bones can carry
  // vertices outside the mesh's own bounds.
  EXPECT_FLOAT_EQ(builder.Draws()[0].radius, std::sqrt(3.0f) * 1.5f + 0.5f);
  EXPECT_EQ(builder.Palette().size(), 3u);

  // Same bones, still: no previous transform, no extra palette entries.
  builder.Build({item}, true, false, {});
  EXPECT_EQ(builder.Draws()[0].previousTransform, -1);
  EXPECT_EQ(builder.Palette().size(), 3u);

  // Changed bones: the old world matrix, then the old bones, after the new bones.
  item.bones = bonesB.data();
  builder.Build({item}, true, false, {});
  const GatheredDraw& d = builder.Draws()[0];
  EXPECT_EQ(d.paletteOffset, 0);
  // Entries 0 to 2 are the new bones, 3 is the old world matrix and 4 to 6 are the old bones,
  // seven in all. Entry 6 is thus the old third bone, whose value differs from the new one in
  // entry 2.
  EXPECT_EQ(d.previousTransform, 3);
  EXPECT_EQ(d.previousPaletteOffset, 4);
  ASSERT_EQ(builder.Palette().size(), 7u);
  EXPECT_EQ(builder.Palette()[6], bonesA[2]);
  EXPECT_EQ(builder.Palette()[2], bonesB[2]);

  // Moved a little with the same bones: the previous skin is the current one.
  item.world = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0, 0));
  builder.Build({item}, true, false, {});
  // The last build used bonesB as well, so the old bones need no second copy: the previous offset
  // points at the current bones, and only the old world matrix is added at index 3.
  EXPECT_EQ(builder.Draws()[0].previousTransform, 3);
  EXPECT_EQ(builder.Draws()[0].previousPaletteOffset, 0);
}

// Skin palettes are world times bone, so a skinned body that moves always has
// changed bones; a jump must still draw it still rather than smear it back.
TEST(DrawList, SkinnedDrawsThatJumpDrawStill) {
  GpuMesh mesh = MakeMesh("/a/walker.fmdl", 1, true);
  struct Case {
    const char* what;
    glm::vec3 next;
    bool boneAnimated;
    std::int32_t previousTransform;
    std::int32_t previousPaletteOffset;
    std::size_t paletteSize;
  };
  // A jump leaves just the three current bones in the palette. The 0.5 m move adds the old world
  // matrix and three old bones, making 3 + 1 + 3 = 7.
  const Case cases[] = {
      {"moved 10 m, pose carried", {10, 0, 0}, false, -1, -1, 3},
      {"moved 10 m, a bone changed", {10, 0, 0}, true, -1, -1, 3},
      {"moved 0.5 m, bones changed", {0.5f, 0, 0}, false, 3, 4, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<glm::mat4> pose(3, glm::mat4(1.0f));
    std::vector<glm::mat4> nextPose = pose;
    if (c.boneAnimated) nextPose[1][3][1] = 0.25f;

    DrawItem item = Item(&mesh);
    std::vector<glm::mat4> bonesA(3);
    // The world matrix is multiplied in here, so moving the body changes every matrix even when
    // the pose is the same. In the 10 m rows a comparison of the bones alone would report motion;
    // the distance has to overrule it.
    for (std::size_t b = 0; b < 3; ++b) bonesA[b] = item.world * pose[b];
    item.bones = bonesA.data();
    item.boneCount = 3;
    DrawListBuilder builder;
    builder.Build({item}, true, false, {});

    DrawItem moved = Item(&mesh, c.next);
    std::vector<glm::mat4> bonesB(3);
    for (std::size_t b = 0; b < 3; ++b) bonesB[b] = moved.world * nextPose[b];
    moved.bones = bonesB.data();
    moved.boneCount = 3;
    builder.Build({moved}, true, false, {});
    ASSERT_EQ(builder.Draws().size(), 1u);
    EXPECT_EQ(builder.Draws()[0].paletteOffset, 0);
    EXPECT_EQ(builder.Draws()[0].previousTransform, c.previousTransform);
    EXPECT_EQ(builder.Draws()[0].previousPaletteOffset, c.previousPaletteOffset);
    EXPECT_EQ(builder.Palette().size(), c.paletteSize);
  }
}

TEST(DrawList, FullPaletteDrawsUnskinned) {
  GpuMesh mesh = MakeMesh("/a/crowd.fmdl", 1, true);
  // Leaves room for exactly one more matrix. The second item needs two, so it does not fit, and no
  // part of its bones is stored.
  std::vector<glm::mat4> bones(DrawListBuilder::kMaxPaletteMatrices - 1, glm::mat4(1.0f));
  DrawItem big = Item(&mesh);
  big.bones = bones.data();
  big.boneCount = static_cast<std::uint32_t>(bones.size());
  DrawItem small = big;
  small.boneCount = 2;
  small.tag = 5;
  DrawListBuilder builder;
  builder.Build({big, small}, true, false, {});
  ASSERT_EQ(builder.Draws().size(), 2u);
  EXPECT_EQ(builder.Draws()[0].paletteOffset, 0);
  EXPECT_EQ(builder.Draws()[1].paletteOffset, -1);
  // Once it falls back to unskinned drawing, the item also has the plain radius without the margin
  // for bones.
  EXPECT_FLOAT_EQ(builder.Draws()[1].radius, std::sqrt(3.0f));
  EXPECT_EQ(builder.Palette().size(), bones.size());
}

TEST(DrawList, HiddenSubmeshesBelow256Only) {
  GpuMesh mesh = MakeMesh("/a/big.fmdl", 260);
  DrawItem item = Item(&mesh);
  item.hiddenSubmeshes = {~0ull, ~0ull, ~0ull, ~0ull};
  DrawListBuilder builder;
  builder.Build({item}, true, false, {});
  // The four 64-bit words cover submeshes 0 to 255. With all bits set, only 256 to 259 remain:
  // four draws, the first being submesh 256.
  ASSERT_EQ(builder.Draws().size(), 4u);
  EXPECT_EQ(builder.Draws()[0].submesh, &mesh.submeshes[256]);

  // Bit 63 of the last word is 3 x 64 + 63 = 255, the highest submesh the mask can reach; 260 - 1
  // leaves 259 draws.
  item.hiddenSubmeshes = {0, 0, 0, 1ull << 63};  // submesh 255
  builder.Build({item}, true, false, {});
  EXPECT_EQ(builder.Draws().size(), 259u);
}

// A clear group bit leaves that group's submeshes out; a submesh whose group
// the mesh does not have, or one past the first 256, always shows; the
// item's own light reaches each of its draws.
TEST(DrawList, HiddenGroupsAndTheOwnLight) {
  GpuMesh mesh = MakeMesh("/a/monitor.fmdl", 5);
  mesh.groups.resize(8);
  const std::uint16_t groups[5] = {0, 1, 1, 9, 7};  // 9: a group the mesh does not have
  for (std::size_t i = 0; i < 5; ++i) mesh.submeshes[i].group = groups[i];
  DrawItem item = Item(&mesh);
  item.emissive = 0.75f;
  struct Case {
    const char* what;
    std::array<std::uint64_t, 4> visible;
    std::vector<std::size_t> drawn;
  };
  // Submesh 3 appears in every row because its group 9 lies outside the mesh's eight groups. The
  // second row clears bit 1 and so drops submeshes 1 and 2, which share that group.
  const Case cases[] = {
      {"all shown", {~0ull, ~0ull, ~0ull, ~0ull}, {0, 1, 2, 3, 4}},
      {"group 1 hidden", {~0ull & ~2ull, ~0ull, ~0ull, ~0ull}, {0, 3, 4}},
      {"only group 7", {1ull << 7, 0, 0, 0}, {3, 4}},
      {"none", {0, 0, 0, 0}, {3}},
  };
  DrawListBuilder builder;
  for (const Case& c : cases) {
    item.visibleGroups = c.visible;
    builder.Build({item}, true, false, {});
    std::vector<std::size_t> drawn;
    for (const GatheredDraw& d : builder.Draws()) {
      // The draws point into the mesh's own submesh array, so the pointer difference is the
      // submesh's index.
      drawn.push_back(static_cast<std::size_t>(d.submesh - mesh.submeshes.data()));
      EXPECT_EQ(d.emissive, 0.75f) << c.what;
    }
    EXPECT_EQ(drawn, c.drawn) << c.what;
  }
  // Group 300 lies past the first 256: it shows whatever the bits say.
  mesh.groups.resize(301);
  // The mesh must really have group 300 here, otherwise submesh 0 would show merely because its
  // group does not exist. With 301 groups, group 9 exists too, so submesh 3 is now hidden and one
  // draw remains.
  mesh.submeshes[0].group = 300;
  item.visibleGroups = {0, 0, 0, 0};
  builder.Build({item}, true, false, {});
  ASSERT_EQ(builder.Draws().size(), 1u);
  EXPECT_EQ(builder.Draws()[0].submesh, &mesh.submeshes[0]);
}

// A forward-shaded draw's own light scales its tint's colour by 1 + level x
// 90, the level clamped to 0..1; the alpha stays.
TEST(OwnLight, TheForwardTintCarriesTheLevel) {
  const struct {
    float level;
    float scale;
  } cases[] = {{0.0f, 1.0f}, {0.5f, 46.0f}, {1.0f, 91.0f}, {3.0f, 91.0f}, {-1.0f, 1.0f}};
  // Level 0.5 gives 1 + 0.5 x 90 = 46. Level 3 clamps to 1 and gives 91, not 271, while -1 clamps
  // to 0 and leaves the colour unchanged.
  for (const auto& c : cases) {
    const glm::vec4 t = ForwardTint({0.2f, 0.4f, 1.0f, 0.5f}, c.level);
    EXPECT_FLOAT_EQ(t.r, 0.2f * c.scale) << c.level;
    EXPECT_FLOAT_EQ(t.g, 0.4f * c.scale) << c.level;
    EXPECT_FLOAT_EQ(t.b, 1.0f * c.scale) << c.level;
    EXPECT_EQ(t.a, 0.5f) << c.level;
  }
}

TEST(DrawList, Exclusions) {
  GpuMesh wall = MakeMesh("/env/wall_a.fmdl", 5);
  GpuMesh rock = MakeMesh("/env/rock.fmdl", 5);
  struct Case {
    const char* what;
    const char* exclude;
    const char* excludeMesh;
    std::size_t draws;
  };
  // Without exclusions there are 5 + 5 draws. An entry with no name before its colon matches both
  // meshes, so ":0,wall:4" removes two first submeshes and one more: 10 - 3 = 7. In the last row
  // only "rock:1" takes effect, since an entry with a non-numeric index removes nothing.
  const Case cases[] = {
      {"unset", nullptr, nullptr, 10},
      {"empty excludes all", "", nullptr, 0},
      {"by path part", "wall", nullptr, 5},
      {"text longer than every path", "/env/wall_a.fmdl/longer", nullptr, 10},
      {"wall:3", nullptr, "wall:3", 9},
      {"empty name part", nullptr, ":0,wall:4", 7},
      {"entries without a colon ignored", nullptr, "wall,rock:x,rock:1", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrawListBuilder builder;
    builder.Build({Item(&wall), Item(&rock)}, true, false, ParseDrawExclusions(c.exclude, c.excludeMesh));
    EXPECT_EQ(builder.Draws().size(), c.draws);
  }
  DrawListBuilder builder;
  builder.Build({Item(&wall), Item(&rock)}, true, false, ParseDrawExclusions(nullptr, "wall:3"));
  // A count of 9 would also result from leaving out the wrong submesh; this loop makes sure it is
  // the wall's fourth one that is gone.
  for (const GatheredDraw& d : builder.Draws()) EXPECT_FALSE(d.mesh == &wall && d.submesh == &wall.submeshes[3]);
}

TEST(DrawList, WorldScaleGrowsTheRadius) {
  GpuMesh mesh = MakeMesh("/a/statue.fmdl", 1);
  DrawItem item = Item(&mesh, {0, 2, 0});
  item.world = glm::scale(item.world, glm::vec3(1, 3, 2));
  DrawListBuilder builder;
  builder.Build({item}, true, false, {});
  // The largest of the axis scales 1, 3 and 2 applies to the whole sphere, so it still encloses
  // the stretched mesh.
  EXPECT_FLOAT_EQ(builder.Draws()[0].radius, 3.0f * std::sqrt(3.0f));
  EXPECT_EQ(builder.Draws()[0].centre, glm::vec3(0, 2, 0));
}

TEST(DrawList, HouseFloorSeparationLogsOncePerChange) {
  GpuMesh house = MakeMesh(kF100HousePath, 3);
  // The capture has to exist before the first build, which may already write a line.
  LogCapture log;
  DrawListBuilder builder;
  builder.Build({Item(&house)}, true, false, {});
  ASSERT_EQ(builder.Draws().size(), 3u);
  // Only the first two submeshes of this mesh are lowered by 0.0001; the third keeps its height.
  // The shift shows in the draw's world matrix.
  EXPECT_EQ(builder.Draws()[0].world[3][1], -0.0001f);
  EXPECT_EQ(builder.Draws()[1].world[3][1], -0.0001f);
  EXPECT_EQ(builder.Draws()[2].world[3][1], 0.0f);
  builder.Build({Item(&house)}, true, false, {});
  // The third argument turns the separation off, and the floor returns to exactly 0. The build
  // before it changes nothing and so adds no line, while this one and the next each log one.
  builder.Build({Item(&house)}, true, true, {});
  EXPECT_EQ(builder.Draws()[0].world[3][1], 0.0f);
  builder.Build({Item(&house)}, true, false, {});
  std::size_t separation = 0, restored = 0;
  for (const std::string& line : log.RawLines()) {
    if (line.find("geometry: f100 threshold clean first-play floor separation (0.1 mm)") != std::string::npos) ++separation;
    if (line.find("geometry: f100 threshold native overlap restored after loading the f100 save") != std::string::npos) ++restored;
  }
  // The last value seen is process-wide: the first line may have been
  // written before this test, the later changes are always logged.
  EXPECT_GE(separation, 1u);
  EXPECT_LE(separation, 2u);
  EXPECT_EQ(restored, 1u);
}

}  // namespace
}  // namespace hv
