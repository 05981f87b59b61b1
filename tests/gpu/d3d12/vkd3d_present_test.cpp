// A DirectX 12 frame from BeginFrame to a presented back buffer, on vkd3d
// over lavapipe: the device's embedded DXGI presenter copies the frame image
// into the stand-in swapchain's current back buffer (a vkd3d texture), which
// is read back here, with the validation layer clean.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <wrl/client.h>

#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/dxgi_presenter.h"
#include "support/d3d12/vkd3d_device.h"
#include "vkd3d_fixture.h"

namespace hv::d3d12 {
namespace {

using Microsoft::WRL::ComPtr;

constexpr std::uint32_t kRgba8 = 37;  // VK_FORMAT_R8G8B8A8_UNORM
// The side of the back buffers in pixels. At four bytes a pixel a row is 256 bytes, which is
// already a multiple of the 256-byte pitch alignment of D3D12, so these back buffers have no row
// padding.
constexpr std::uint32_t kSize = 64;
// The value of VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, the layout in which the frame image is handed
// to EndFrame.
constexpr std::uint32_t kTransferSrcLayout = 6;

// Adds the two halves of a present test to the device fixture: one puts a frame of known colour on
// screen, the other reads a back buffer with commands of its own, independent of the device's
// image reading.
class Vkd3dPresentTest : public Vkd3dDeviceTest {
 protected:
  // The texture's first subresource in tight rows of four bytes a pixel,
  // copied out on the context's queue. The texture is in the present state
  // and is left in it.
  std::vector<std::uint8_t> ReadTexture(ID3D12Resource* texture) {
    // The copy goes to the queue of the device's own context. Queues run their lists in order, so
    // it comes after the work of the frame presented before it.
    Context& context = device->Environment();
    ID3D12Device* d3d = context.Device();
    const D3D12_RESOURCE_DESC desc = texture->GetDesc();
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    UINT rows = 0;
    UINT64 rowBytes = 0;
    UINT64 total = 0;
    // Gives the buffer layout the copy needs: rowBytes is the used part of a row,
    // Footprint.RowPitch the aligned distance between rows and total the size of the buffer. A 64
    // x 64 back buffer gives 64 rows of 256 bytes, 16,384 in all.
    d3d->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, &rows, &rowBytes, &total);

    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_READBACK;
    D3D12_RESOURCE_DESC bufferDesc{};
    bufferDesc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    bufferDesc.Width = total;
    bufferDesc.Height = 1;
    bufferDesc.DepthOrArraySize = 1;
    bufferDesc.MipLevels = 1;
    bufferDesc.SampleDesc = {1, 0};
    bufferDesc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    ComPtr<ID3D12Resource> buffer;
    ComPtr<ID3D12CommandAllocator> allocator;
    ComPtr<ID3D12GraphicsCommandList> list;
    // A buffer in a readback heap has to be made in COPY_DEST and stays there, so it needs no
    // barrier later. The checks stop at the first failure, so the list is never made from a
    // missing allocator.
    if (FAILED(d3d->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &bufferDesc, D3D12_RESOURCE_STATE_COPY_DEST,
                                            nullptr, __uuidof(ID3D12Resource),
                                            reinterpret_cast<void**>(buffer.GetAddressOf()))) ||
        FAILED(d3d->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
                                           reinterpret_cast<void**>(allocator.GetAddressOf()))) ||
        FAILED(d3d->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.Get(), nullptr,
                                      __uuidof(ID3D12GraphicsCommandList),
                                      reinterpret_cast<void**>(list.GetAddressOf())))) {
      ADD_FAILURE() << "the read-back objects could not be made";
      // The failure paths return an empty vector, which the callers' size assertion catches before
      // a pixel is read.
      return {};
    }
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = texture;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = D3D12_RESOURCE_STATE_PRESENT;
    barrier.Transition.StateAfter = D3D12_RESOURCE_STATE_COPY_SOURCE;
    list->ResourceBarrier(1, &barrier);
    D3D12_TEXTURE_COPY_LOCATION to{};
    to.pResource = buffer.Get();
    to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    to.PlacedFootprint = footprint;
    D3D12_TEXTURE_COPY_LOCATION from{};
    from.pResource = texture;
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    from.SubresourceIndex = 0;
    list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    // Swapping the two states turns the same barrier round, so the texture goes from COPY_SOURCE
    // back to PRESENT, where the next caller of this method expects it.
    std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
    list->ResourceBarrier(1, &barrier);
    list->Close();
    ID3D12CommandList* lists[] = {list.Get()};
    context.Queue()->ExecuteCommandLists(1, lists);
    // The buffer may be mapped for reading only once the copy has finished.
    if (!context.WaitIdle(5000)) {
      ADD_FAILURE() << "the read-back copy never finished";
      return {};
    }

    std::vector<std::uint8_t> out(static_cast<std::size_t>(rowBytes) * rows);
    void* mapped = nullptr;
    // Tells the runtime which bytes the CPU is going to read, so that they are visible through the
    // mapping.
    const D3D12_RANGE read{0, static_cast<SIZE_T>(total)};
    if (FAILED(buffer->Map(0, &read, &mapped)) || mapped == nullptr) {
      ADD_FAILURE() << "the read-back buffer could not be mapped";
      return {};
    }
    const auto* base = static_cast<const std::uint8_t*>(mapped) + footprint.Offset;
    for (UINT row = 0; row < rows; ++row) {
      // Source rows step by the pitch and target rows by rowBytes, which drops any padding between
      // rows.
      std::memcpy(out.data() + row * rowBytes, base + std::size_t{row} * footprint.Footprint.RowPitch,
                  static_cast<std::size_t>(rowBytes));
    }
    // An empty range says that the CPU wrote nothing to the buffer.
    const D3D12_RANGE written{0, 0};
    buffer->Unmap(0, &written);
    return out;
  }

  // Makes a width x height frame image, clears it to (1, 0.2, 0, 1) and
  // presents it; the caller destroys `target`.
  void PresentClearedFrame(std::uint32_t width, std::uint32_t height, gpu::RenderTarget& target) {
    gpu::ImageDesc desc;
    desc.format = kRgba8;
    desc.width = width;
    desc.height = height;
    // The image is cleared and then used as the source of the presenter's copy.
    desc.usage = gpu::kUsageColorAttachment | gpu::kUsageTransferSrc;
    desc.name = "hv test frame";
    // A failed assertion leaves only this method, which is why the tests call it inside
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(device->CreateImage(desc, target));
    // The frame slot has to be the one given to EndFrame below, 0 in both calls.
    gpu::CommandList* list = device->BeginFrame(0);
    ASSERT_NE(list, nullptr);
    gpu::ClearColorValue colour{};
    colour.float32[0] = 1.0f;
    colour.float32[1] = 0.2f;
    colour.float32[2] = 0.0f;
    colour.float32[3] = 1.0f;
    list->ClearColorImage(target, kTransferSrcLayout, colour, 1, 1);
    // The layout named in the clear is also noted in the target, so the record handed to EndFrame
    // agrees with it.
    target.layout = kTransferSrcLayout;
    EXPECT_TRUE(device->EndFrame(0, &target, 0));
  }
};

TEST_F(Vkd3dPresentTest, AClearedFrameLandsInTheBackBufferItWasPresentedTo) {
  std::string error;
  ASSERT_TRUE(device->AttachFrameGenerationSwapchain(reinterpret_cast<void*>(0x1), kSize, kSize, kRgba8, true, error,
                                                     0.0f))
      << error;
  // The cast gives null for a presenter of another type, so the assertion below also checks which
  // one was chosen.
  auto* presenter = dynamic_cast<DxgiPresenter*>(device->CurrentPresenter());
  ASSERT_NE(presenter, nullptr) << "no frame generation: the embedded DXGI presenter";
  ASSERT_TRUE(presenter->HasSwapchain());
  // The Vulkan format 37 appears here as its DXGI counterpart 28, DXGI_FORMAT_R8G8B8A8_UNORM. The
  // three buffers are the 3 in the index arithmetic below.
  EXPECT_TRUE(log.Contains("dxgi: swapchain 64x64, 3 buffers, format 28, v-sync on, tearing off"));

  // Taken before presenting, because the present moves the current index on: from 2 it goes to (2
  // + 1) % 3 = 0, while the frame lies in buffer 2.
  const std::uint32_t index = presenter->CurrentBackBufferIndex();
  gpu::RenderTarget target;
  ASSERT_NO_FATAL_FAILURE(PresentClearedFrame(kSize, kSize, target));

  EXPECT_EQ(presenter->Presents(), 1u);
  EXPECT_EQ(presenter->CurrentBackBufferIndex(), (index + 1) % 3) << "the swapchain moved on to the next buffer";
  ID3D12Resource* backBuffer = presenter->BackBuffer(index);
  ASSERT_NE(backBuffer, nullptr);
  const std::vector<std::uint8_t> bytes = ReadTexture(backBuffer);
  ASSERT_EQ(bytes.size(), std::size_t{kSize} * kSize * 4);
  for (std::size_t pixel = 0; pixel < std::size_t{kSize} * kSize; ++pixel) {
    // The clear colour in 8-bit UNORM: 1.0 is 255, 0.2 x 255 is 51 and 0.0 is 0. The assertion
    // stops at the first wrong pixel instead of reporting up to 4,096 of them.
    ASSERT_THAT(std::vector<std::uint8_t>(bytes.begin() + pixel * 4, bytes.begin() + pixel * 4 + 4),
                testing::ElementsAre(255, 51, 0, 255))
        << "pixel " << pixel;
  }

  // The image's release is deferred until the GPU is done with it; the wait lets that happen
  // before TearDown.
  device->DestroyImage(target);
  device->WaitIdle();
}

// A frame image of another size than the 64 x 64 back buffers (the capture
// image presented when the window-sized target could not be made) lands as
// the box both share, from the top-left corner, with the validation layer
// clean.
struct SizeCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class Vkd3dPresentSizes : public Vkd3dPresentTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(Vkd3dPresentSizes, TheSharedBoxOfTheFrameLandsInTheBackBuffer) {
  const SizeCase& c = GetParam();
  std::string error;
  ASSERT_TRUE(device->AttachFrameGenerationSwapchain(reinterpret_cast<void*>(0x1), kSize, kSize, kRgba8, true, error,
                                                     0.0f))
      << error;
  auto* presenter = dynamic_cast<DxgiPresenter*>(device->CurrentPresenter());
  ASSERT_NE(presenter, nullptr);

  // Read before the present for the same reason as above: afterwards the current index names the
  // next buffer.
  const std::uint32_t index = presenter->CurrentBackBufferIndex();
  gpu::RenderTarget target;
  ASSERT_NO_FATAL_FAILURE(PresentClearedFrame(c.width, c.height, target));
  EXPECT_EQ(presenter->Presents(), 1u);

  ID3D12Resource* backBuffer = presenter->BackBuffer(index);
  ASSERT_NE(backBuffer, nullptr);
  const std::vector<std::uint8_t> bytes = ReadTexture(backBuffer);
  ASSERT_EQ(bytes.size(), std::size_t{kSize} * kSize * 4);
  // The shared box is the smaller extent on each axis: 96 x 80 gives 64 x 64, 80 x 24 gives 64 x
  // 24 and 32 x 16 stays as it is.
  const std::uint32_t right = std::min(c.width, kSize);
  const std::uint32_t bottom = std::min(c.height, kSize);
  // Only the box is compared. What the back buffer holds outside it is left open.
  for (std::uint32_t y = 0; y < bottom; ++y) {
    for (std::uint32_t x = 0; x < right; ++x) {
      // The bytes are those of the back buffer, so rows step by kSize and not by the frame's
      // width: pixel 1,2 starts at (2 x 64 + 1) x 4 = 516.
      const std::size_t at = (std::size_t{y} * kSize + x) * 4;
      ASSERT_THAT(std::vector<std::uint8_t>(bytes.begin() + at, bytes.begin() + at + 4),
                  testing::ElementsAre(255, 51, 0, 255))
          << "pixel " << x << "," << y;
    }
  }

  device->DestroyImage(target);
  device->WaitIdle();
}

// The third case is clipped on one axis and falls short on the other, so handling both axes alike
// would show. The names become part of the test names, so they have to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Vkd3dPresentSizes,
                         ::testing::Values(SizeCase{"smaller", 32, 16}, SizeCase{"larger", 96, 80},
                                           SizeCase{"wider_but_shorter", 80, 24}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hv::d3d12
