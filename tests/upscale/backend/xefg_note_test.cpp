// XeSS Frame Generation's reasons and the note keys the settings pages show.
#include <gtest/gtest.h>

#include "upscale/backend/xefg_note.h"

namespace hv {
namespace {

// Runs sample reasons through XefgNoteKey and compares the note key of each, with an empty key for
// a reason that has no note. Several reasons share one key: a missing library, a build without the
// feature and a system other than Windows all give the same note.
TEST(XefgNoteKey, EachKindOfReason) {
  struct Case {
    const char* reason;
    const char* key;
  };
  for (const Case c : {
           // Build numbers, format numbers and file names inside a reason vary, so the key may not
           // depend on them. The last two rows show that a shifted start or a capital letter loses
           // the match.
           Case{"needs Windows 10 version 21H1 (build 19043) or newer; this is build 19041", "pc_note_xefg_windows"},
           Case{"needs a DirectX 12 GPU with Shader Model 6.4 (no adapter)", "pc_note_xefg_gpu"},
           Case{"the graphics driver cannot share images between Vulkan and DirectX 12 (format 44: VK_SUCCESS)",
                "pc_note_xefg_interop"},
           Case{"DLSS Frame Generation is loaded for this start; restart to switch to XeSS", "pc_note_xefg_restart"},
           Case{"could not start the presenter", "pc_note_xefg_failed"},
           Case{"libxess_fg.dll is missing next to hv.exe", "pc_note_frame_generation_missing"},
           Case{"sl.dlss_g.dll is missing next to hv", "pc_note_frame_generation_missing"},
           Case{"XeSS Frame Generation is not built into this executable", "pc_note_frame_generation_missing"},
           Case{"Windows only (Intel XeSS Frame Generation)", "pc_note_frame_generation_missing"},
           Case{"needs a window", ""},
           Case{"", ""},
           // Only the beginning counts for the prefixed kinds.
           Case{"it needs Windows 10", ""},
           Case{"Needs Windows 10", ""},
       }) {
    EXPECT_EQ(XefgNoteKey(c.reason), c.key) << c.reason;
  }
}

}  // namespace
}  // namespace hv
