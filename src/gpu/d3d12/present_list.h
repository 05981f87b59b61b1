// The reset and close of a presenter's present command list, and what a
// failed step of a present makes of it, shared by every presenter. A list
// that did not reset is still closed (recording into it is invalid, and
// running it would repeat its last frame) and one that did not close cannot
// run: either way the present must stop before it executes, signals or
// presents anything. A removal code, or a device that
// says it was removed, makes the failure a lost device (after the DRED
// report); anything else is a failed present.
//
// Threads: the thread that records the present list.
#pragma once

#include <optional>
#include <string_view>

#include "gpu/d3d12/context.h"
#include "gpu/d3d12/swapchain_owner.h"

namespace hv::d3d12 {

// Resets `slot`'s allocator and then its list. Nothing on success; else the
// result the present returns, after the line
// "<prefix>: the present command list did not reset: <hresult>".
std::optional<PresentResult> OpenPresentList(Context& context, PresentSlot& slot, std::string_view prefix);

// Closes `slot`'s list; on failure as OpenPresentList, with "did not close".
std::optional<PresentResult> ClosePresentList(Context& context, PresentSlot& slot, std::string_view prefix);

// What the failure `hr` of a present's step (the list's reset or close, the
// swapchain's Present) makes of the present: a lost device, after the DRED
// report, for a removal code or a device that says it was removed; else a
// failed present.
PresentResult PresentFailure(Context& context, HRESULT hr);

}  // namespace hv::d3d12
