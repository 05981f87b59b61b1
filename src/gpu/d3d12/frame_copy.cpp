// The copy of a frame image into a back buffer; see frame_copy.h.
#include "gpu/d3d12/frame_copy.h"

#include <algorithm>

#include "core/log.h"

namespace hv::d3d12 {
namespace {

// The typeless format of a format's family; any other format is its own.
DXGI_FORMAT Family(DXGI_FORMAT format) {
  // The result is only compared, never used to create anything. A format outside the four families
  // stands for itself, so R16_FLOAT matches nothing but R16_FLOAT.
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_R8G8B8A8_UINT:
    case DXGI_FORMAT_R8G8B8A8_SNORM:
    case DXGI_FORMAT_R8G8B8A8_SINT:
      return DXGI_FORMAT_R8G8B8A8_TYPELESS;
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
      return DXGI_FORMAT_B8G8R8A8_TYPELESS;
    case DXGI_FORMAT_R10G10B10A2_TYPELESS:
    case DXGI_FORMAT_R10G10B10A2_UNORM:
    case DXGI_FORMAT_R10G10B10A2_UINT:
      return DXGI_FORMAT_R10G10B10A2_TYPELESS;
    case DXGI_FORMAT_R16G16B16A16_TYPELESS:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R16G16B16A16_UNORM:
    case DXGI_FORMAT_R16G16B16A16_UINT:
    case DXGI_FORMAT_R16G16B16A16_SNORM:
    case DXGI_FORMAT_R16G16B16A16_SINT:
      return DXGI_FORMAT_R16G16B16A16_TYPELESS;
    default:
      return format;
  }
}

}  // namespace

// RGBA8 UNORM and its sRGB twin match through their family, while RGBA8 and BGRA8 do not, since a
// copy moves raw bits and would swap red and blue.
bool CopyCompatible(DXGI_FORMAT a, DXGI_FORMAT b) { return a == b || Family(a) == Family(b); }

FrameCopy CopyFrameToBackBuffer(ID3D12GraphicsCommandList* list, ID3D12Resource* backBuffer, ID3D12Resource* frame,
                                std::string_view prefix, bool& logged) {
  const D3D12_RESOURCE_DESC to = backBuffer->GetDesc();
  const D3D12_RESOURCE_DESC from = frame->GetDesc();
  // Checked before anything is recorded, because an invalid copy would make the whole command list
  // fail. `logged` belongs to the caller, so the message does not return with each frame.
  if (!CopyCompatible(to.Format, from.Format)) {
    if (!logged) {
      logged = true;
      LogError("{}: the frame image (format {}) cannot be copied into the back buffer (format {}); nothing is copied",
               prefix, static_cast<int>(from.Format), static_cast<int>(to.Format));
    }
    return FrameCopy::Skipped;
  }
  // CopyResource also needs the same subresources; any other image copies
  // its first one.
  if (to.Width == from.Width && to.Height == from.Height && to.Format == from.Format &&
      to.MipLevels == from.MipLevels && to.DepthOrArraySize == from.DepthOrArraySize) {
    list->CopyResource(backBuffer, frame);
    return FrameCopy::Whole;
  }
  // Also reached by images of equal size whose formats differ within one family, such as UNORM
  // into sRGB; the box then covers the full image.
  D3D12_TEXTURE_COPY_LOCATION dst{};
  dst.pResource = backBuffer;
  dst.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  dst.SubresourceIndex = 0;
  D3D12_TEXTURE_COPY_LOCATION src{};
  src.pResource = frame;
  src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  src.SubresourceIndex = 0;
  D3D12_BOX box{};
  // Width is 64 bits wide in the description and the box takes 32, hence the cast. A 1920x1080
  // frame and a 2560x1440 back buffer give a box of 1920x1080; the copy leaves the pixels outside
  // it as they were.
  box.right = static_cast<UINT>(std::min(to.Width, from.Width));
  box.bottom = std::min(to.Height, from.Height);
  // A box whose back equals its front is empty and would copy nothing, so a 2D image needs a depth
  // of 1.
  box.back = 1;
  list->CopyTextureRegion(&dst, 0, 0, 0, &src, &box);
  return FrameCopy::Region;
}

// `backBufferState` must differ from COPY_DEST, since a transition between equal states is
// invalid.
FrameCopy RecordPresentCopy(ID3D12GraphicsCommandList* list, ID3D12Resource* backBuffer,
                            D3D12_RESOURCE_STATES backBufferState, ID3D12Resource* frame, std::string_view prefix,
                            bool& logged) {
  const D3D12_RESOURCE_BARRIER in[2] = {
      Transition(backBuffer, backBufferState, D3D12_RESOURCE_STATE_COPY_DEST),
      Transition(frame, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_COPY_SOURCE)};
  list->ResourceBarrier(2, in);
  const FrameCopy copy = CopyFrameToBackBuffer(list, backBuffer, frame, prefix, logged);
  // Recorded even when the copy was skipped: the first pair of barriers is already on the list,
  // and both resources must end in the states they came in.
  const D3D12_RESOURCE_BARRIER out[2] = {
      Transition(backBuffer, D3D12_RESOURCE_STATE_COPY_DEST, backBufferState),
      Transition(frame, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COMMON)};
  list->ResourceBarrier(2, out);
  return copy;
}

}  // namespace hv::d3d12
