// The settings pages' note keys of XeSS Frame Generation's reasons: the
// English reason its availability check gives becomes a localised note
// when the reason is one of the known kinds.
#pragma once

#include <string_view>

namespace hv {

// First match wins: begins "needs Windows 10" "pc_note_xefg_windows";
// "needs a DirectX 12 GPU" "pc_note_xefg_gpu"; "the graphics driver cannot
// share" "pc_note_xefg_interop"; "DLSS Frame Generation is loaded"
// "pc_note_xefg_restart"; "could not start" "pc_note_xefg_failed"; contains
// " is missing next to " or "not built into", or begins "Windows only":
// "pc_note_frame_generation_missing". Anything else ("needs a window", the
// empty reason) has no key: empty.
std::string_view XefgNoteKey(std::string_view reason);

}  // namespace hv
