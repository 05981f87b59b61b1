// The copy of a frame image into a swapchain back buffer, shared by every
// presenter. The frame image is usually the back buffer's size, but not
// always: when the window-sized letterbox target cannot be made, the frame
// presents the smaller (or larger) capture image instead. CopyResource needs
// equal sizes and formats, so unequal sizes copy the overlapping box from
// the top-left corner with CopyTextureRegion. Formats that cannot be copied
// into each other copy nothing; that is logged once per `logged` flag.
//
// Both resources must already be in their copy states.
//
// Threads: the thread that records the present list.
#pragma once

#include <string_view>

#include "gpu/d3d12/native.h"

namespace hv::d3d12 {

// How CopyFrameToBackBuffer copied.
enum class FrameCopy { Whole, Region, Skipped };

// Whether a texture of format `a` may be copied into one of format `b`:
// the same format, or two formats of one typeless family.
bool CopyCompatible(DXGI_FORMAT a, DXGI_FORMAT b);

// Records the copy of `frame` into `backBuffer` on `list`: CopyResource when
// width, height, format and subresources match, else CopyTextureRegion of
// the box both share from (0, 0), first subresource to first subresource.
// `prefix` begins the one log line ("dxgi", ...).
FrameCopy CopyFrameToBackBuffer(ID3D12GraphicsCommandList* list, ID3D12Resource* backBuffer, ID3D12Resource* frame,
                                std::string_view prefix, bool& logged);

}  // namespace hv::d3d12
