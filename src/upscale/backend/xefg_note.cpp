/*
 * Sorts an English reason into a settings note key, first by how it begins, then by phrases inside
 * it.
 */
#include "upscale/backend/xefg_note.h"

namespace hv {

std::string_view XefgNoteKey(std::string_view reason) {
  struct Prefix {
    std::string_view begins;
    std::string_view key;
  };
  static constexpr Prefix kPrefixes[] = {
      {"needs Windows 10", "pc_note_xefg_windows"},
      {"needs a DirectX 12 GPU", "pc_note_xefg_gpu"},
      {"the graphics driver cannot share", "pc_note_xefg_interop"},
      {"DLSS Frame Generation is loaded", "pc_note_xefg_restart"},
      {"could not start", "pc_note_xefg_failed"},
  };
  for (const Prefix& p : kPrefixes)
    if (reason.starts_with(p.begins)) return p.key;
  // The first two phrases may follow other text, so they are searched for anywhere: "a.dll is
  // missing next to b.exe" matches.
  if (reason.find(" is missing next to ") != std::string_view::npos ||
      reason.find("not built into") != std::string_view::npos || reason.starts_with("Windows only"))
    return "pc_note_frame_generation_missing";
  return {};
}

}  // namespace hv
