// A VR session on the tests' runtime for the host's session and frame
// tests: the rig (Debian's loader, the core validation layer), a host whose
// runtime made the Vulkan instance and device on lavapipe, and the session
// started on that context. Going away it shuts the host down before the
// context and checks that neither validation layer reported anything.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "support/common/log_capture.h"
#include "support/vulkan/vulkan_context.h"
#include "support/xr/xr_test_rig.h"
#include "xr/host/xr_host.h"

namespace hv::xr::test_session {

using hv::test::xr::FakeRuntime;
using hv::test::xr::FakeRuntimeScript;

class SessionRig {
 public:
  SessionRig() { hv::test::PinLavapipe(); }
  ~SessionRig() {
    host.Shutdown();
    t.Destroy();
    // Vulkan's layer reports anything the host or the runtime left behind
    // on the device when it goes.
    EXPECT_THAT(t.recorder.Take(), ::testing::IsEmpty());
    EXPECT_THAT(rig.ValidationErrors(), ::testing::IsEmpty()) << rig.ValidationText();
  }
  SessionRig(const SessionRig&) = delete;
  SessionRig& operator=(const SessionRig&) = delete;

  // `script` changes the runtime, then Init, the context through the
  // runtime and the session start. The session start's result.
  bool Start(const std::function<void(FakeRuntimeScript&)>& script = {}, float scale = 1.0f) {
    if (script) script(rig.runtime().script);
    if (!host.Init("Halvane (hv-port)", false)) {
      ADD_FAILURE() << host.ErrorText();
      return false;
    }
    t.context.contextCreator = &host;
    if (!t.Create()) {
      ADD_FAILURE() << "no Vulkan context";
      return false;
    }
    return host.BeginSessionVulkan(t.context, scale);
  }
  // Start, then READY and FOCUSED delivered.
  bool StartFocused(const std::function<void(FakeRuntimeScript&)>& script = {}) {
    if (!Start(script)) return false;
    runtime().QueueState(XR_SESSION_STATE_READY);
    runtime().QueueState(XR_SESSION_STATE_SYNCHRONIZED);
    runtime().QueueState(XR_SESSION_STATE_VISIBLE);
    runtime().QueueState(XR_SESSION_STATE_FOCUSED);
    host.PollEvents();
    return host.IsSessionRunning() && host.IsFocused();
  }
  FakeRuntime& runtime() { return rig.runtime(); }

  hv::test::xr::XrRig rig;
  hv::test::LogCapture log;
  Host host;
  hv::test::TestContext t;
};

}  // namespace hv::xr::test_session
