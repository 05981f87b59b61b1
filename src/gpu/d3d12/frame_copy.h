// The copy of a frame image into a swapchain back buffer, shared by every
// presenter. The frame image is usually the back buffer's size, but not
// always: when the window-sized letterbox target cannot be made, the frame
// presents the smaller (or larger) capture image instead. CopyResource needs
// equal sizes and formats, so unequal sizes copy the overlapping box from
// the top-left corner with CopyTextureRegion. Formats that cannot be copied
// into each other copy nothing; that is logged once per `logged` flag.
//
// CopyFrameToBackBuffer needs both resources in their copy states already;
// RecordPresentCopy also records the transitions there and back, as every
// presenter needs them.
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

// The whole copy of a presenter's frame: `backBuffer` goes from
// `backBufferState` and `frame` from the common state (the state the device
// hands its images over in) into their copy states, the frame is copied as
// CopyFrameToBackBuffer does, and both go back. Direct3D itself would promote
// a common-state image to a copy source, but runtimes layered on Vulkan do
// not, so the frame's transitions are explicit too.
FrameCopy RecordPresentCopy(ID3D12GraphicsCommandList* list, ID3D12Resource* backBuffer,
                            D3D12_RESOURCE_STATES backBufferState, ID3D12Resource* frame, std::string_view prefix,
                            bool& logged);

}  // namespace hv::d3d12
