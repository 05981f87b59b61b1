// The frustum and sphere test, view visibility, draw recording through the
// recording fake command list, and the frame-constants upload.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "render/scene/draw_recording.h"
#include "render/scene/frame_constants.h"
#include "render/scene/view_record.h"
#include "support/gpu/fake_device.h"

namespace hv {
namespace {

using test::FakeCommand;
using test::FakeCommandList;
using test::FakeDevice;

// Keeps the bytes of every push as well as the recorded call.
class PushRecorder : public FakeCommandList {
 public:
  std::vector<std::vector<std::uint8_t>> pushes;
  // The base class records the call first, so commands stays complete and in order. The bytes are
  // copied because the pointer need only be valid during the call.
  void PushConstants(std::uint64_t layout, std::uint32_t stages, std::uint32_t offset, std::uint32_t size,
                     const void* data) override {
    FakeCommandList::PushConstants(layout, stages, offset, size, data);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    pushes.emplace_back(bytes, bytes + size);
  }
  std::vector<std::string> Ops() const {
    std::vector<std::string> ops;
    for (const FakeCommand& c : commands) ops.push_back(c.op);
    return ops;
  }
};

// Copies instead of casting the pointer, since a field inside a byte array need not be aligned for
// T. T must be trivially copyable, and the caller keeps offset + sizeof(T) within the bytes.
template <class T>
T At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

// A field of view of 90 degrees with aspect 1 makes the half-width equal to the depth, which keeps
// the plane positions in the tests easy to work out.
Frustum CameraFrustum() {
  Frustum f;
  BuildFrustum(CameraProjection(1.5707964f, 1.0f, 0.1f), f);
  return f;
}

TEST(DrawRecording, SphereAgainstTheFrustum) {
  const Frustum f = CameraFrustum();
  // The left plane at depth 10 is x = -10; its normal is (1, 0, -1)/sqrt 2.
  // A sphere centred at x = -10 - r*sqrt 2 on the y = 0 line touches it.
  const float r = 1.0f;
  // About -11.414. Its distance to the left plane is (-11.414 + 10) / sqrt(2) = -1, exactly minus
  // the radius. The checks step slightly to either side so that rounding cannot decide them.
  const float touching = -10.0f - r * std::sqrt(2.0f);
  EXPECT_TRUE(SphereInFrustum({touching + 1e-4f, 0, -10}, r, f));
  EXPECT_FALSE(SphereInFrustum({touching - 0.01f, 0, -10}, r, f));
  EXPECT_TRUE(SphereInFrustum({0, 0, -1e6f}, 0.0f, f));  // no far plane
  EXPECT_FALSE(SphereInFrustum({0, 0, 5}, 1.0f, f));     // behind the near plane
  // Without a frustum nothing is culled: the same sphere was rejected one line earlier.
  EXPECT_TRUE(SphereVisible({0, 0, 5}, 1.0f, nullptr));
  // This plane gives a distance of 1 for every point, so it cannot reject a sphere.
  EXPECT_EQ(f.planes[5], glm::vec4(0, 0, 0, 1));

  // Exactly at -radius from a plane built by hand counts as inside.
  Frustum hand;
  // With the normal along x and no offset, the distance is simply x. The values -2 and 2 are exact
  // in floating point, so the boundary itself can be tested.
  for (int i = 0; i < 5; ++i) hand.planes[static_cast<std::size_t>(i)] = {1, 0, 0, 0};
  EXPECT_TRUE(SphereInFrustum({-2, 0, 0}, 2.0f, hand));
  EXPECT_FALSE(SphereInFrustum({-2.001f, 0, 0}, 2.0f, hand));
}

TEST(DrawRecording, DegenerateMatrixKeepsPlanes) {
  Frustum f;
  BuildFrustum(glm::mat4(0.0f), f);
  // Normalising a plane of length zero would divide by zero and give NaN, which never equals 0.
  // Exact zeros show that the division is left out.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.planes[static_cast<std::size_t>(i)], glm::vec4(0.0f));
}

TEST(DrawRecording, HideAndOccludedMasks) {
  ViewSetup camera;
  camera.frustum = CameraFrustum();
  camera.viewMask = 1;
  // The mirror view shares the camera's frustum, so any difference between the two results comes
  // from the masks.
  ViewSetup mirror = camera;
  mirror.viewMask = 2;
  struct Case {
    std::uint8_t hide, occluded;
    bool inCamera, inMirror;
  };
  // A draw is left out of a view when either mask contains that view's bit. Hide mask 2 removes it
  // from the mirror alone, occluded mask 1 from the camera alone, and hide mask 3 from both.
  const Case cases[] = {
      {0, 0, true, true}, {2, 0, true, false}, {0, 1, false, true}, {1, 0, false, true}, {3, 0, false, false},
  };
  for (const Case& c : cases) {
    GatheredDraw d;
    d.centre = {0, 0, -5};
    d.radius = 1.0f;
    d.hideMask = c.hide;
    d.occludedMask = c.occluded;
    EXPECT_EQ(IsVisibleInView(d, camera), c.inCamera) << int(c.hide) << " " << int(c.occluded);
    EXPECT_EQ(IsVisibleInView(d, mirror), c.inMirror) << int(c.hide) << " " << int(c.occluded);
  }
  // Both masks are empty here, so it is the frustum that rejects the draw.
  GatheredDraw behind;
  behind.centre = {0, 0, 5};
  EXPECT_FALSE(IsVisibleInView(behind, camera));
}

// Every buffer has its own handle, so a recorded bind shows which mesh it belongs to. The tests
// pick submeshes by position: 0 is plain, 1 is double-sided and 2 is skinned.
struct Meshes {
  GpuMesh a, b;
  Meshes() {
    a.vertexBuffer.handle = 11;
    a.indexBuffer.handle = 12;
    b.vertexBuffer.handle = 21;
    b.indexBuffer.handle = 22;
    for (GpuMesh* m : {&a, &b}) {
      SubMesh single;
      single.firstIndex = 30;
      single.indexCount = 6;
      single.baseVertex = 4;
      SubMesh twoSided = single;
      twoSided.doubleSided = 1;
      SubMesh skinned = single;
      skinned.skinned = 1;
      m->submeshes = {single, twoSided, skinned};
    }
  }
};

// The draw points into the mesh, which must outlive it. The palette offset is 17 for all
// submeshes, even unskinned ones, so that a test can see whether the recording ignores it where it
// should.
GatheredDraw DrawOf(const GpuMesh& mesh, std::size_t submesh) {
  GatheredDraw d;
  d.mesh = &mesh;
  d.submesh = &mesh.submeshes[submesh];
  d.world = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
  d.material = 9;
  d.tint = {0.1f, 0.2f, 0.3f, 0.4f};
  d.paletteOffset = 17;
  return d;
}

TEST(DrawRecording, PushBlockFields) {
  Meshes m;
  PushRecorder cmd;
  DrawRecordingState state;
  std::array<std::uint8_t, 32> extra{};
  // Values 1 to 32 are all different and non-zero, so shifted or missing bytes are noticed.
  for (std::size_t i = 0; i < extra.size(); ++i) extra[i] = static_cast<std::uint8_t>(i + 1);
  RecordSceneDraw(cmd, 77, state, DrawOf(m.a, 0), 5, 0xABCD, 0, extra.data(), 2, 0);
  RecordSceneDraw(cmd, 77, state, DrawOf(m.a, 2), 6, 0, 0, nullptr, 2, 0);
  ASSERT_EQ(cmd.pushes.size(), 2u);
  const auto& p = cmd.pushes[0];
  ASSERT_EQ(p.size(), 128u);
  // The block is packed without gaps: the matrix takes 64 bytes, four 32-bit values follow up to
  // byte 80, then the tint up to 96 and the extra bytes up to 128.
  EXPECT_EQ(At<glm::mat4>(p, 0), DrawOf(m.a, 0).world);
  EXPECT_EQ(At<std::uint32_t>(p, 64), 5u);
  EXPECT_EQ(At<std::uint32_t>(p, 68), 9u);
  EXPECT_EQ(At<std::uint32_t>(p, 72), 0xABCDu);
  EXPECT_EQ(At<std::int32_t>(p, 76), -1);  // not skinned
  EXPECT_EQ(At<glm::vec4>(p, 80), glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_TRUE(std::equal(extra.begin(), extra.end(), p.begin() + 96));
  const auto& q = cmd.pushes[1];
  EXPECT_EQ(At<std::int32_t>(q, 76), 17);
  // Without extra data the tail must be zero, not what the preceding draw left there.
  EXPECT_TRUE(std::all_of(q.begin() + 96, q.end(), [](std::uint8_t b) { return b == 0; }));

  // Index 4 because the first draw with a new state records four calls beforehand: front face,
  // cull mode, vertex buffer and index buffer.
  const FakeCommand& push = cmd.commands[4];
  ASSERT_EQ(push.op, "PushConstants");
  EXPECT_EQ(push.args, (std::vector<std::uint64_t>{77, 0x31, 0, 128}));
  const FakeCommand& draw = cmd.commands[5];
  ASSERT_EQ(draw.op, "DrawIndexed");
  // Six indices, one instance, first index 30, base vertex 4, first instance 0, as set up in
  // Meshes.
  EXPECT_EQ(draw.args, (std::vector<std::uint64_t>{6, 1, 30, 4, 0}));
}

TEST(DrawRecording, BindsAndStateChangesOnlyWhenNeeded) {
  Meshes m;
  {
    PushRecorder cmd;
    DrawRecordingState state;
    for (int i = 0; i < 3; ++i) RecordSceneDraw(cmd, 1, state, DrawOf(m.a, 0), 0, 0, 1, nullptr, 2, 0);
    // The state remembers what was set last, so repeated draws of one mesh record only their
    // constants and the draw itself.
    EXPECT_EQ(cmd.Ops(), (std::vector<std::string>{"SetFrontFace", "SetCullMode", "BindVertexBuffers",
                                                   "BindIndexBuffer", "PushConstants", "DrawIndexed",
                                                   "PushConstants", "DrawIndexed", "PushConstants", "DrawIndexed"}));
    EXPECT_EQ(cmd.commands[0].args, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(cmd.commands[3].args, (std::vector<std::uint64_t>{12, 0, 1}));
  }
  {
    PushRecorder cmd;
    DrawRecordingState state;
    RecordSceneDraw(cmd, 1, state, DrawOf(m.a, 0), 0, 0, 1, nullptr, 2, 0);
    RecordSceneDraw(cmd, 1, state, DrawOf(m.b, 0), 0, 0, 1, nullptr, 2, 0);
    RecordSceneDraw(cmd, 1, state, DrawOf(m.a, 0), 0, 0, 1, nullptr, 2, 0);
    std::size_t binds = 0, faces = 0;
    for (const FakeCommand& c : cmd.commands) {
      binds += c.op == "BindVertexBuffers";
      faces += c.op == "SetFrontFace";
    }
    // The state remembers only the latest mesh: going from a to b and back to a binds three times.
    EXPECT_EQ(binds, 3u);
    EXPECT_EQ(faces, 1u);  // the run's first draw sets it
  }
  {
    // Double-sided in a back-face run: none for it, back faces again after.
    PushRecorder cmd;
    DrawRecordingState state;
    RecordSceneDraw(cmd, 1, state, DrawOf(m.a, 0), 0, 0, 0, nullptr, 2, 0);
    RecordSceneDraw(cmd, 1, state, DrawOf(m.a, 1), 0, 0, 0, nullptr, 2, 0);
    RecordSceneDraw(cmd, 1, state, DrawOf(m.a, 0), 0, 0, 0, nullptr, 2, 0);
    std::vector<std::uint64_t> culls;
    for (const FakeCommand& c : cmd.commands)
      if (c.op == "SetCullMode") culls.push_back(c.args[0]);
    // The 2 is the cull mode handed in by the caller. The double-sided draw replaces it with 0,
    // and the next draw must restore it.
    EXPECT_EQ(culls, (std::vector<std::uint64_t>{2, 0, 2}));
    // The shadow pass reads the shadow flag instead, which is not set.
    PushRecorder shadow;
    DrawRecordingState shadowState;
    RecordSceneDraw(shadow, 1, shadowState, DrawOf(m.a, 1), 0, 0, 0, nullptr, 2, 1);
    // Command 1 is the cull mode, after the front face. The submesh is double-sided only for
    // normal passes, so the caller's mode 2 remains.
    EXPECT_EQ(shadow.commands[1].args, (std::vector<std::uint64_t>{2}));
  }
}

// A draw whose world matrix mirrors (negative determinant) turns its
// triangles' screen winding round: its front face is the view's flipped, set
// again only where it differs from the draw before.
TEST(DrawRecording, MirroringWorldFlipsTheFrontFace) {
  Meshes m;
  const glm::mat4 mirroring = glm::scale(glm::mat4(1.0f), glm::vec3(-1, 1, 1));
  // The determinant is (-2) x (-1) x 1 = 2, which is positive. A test that only looked for
  // negative scales would get this matrix wrong; scaling three axes by -1 gives -1 and does
  // mirror.
  const glm::mat4 turned = glm::scale(glm::mat4(1.0f), glm::vec3(-2, -1, 1));  // two flips: not mirrored
  const glm::mat4 inverted = glm::scale(glm::mat4(1.0f), glm::vec3(-1, -1, -1));
  struct Case {
    const char* name;
    std::uint8_t viewFace;
    std::vector<glm::mat4> worlds;
    std::vector<std::uint64_t> faces;  // the SetFrontFace calls in order
  };
  // A mirrored draw in a mirrored view cancels out and gets face 0. Two mirrored draws in a row
  // need a single call, hence 0, 1, 0 for the four draws of the third row.
  const Case cases[] = {
      {"plain view, plain draws", 0, {glm::mat4(1.0f), glm::mat4(1.0f)}, {0}},
      {"plain view, mirrored then plain", 0, {mirroring, glm::mat4(1.0f)}, {1, 0}},
      {"plain view, plain, mirrored, mirrored, plain", 0, {glm::mat4(1.0f), mirroring, inverted, glm::mat4(1.0f)},
       {0, 1, 0}},
      {"plain view, two negative axes", 0, {turned}, {0}},
      {"mirrored view, plain then mirrored", 1, {glm::mat4(1.0f), mirroring}, {1, 0}},
      {"mirrored view, mirrored draws", 1, {mirroring, inverted}, {0}},
  };
  for (const Case& c : cases) {
    PushRecorder cmd;
    DrawRecordingState state;
    for (const glm::mat4& world : c.worlds) {
      GatheredDraw d = DrawOf(m.a, 0);
      // The translation comes from the left and does not affect the sign of the determinant.
      d.world = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)) * world;
      RecordSceneDraw(cmd, 1, state, d, 0, 0, c.viewFace, nullptr, 2, 0);
    }
    std::vector<std::uint64_t> faces;
    std::size_t draws = 0;
    for (const FakeCommand& f : cmd.commands) {
      if (f.op == "SetFrontFace") faces.push_back(f.args[0]);
      draws += f.op == "DrawIndexed";
    }
    EXPECT_EQ(faces, c.faces) << c.name;
    // Makes sure that a missing front-face call means "unchanged" and not that a draw was skipped.
    EXPECT_EQ(draws, c.worlds.size()) << c.name;
  }
  // A shadow pass that culls front faces flips the same way.
  PushRecorder shadow;
  DrawRecordingState state;
  GatheredDraw d = DrawOf(m.a, 0);
  d.world = mirroring;
  RecordSceneDraw(shadow, 1, state, d, 0, 0, 0, nullptr, 1, 1);
  ASSERT_EQ(shadow.Find("SetFrontFace").size(), 1u);
  EXPECT_EQ(shadow.Find("SetFrontFace")[0].args, (std::vector<std::uint64_t>{1}));
}

TEST(DrawRecording, Fullscreen) {
  PushRecorder cmd;
  std::array<std::uint8_t, 128> block{};
  block[5] = 9;
  DrawFullscreen(cmd, 3, 44, block.data());
  // No vertex or index buffer is bound: the three vertices have to come from the vertex shader.
  EXPECT_EQ(cmd.Ops(), (std::vector<std::string>{"BindPipeline", "PushConstants", "Draw"}));
  EXPECT_EQ(cmd.commands[0].args, (std::vector<std::uint64_t>{0, 44}));
  EXPECT_EQ(cmd.commands[2].args, (std::vector<std::uint64_t>{3, 1, 0, 0}));
  EXPECT_EQ(cmd.pushes[0][5], 9);
}

TEST(DrawRecording, FrameConstantsUpload) {
  FakeDevice device;
  gpu::BufferResource frameData, skin;
  gpu::BufferDesc desc;
  desc.upload = true;
  desc.size = kFrameConstantsBytes;
  ASSERT_TRUE(device.CreateBuffer(desc, frameData));
  desc.size = 16384 * 64;
  ASSERT_TRUE(device.CreateBuffer(desc, skin));
  ASSERT_NE(frameData.mapped, nullptr);
  auto* gpuBytes = static_cast<std::uint8_t*>(frameData.mapped);
  // Marks the buffer so that bytes left alone by an upload can be recognised.
  std::memset(gpuBytes, 0xEE, kFrameConstantsBytes);
  std::memset(skin.mapped, 0xEE, 64 * 4);

  std::vector<std::uint8_t> cpu(kFrameConstantsBytes);
  // At the offsets checked for 0xEE below, this pattern has other values, for example 1 at offsets
  // 0 and 21504. A copy that ran too far would therefore be noticed.
  for (std::size_t i = 0; i < cpu.size(); ++i) cpu[i] = static_cast<std::uint8_t>(i * 7 + 1);

  // Zero counts: the fixed blocks and the probes' end record are still
  // copied and the buffer flushed.
  UploadFrameConstants(device, cpu, {}, {}, frameData, skin, true, 0);
  EXPECT_EQ(std::memcmp(gpuBytes + 230400, cpu.data() + 230400, 192), 0);
  // The upload writes this vector into the CPU block before copying. The first component follows
  // the boolean argument, and the second is 1 when the last argument is 0; the second upload
  // reverses both and gets zeros.
  EXPECT_EQ(At<glm::vec4>(cpu, 230576), glm::vec4(1, 1, 0, 0));
  EXPECT_EQ(gpuBytes[0], 0xEE);
  EXPECT_EQ(gpuBytes[21504], 0xEE);
  // With no probes, one record of 240 bytes is still copied, namely the end record.
  EXPECT_EQ(std::memcmp(gpuBytes + 107520, cpu.data() + 107520, 240), 0);
  EXPECT_EQ(gpuBytes[107520 + 240], 0xEE);
  ASSERT_EQ(device.flushes.size(), 1u);
  // The whole buffer is flushed, however few records were copied.
  EXPECT_EQ(device.flushes[0], std::make_pair(std::uint64_t{0}, std::uint64_t{kFrameConstantsBytes}));
  EXPECT_EQ(static_cast<std::uint8_t*>(skin.mapped)[0], 0xEE);  // empty palette: untouched

  // Counted records only, and the end record after the probe records.
  std::vector<glm::mat4> palette(3, glm::mat4(2.0f));
  device.flushes.clear();
  UploadFrameConstants(device, cpu, {2, 1, 3}, palette, frameData, skin, false, 1);
  EXPECT_EQ(At<glm::vec4>(cpu, 230576), glm::vec4(0, 0, 0, 0));
  EXPECT_EQ(std::memcmp(gpuBytes, cpu.data(), 2 * 336), 0);
  EXPECT_EQ(gpuBytes[2 * 336], 0xEE);
  EXPECT_EQ(std::memcmp(gpuBytes + 21504, cpu.data() + 21504, 336), 0);
  EXPECT_EQ(gpuBytes[21504 + 336], 0xEE);
  // Three probes and the end record make four records of 240 bytes.
  EXPECT_EQ(std::memcmp(gpuBytes + 107520, cpu.data() + 107520, 4 * 240), 0);
  EXPECT_EQ(gpuBytes[107520 + 4 * 240], 0xEE);
  EXPECT_EQ(std::memcmp(skin.mapped, palette.data(), 3 * 64), 0);
  EXPECT_EQ(static_cast<std::uint8_t*>(skin.mapped)[3 * 64], 0xEE);
  ASSERT_EQ(device.flushes.size(), 2u);
  // The second flush belongs to the palette and covers just the matrices in use: 3 x 64 = 192
  // bytes.
  EXPECT_EQ(device.flushes[1], std::make_pair(std::uint64_t{0}, std::uint64_t{192}));

  // Counts past the limits copy no further than the regions (512 probe
  // records leave no room for the end record).
  std::memset(gpuBytes, 0xEE, kFrameConstantsBytes);
  // The regions hold 64 and 256 records of 336 bytes and 512 of 240, which together fill the
  // 230400 bytes before the fixed blocks. Unlimited, 1000 records of 336 bytes would already run
  // to 336000.
  UploadFrameConstants(device, cpu, {1000, 1000, 1000}, {}, frameData, skin, false, 1);
  EXPECT_EQ(std::memcmp(gpuBytes, cpu.data(), 230400), 0);
  // Erases the result of the preceding upload; otherwise the comparison would pass without any
  // copy. With 512 probes an end record would begin at 230400, on top of the fixed blocks.
  std::memset(gpuBytes + 107520, 0xEE, 230400 - 107520);
  UploadFrameConstants(device, cpu, {0, 0, 512}, {}, frameData, skin, false, 1);
  EXPECT_EQ(std::memcmp(gpuBytes + 107520, cpu.data() + 107520, 230400 - 107520), 0);
  device.DestroyBuffer(frameData);
  device.DestroyBuffer(skin);
}

}  // namespace
}  // namespace hv
