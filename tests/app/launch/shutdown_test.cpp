// The graphics shutdown's order, checked with a recording fake for each shape
// of a run's end.
#include "app/launch/shutdown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hv {
namespace {

class RecordingSteps : public ShutdownSteps {
 public:
  // threadsEnd is the one flag that starts out true, so a plain recorder describes a run whose
  // device threads finish normally.
  bool vr = false, d3d12Marker = false, streamlineMarker = false, window = false, threadsEnd = true,
       update = false;
  std::vector<std::string> calls;

  void WaitDeviceIdle() override { calls.push_back("wait idle"); }
  bool HasVr() const override { return vr; }
  void EndVr() override { calls.push_back("end vr"); }
  void ReleaseModelCache() override { calls.push_back("model cache"); }
  void ReleaseSceneRenderer() override { calls.push_back("scene renderer"); }
  void ReleaseTextureManager() override { calls.push_back("texture manager"); }
  void ReleaseRenderer() override { calls.push_back("renderer"); }
  bool D3d12MarkerPending() const override { return d3d12Marker; }
  void RemoveD3d12Marker() override { calls.push_back("d3d12 marker"); }
  bool HasStreamlineMarker() const override { return streamlineMarker; }
  void RemoveStreamlineMarker() override { calls.push_back("streamline marker"); }
  void StopRichPresence() override { calls.push_back("rich presence"); }
  bool HasWindow() const override { return window; }
  void DestroyWindow() override { calls.push_back("window"); }
  bool JoinDeviceThreads() override {
    // Recorded before the answer is given, so the attempt to join shows in the list even when the
    // threads do not end.
    calls.push_back("device threads");
    return threadsEnd;
  }
  void QuitSdl() override { calls.push_back("sdl quit"); }
  bool UpdateAtExit() const override { return update; }
  void StartUpdater() override { calls.push_back("updater"); }
  void LogExit(int code, std::string_view reason) override {
    // Code and reason share one entry, for example "exit 0 normal end", so a single comparison
    // checks both along with their place at the end.
    calls.push_back("exit " + std::to_string(code) + " " + std::string(reason));
  }
};

using Calls = std::vector<std::string>;

TEST(GraphicsShutdown, GameEndReleasesEverythingInOrder) {
  RecordingSteps s;
  // threadsEnd is true already, so every question is now answered with yes and the longest
  // possible list results.
  s.vr = s.d3d12Marker = s.streamlineMarker = s.window = s.update = true;
  // No reason is passed here, and the exit line must still read "normal end".
  RunGraphicsShutdown(s, {.sceneUp = true, .exitCode = 0});
  // The wait comes first because objects the GPU is still using must not be released. The renderer
  // goes after the caches, scene and textures that depend on its device, and the window outlives
  // the renderer that draws into it.
  EXPECT_EQ(s.calls, (Calls{"wait idle", "end vr", "model cache", "scene renderer", "texture manager", "renderer",
                            "d3d12 marker", "streamline marker", "rich presence", "window", "device threads",
                            "sdl quit", "updater", "exit 0 normal end"}));
}

TEST(GraphicsShutdown, ShapesOfTheEnd) {
  struct Case {
    const char* what;
    bool sceneUp, vr, d3d12Marker, streamlineMarker, window, threadsEnd, update;
    int code;
    const char* reason;
    Calls calls;
  };
  // With sceneUp false the wait, the VR end and the model cache are left out, even in the second
  // row, where vr is true. The scene renderer and texture manager are still released there. When
  // the threads hang, only "sdl quit" drops out: in the last row the updater still starts and code
  // 3 reaches the exit line.
  const std::vector<Case> cases = {
      {"windowed game without extras", true, false, false, false, true, true, false, 0, "normal end",
       {"wait idle", "model cache", "scene renderer", "texture manager", "renderer", "rich presence", "window",
        "device threads", "sdl quit", "exit 0 normal end"}},
      {"renderer failed: only the scene renderer and the texture manager (each may hold objects of the device) "
       "before it",
       false, true, true, false, true, true, false, 1, "the graphics device could not be set up",
       {"scene renderer", "texture manager", "renderer", "d3d12 marker", "rich presence", "window", "device threads",
        "sdl quit", "exit 1 the graphics device could not be set up"}},
      {"the scene renderer failed part way: its objects go before the device", false, false, false, false, true,
       true, false, 1, "the texture manager or the scene renderer could not be set up",
       {"scene renderer", "texture manager", "renderer", "rich presence", "window", "device threads", "sdl quit",
        "exit 1 the texture manager or the scene renderer could not be set up"}},
      {"headless: no window to destroy", true, false, false, false, false, true, false, 0, "normal end",
       {"wait idle", "model cache", "scene renderer", "texture manager", "renderer", "rich presence",
        "device threads", "sdl quit", "exit 0 normal end"}},
      {"a start thread hangs: SDL stays", true, false, false, false, true, false, false, 0, "normal end",
       {"wait idle", "model cache", "scene renderer", "texture manager", "renderer", "rich presence", "window",
        "device threads", "exit 0 normal end"}},
      {"update chosen after a hang: updater still starts before the exit line", true, false, false, true, true,
       false, true, 3, "normal end",
       {"wait idle", "model cache", "scene renderer", "texture manager", "renderer", "streamline marker",
        "rich presence", "window", "device threads", "updater", "exit 3 normal end"}},
  };
  for (const auto& c : cases) {
    // A new recorder for each row, so calls starts empty and no flag is left over from the row
    // before.
    RecordingSteps s;
    s.vr = c.vr;
    s.d3d12Marker = c.d3d12Marker;
    s.streamlineMarker = c.streamlineMarker;
    s.window = c.window;
    s.threadsEnd = c.threadsEnd;
    s.update = c.update;
    RunGraphicsShutdown(s, {.sceneUp = c.sceneUp, .exitCode = c.code, .reason = c.reason});
    EXPECT_EQ(s.calls, c.calls) << c.what;
  }
}

}  // namespace
}  // namespace hv
