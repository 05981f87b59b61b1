// The DirectX 12 images as FidelityFX resources: the DXGI format table row
// by row, the state mapping with and without the copy states, and the
// resource record read from fake-runtime resources of each dimension.
#include "upscale/d3d12/ffx_d3d12.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "fsr_d3d12_fixture.h"
#include "support/gpu/fake_device.h"

namespace hv::gpu::d3d12::test {
namespace {

// Checks the mapping in both directions: each listed number gives its row's value, and every other
// number from 0 to 199 gives 0.
TEST(DxgiToFfx, EveryRowAndTheUnlistedOnes) {
  // DXGI number, FidelityFX number, as the format table gives them.
  const std::vector<std::pair<int, std::uint32_t>> rows = {
      {1, 1},   {2, 3},   {3, 2},   {9, 30},  {10, 4},  {15, 31}, {16, 6},  {19, 28}, {20, 28}, {21, 28},
      {40, 28}, {41, 28}, {22, 7},  {47, 7},  {62, 7},  {23, 32}, {24, 17}, {26, 16}, {27, 9},  {28, 10},
      {29, 12}, {31, 11}, {33, 33}, {34, 18}, {36, 19}, {39, 37}, {42, 8},  {44, 8},  {45, 8},  {46, 8},
      {48, 36}, {49, 26}, {50, 27}, {53, 34}, {54, 21}, {55, 23}, {56, 23}, {57, 22}, {58, 24}, {60, 35},
      {61, 25}, {65, 25}, {63, 39}, {67, 29}, {87, 14}, {90, 13}, {91, 15}};
  // Catches a row dropped or added by accident, which the loops below could otherwise report only
  // as a confusing mismatch.
  ASSERT_EQ(rows.size(), 47u);
  std::set<int> listed;
  for (const auto& [dxgi, ffx] : rows) {
    EXPECT_EQ(DxgiToFfxFormat(static_cast<DXGI_FORMAT>(dxgi)), ffx) << dxgi;
    listed.insert(dxgi);
  }
  for (int dxgi = 0; dxgi < 200; ++dxgi) {
    // For example 98, DXGI_FORMAT_BC7_UNORM, is in no row, so it must map to 0.
    if (listed.count(dxgi) == 0) {
      EXPECT_EQ(DxgiToFfxFormat(static_cast<DXGI_FORMAT>(dxgi)), 0u) << dxgi;
    }
  }
}

// The combined states pin the precedence: unordered access (0x8) wins over shader reads and
// copies, shader reads win over copies, and copy source (0x800) wins over copy destination
// (0x400). So 0x40 | 0x800 gives 4, and 0x800 | 0x400 gives 16. Both shader-read bits together,
// 0xC0, give 12, which is 4 | 8.
TEST(FfxStateOf, InTheTablesOrder) {
  struct Row {
    std::uint32_t state;
    std::uint32_t upscaler;
    // Differs from the upscaler column only where a copy state decides the result: 16 and 32
    // become 1, the value that unmapped states such as 0x4 also get.
    std::uint32_t denoiser;  // copy states not mapped
  };
  for (const Row& r : {Row{0x8 | 0xC0, 2, 2}, Row{0x8 | 0x800, 2, 2}, Row{0xC0, 12, 12}, Row{0x40, 4, 4},
                       Row{0x80, 8, 8}, Row{0x40 | 0x800, 4, 4}, Row{0x800, 16, 1}, Row{0x400, 32, 1},
                       Row{0x800 | 0x400, 16, 1}, Row{0x0, 1, 1}, Row{0x4, 1, 1}, Row{0x10, 1, 1}, Row{0x1, 1, 1}}) {
    const auto state = static_cast<D3D12_RESOURCE_STATES>(r.state);
    EXPECT_EQ(FfxStateOf(state), r.upscaler) << std::hex << r.state;
    EXPECT_EQ(FfxStateOf(state, false), r.denoiser) << std::hex << r.state;
  }
}

class FsrResourceTest : public FsrD3d12Fixture {
 protected:
  void SetUp() override {
    // The base step clears the environment switches and placed runtime files, so it comes before
    // the device is made.
    FsrD3d12Fixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kAmd));
  }
  // An image record over a fresh fake resource of this description.
  UpscaleImage Wrap(const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES state) {
    // The returned image points into records, so it is valid only as long as the fixture. Its
    // width and height are left unset here, so the sizes the tests expect have to come from the
    // resource's own description.
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    records.emplace_back();
    Image& record = records.back();
    EXPECT_EQ(device->NativeDevice()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                              D3D12_RESOURCE_STATE_COMMON, nullptr,
                                                              IID_PPV_ARGS(record.resource.GetAddressOf())),
              S_OK);
    // Set by hand and different from the COMMON state the resource was created in, which lets a
    // test tell that the reported state comes from the record.
    record.state = state;
    UpscaleImage u;
    u.d3d12Image = &record;
    return u;
  }
  // A deque keeps earlier elements in place as it grows, so images already handed out stay valid.
  // As a member of the derived class it is destroyed before the base's device, releasing the
  // resources first.
  std::deque<Image> records;
};

// Gives textures 64 by 32 texels with three mips, and buffers 4096 bytes in the one shape Direct3D
// 12 accepts for them: height 1, one mip, row-major layout.
D3D12_RESOURCE_DESC Desc(D3D12_RESOURCE_DIMENSION dimension, DXGI_FORMAT format, UINT16 depth,
                         D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE) {
  D3D12_RESOURCE_DESC d{};
  d.Dimension = dimension;
  d.Width = dimension == D3D12_RESOURCE_DIMENSION_BUFFER ? 4096 : 64;
  d.Height = dimension == D3D12_RESOURCE_DIMENSION_TEXTURE1D || dimension == D3D12_RESOURCE_DIMENSION_BUFFER ? 1 : 32;
  // One field holds the depth of a 3D texture and the slice count of the others, so the value 6
  // means different things in the 3D and 2D cases.
  d.DepthOrArraySize = depth;
  d.MipLevels = dimension == D3D12_RESOURCE_DIMENSION_BUFFER ? 1 : 3;
  d.Format = format;
  d.SampleDesc.Count = 1;
  d.Layout = dimension == D3D12_RESOURCE_DIMENSION_BUFFER ? D3D12_TEXTURE_LAYOUT_ROW_MAJOR : D3D12_TEXTURE_LAYOUT_UNKNOWN;
  d.Flags = flags;
  return d;
}

TEST_F(FsrResourceTest, TypesUsagesAndStatesFromTheResource) {
  constexpr auto kUav = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
  constexpr auto kDepth = D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
  struct Case {
    const char* name;
    D3D12_RESOURCE_DESC desc;
    // Usage bits the caller adds. They are merged as bits, not summed: the output case has
    // unordered access from its flag (2) and passes 2 again, yet expects 2.
    std::uint32_t extra;
    // Six slices turn a 2D texture into type 3, a cube map, while two slices leave it type 2.
    std::uint32_t type;
    // Depth formats go through the same table: D16_UNORM is DXGI number 55 and gives 23, and
    // D24_UNORM_S8_UINT is 45 and gives 8.
    std::uint32_t format;
    // Unordered access gives 2 and depth gives 4; a format with stencil adds 32, hence 36 for
    // D24S8. A buffer expects 2 even without the unordered access flag.
    std::uint32_t usage;
    // A buffer reports its byte size as width, and 0 for depth and mips although its description
    // holds 1 for both.
    std::uint32_t width, height, depth, mips;
  };
  for (const Case& c : std::vector<Case>{
           {"a buffer", Desc(D3D12_RESOURCE_DIMENSION_BUFFER, DXGI_FORMAT_UNKNOWN, 1), 0, 0, 0, 2, 4096, 1, 0, 0},
           {"1D", Desc(D3D12_RESOURCE_DIMENSION_TEXTURE1D, DXGI_FORMAT_R8_UNORM, 1), 0, 1, 25, 0, 64, 1, 1, 3},
           {"3D", Desc(D3D12_RESOURCE_DIMENSION_TEXTURE3D, DXGI_FORMAT_R16G16B16A16_FLOAT, 6), 0, 4, 4, 0, 64, 32, 6,
            3},
           {"2D with six slices", Desc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 6), 0, 3, 10, 0,
            64, 32, 6, 3},
           {"2D", Desc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 2), 0, 2, 10, 0, 64, 32, 2, 3},
           {"2D with unordered access", Desc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_R16_FLOAT, 1, kUav), 0, 2,
            21, 2, 64, 32, 1, 3},
           {"D32_FLOAT", Desc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_D32_FLOAT, 1, kDepth), 0, 2, 28, 4, 64,
            32, 1, 3},
           {"D16_UNORM", Desc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_D16_UNORM, 1, kDepth), 0, 2, 23, 4, 64,
            32, 1, 3},
           {"D24S8", Desc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_D24_UNORM_S8_UINT, 1, kDepth), 0, 2, 8, 36,
            64, 32, 1, 3},
           {"D32S8X24", Desc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 1, kDepth), 0, 2,
            28, 36, 64, 32, 1, 3},
           {"depth's extra usage", Desc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_R32_FLOAT, 1), 4, 2, 28, 4, 64,
            32, 1, 3},
           {"output's extra usage", Desc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 1, kUav), 2,
            2, 10, 2, 64, 32, 1, 3},
           {"an unlisted format", Desc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_BC7_UNORM, 1), 0, 2, 0, 0, 64,
            32, 1, 3},
       }) {
    SCOPED_TRACE(c.name);
    const UpscaleImage image = Wrap(c.desc, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    const FfxResource r = FsrResourceD3D12(image, c.extra);
    // Wrap has just appended this case's record, so the last one is the resource under test.
    EXPECT_EQ(r.resource, records.back().resource.Get());
    EXPECT_EQ(r.description.type, c.type);
    EXPECT_EQ(r.description.format, c.format);
    EXPECT_EQ(r.description.usage, c.usage);
    EXPECT_EQ(r.description.width, c.width);
    EXPECT_EQ(r.description.height, c.height);
    EXPECT_EQ(r.description.depth, c.depth);
    EXPECT_EQ(r.description.mipCount, c.mips);
    EXPECT_EQ(r.description.flags, 0u);
    // PIXEL_SHADER_RESOURCE is 0x80, which the state mapping turns into 8.
    EXPECT_EQ(r.state, 8u);
  }
}

// Covers both forms of absence: no record at all, and a record holding a null resource. A nonzero
// extra usage is passed each time, to show that it does not leak into the empty result.
TEST_F(FsrResourceTest, NoImageOrNoResourceIsAllZero) {
  const FfxResource none = FsrResourceD3D12(UpscaleImage{}, 2);
  EXPECT_EQ(none.resource, nullptr);
  EXPECT_EQ(none.description.usage, 0u);
  EXPECT_EQ(none.state, 0u);
  Image empty;  // a record whose resource is gone
  UpscaleImage u;
  u.d3d12Image = &empty;
  const FfxResource gone = FsrResourceD3D12(u, 4);
  EXPECT_EQ(gone.resource, nullptr);
  EXPECT_EQ(gone.description.usage, 0u);
}

TEST_F(FsrResourceTest, TheNativeDeviceOnlyOfADirectX12Device) {
  EXPECT_EQ(NativeDeviceOfAny(*device), device->NativeDevice());
  // A device of another kind must yield null, not a pointer reinterpreted as a DirectX 12 device.
  hv::test::FakeDevice other;
  EXPECT_EQ(NativeDeviceOfAny(other), nullptr);
}

}  // namespace
}  // namespace hv::gpu::d3d12::test
