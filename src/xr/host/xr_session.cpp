// The host's session: its start with spaces, actions, bindings and
// swapchains; the runtime's events and session states; the controllers'
// input and vibration; and the release of every runtime object.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "platform/env.h"
#include "xr/host/xr_host.h"
#include "xr/host/xr_host_impl.h"

namespace hv::xr {
namespace {

// Caps the log lines that TraceBoundSources writes, summed over its calls and not per action,
// because the interaction profile can change many times in one run.
constexpr std::uint32_t kBoundSourceLineLimit = 128;
constexpr std::uint32_t kInputTraceLineLimit = 256;
// Upper bound on the empty frames Shutdown runs while it waits for the session to stop, so a
// runtime that does not send STOPPING cannot hold up the exit.
constexpr int kShutdownRounds = 90;

// One row of kActions: what BeginSession hands to xrCreateAction. OpenXR wants both names to be
// unique within the action set, and the plain name limited to lower-case path characters.
struct ActionInfo {
  const char* name;
  const char* localizedName;
  XrActionType type;
  bool perHand;  // the two hand paths are its subaction paths
};

// The rows must stay in the order of ActionIndex, since BeginSession creates x.actions[i] from row
// i and nothing checks the match. Button b is row kButtonFirst + b: row 2, "interact", is button 0
// and row 8, "settings", is button 6. A new button therefore goes between these rows and into the
// enum at the same place.
constexpr std::array<ActionInfo, kActionCount> kActions{{
    {"move", "Walk", XR_ACTION_TYPE_VECTOR2F_INPUT, false},
    {"turn", "Turn", XR_ACTION_TYPE_VECTOR2F_INPUT, false},
    {"interact", "Interact and confirm", XR_ACTION_TYPE_BOOLEAN_INPUT, false},
    {"back", "Back", XR_ACTION_TYPE_BOOLEAN_INPUT, false},
    {"menu", "Pause menu", XR_ACTION_TYPE_BOOLEAN_INPUT, false},
    {"zoom", "Zoom", XR_ACTION_TYPE_BOOLEAN_INPUT, false},
    {"gouge", "Scratch", XR_ACTION_TYPE_BOOLEAN_INPUT, false},
    {"triangle", "Triangle", XR_ACTION_TYPE_BOOLEAN_INPUT, false},
    {"settings", "PC settings", XR_ACTION_TYPE_BOOLEAN_INPUT, false},
    {"aim", "Hand", XR_ACTION_TYPE_POSE_INPUT, true},
    {"haptic", "Rumble", XR_ACTION_TYPE_VIBRATION_OUTPUT, true},
}};

// One action may appear in several bindings of a profile. For a boolean action the runtime
// combines the sources, so the action is held while at least one of them is pressed.
struct Binding {
  ActionIndex action;
  const char* path;
};

struct Profile {
  const char* path;
  std::vector<Binding> bindings;
};

// Appends the aim pose and the vibration output for both hands. Each of the two actions gets a
// left and a right path, and the subaction path given later on a query or an output picks the
// hand.
void AddHands(std::vector<Binding>& b) {
  b.push_back({kActionAim, "/user/hand/left/input/aim/pose"});
  b.push_back({kActionAim, "/user/hand/right/input/aim/pose"});
  b.push_back({kActionHaptic, "/user/hand/left/output/haptic"});
  b.push_back({kActionHaptic, "/user/hand/right/output/haptic"});
}

// The suggested bindings, in the order they are suggested.
std::vector<Profile> Profiles() {
  // Built afresh on every call and returned by value; the paths are string literals, so the
  // pointers in it outlive the vectors.
  std::vector<Profile> p;
  {
    // This profile has four clicks and no stick, so move, turn, gouge, triangle and settings get
    // no source here and read as inactive.
    Profile simple{"/interaction_profiles/khr/simple_controller",
                   {{kActionZoom, "/user/hand/right/input/select/click"},
                    {kActionInteract, "/user/hand/left/input/select/click"},
                    {kActionMenu, "/user/hand/left/input/menu/click"},
                    {kActionBack, "/user/hand/right/input/menu/click"}}};
    AddHands(simple.bindings);
    p.push_back(std::move(simple));
  }
  {
    // The trigger and squeeze paths end in /value, an analogue input, while zoom is a boolean
    // action: the runtime applies its own threshold for pressed. Four sources share zoom, so
    // either hand can hold it.
    Profile touch{"/interaction_profiles/oculus/touch_controller",
                  {{kActionMove, "/user/hand/left/input/thumbstick"},
                   {kActionTurn, "/user/hand/right/input/thumbstick"},
                   {kActionInteract, "/user/hand/right/input/a/click"},
                   {kActionBack, "/user/hand/right/input/b/click"},
                   {kActionGouge, "/user/hand/left/input/x/click"},
                   {kActionTriangle, "/user/hand/left/input/y/click"},
                   {kActionMenu, "/user/hand/left/input/menu/click"},
                   {kActionZoom, "/user/hand/right/input/trigger/value"},
                   {kActionZoom, "/user/hand/left/input/trigger/value"},
                   {kActionZoom, "/user/hand/right/input/squeeze/value"},
                   {kActionZoom, "/user/hand/left/input/squeeze/value"}}};
    AddHands(touch.bindings);
    p.push_back(std::move(touch));
  }
  {
    // Menu sits on the click of the left thumbstick, the same stick that walks, so both actions
    // can be active at once.
    Profile index{"/interaction_profiles/valve/index_controller",
                  {{kActionMove, "/user/hand/left/input/thumbstick"},
                   {kActionTurn, "/user/hand/right/input/thumbstick"},
                   {kActionInteract, "/user/hand/right/input/a/click"},
                   {kActionBack, "/user/hand/right/input/b/click"},
                   {kActionGouge, "/user/hand/left/input/a/click"},
                   {kActionTriangle, "/user/hand/left/input/b/click"},
                   {kActionMenu, "/user/hand/left/input/thumbstick/click"},
                   {kActionZoom, "/user/hand/right/input/trigger/click"},
                   {kActionZoom, "/user/hand/left/input/trigger/click"}}};
    AddHands(index.bindings);
    p.push_back(std::move(index));
  }
  {
    // The trackpads do two jobs: their position feeds move and turn, and their click feeds gouge
    // on the left and interact on the right. Pressing one therefore usually also gives a
    // direction.
    Profile vive{"/interaction_profiles/htc/vive_controller",
                 {{kActionMove, "/user/hand/left/input/trackpad"},
                  {kActionTurn, "/user/hand/right/input/trackpad"},
                  {kActionInteract, "/user/hand/right/input/trackpad/click"},
                  {kActionBack, "/user/hand/right/input/squeeze/click"},
                  {kActionGouge, "/user/hand/left/input/trackpad/click"},
                  {kActionTriangle, "/user/hand/left/input/squeeze/click"},
                  {kActionMenu, "/user/hand/left/input/menu/click"},
                  {kActionZoom, "/user/hand/right/input/trigger/click"},
                  {kActionZoom, "/user/hand/left/input/trigger/click"},
                  {kActionSettings, "/user/hand/right/input/menu/click"}}};
    AddHands(vive.bindings);
    p.push_back(std::move(vive));
  }
  {
    // Sticks walk and turn while the trackpad clicks act as buttons, so here a press does not
    // disturb the direction. Settings has a source in this profile and the Vive one, on the right
    // menu button.
    Profile wmr{"/interaction_profiles/microsoft/motion_controller",
                {{kActionMove, "/user/hand/left/input/thumbstick"},
                 {kActionTurn, "/user/hand/right/input/thumbstick"},
                 {kActionInteract, "/user/hand/right/input/trackpad/click"},
                 {kActionBack, "/user/hand/right/input/squeeze/click"},
                 {kActionGouge, "/user/hand/left/input/trackpad/click"},
                 {kActionTriangle, "/user/hand/left/input/squeeze/click"},
                 {kActionMenu, "/user/hand/left/input/menu/click"},
                 {kActionZoom, "/user/hand/right/input/trigger/value"},
                 {kActionZoom, "/user/hand/left/input/trigger/value"},
                 {kActionSettings, "/user/hand/right/input/menu/click"}}};
    AddHands(wmr.bindings);
    p.push_back(std::move(wmr));
  }
  return p;
}

// Copies text into a fixed array whose size N is deduced, cutting it to N - 1 characters so that
// the terminator fits. With a field of 4, "menu" becomes "men" and a zero. The cut counts bytes,
// so a long UTF-8 text could be split inside a character.
template <std::size_t N>
void CopyCut(char (&field)[N], const char* text) {
  const std::size_t length = std::min(std::strlen(text), N - 1);
  std::memcpy(field, text, length);
  field[length] = '\0';
}

// No rotation and no offset. The quaternion is x, y, z, w, so the 1 has to stand last; four zeros
// would not be a valid orientation.
constexpr XrPosef kIdentityPose{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};

}  // namespace

// Fills the binding from the context and leaves the rest to BeginSession. The context is kept by
// pointer and must outlive the session, because Shutdown waits on its device.
bool Host::BeginSessionVulkan(vk::Context& context, float resolutionScale) {
  impl_->vulkan = &context;
  // A local is enough: BeginSession chains it into the create info, and xrCreateSession reads it
  // during the call.
  XrGraphicsBindingVulkan2KHR binding{XR_TYPE_GRAPHICS_BINDING_VULKAN2_KHR};
  binding.instance = context.instance;
  binding.physicalDevice = context.physicalDevice;
  binding.device = context.device;
  binding.queueFamilyIndex = context.graphicsFamily;
  // The session shares queue 0 of the graphics family. OpenXR lets the runtime use that queue
  // inside its frame and swapchain calls, so no other thread may submit to it during them.
  binding.queueIndex = 0;
  return BeginSession(&binding, resolutionScale);
}

// The DirectX 12 counterpart. Clearing the Vulkan pointer first marks which API is in use, and it
// keeps Shutdown from waiting on a Vulkan device.
bool Host::BeginSessionD3D12(void* device, void* commandQueue, float resolutionScale) {
  impl_->vulkan = nullptr;
  D3D12GraphicsBinding binding{XR_TYPE_GRAPHICS_BINDING_D3D12_KHR, nullptr, device, commandQueue};
  return BeginSession(&binding, resolutionScale);
}

// Runs the start in fixed steps, each using handles from earlier ones. A false return leaves what
// was already made in place for Shutdown to release; a handle whose creation failed is set back to
// null so that Shutdown skips it. Steps that pass nullptr instead of error_ are optional, and the
// start goes on without them.
bool Host::BeginSession(const void* graphicsBinding, float resolutionScale) {
  Impl& x = *impl_;
  EntryPoints& f = x.entries;
  if (!HasSystem()) {
    error_ = "the VR runtime has no instance";
    return false;
  }

  // 1. The session.
  XrSessionCreateInfo create{XR_TYPE_SESSION_CREATE_INFO};
  create.next = graphicsBinding;
  create.systemId = x.systemId;
  // Received in a local first, so x.session holds a handle only after the call has succeeded.
  XrSession session = XR_NULL_HANDLE;
  if (!CheckResult(f.xrCreateSession(x.instance, &create, &session), "xrCreateSession", &error_)) {
    x.session = XR_NULL_HANDLE;
    return false;
  }
  x.session = session;

  // 2. LOCAL and VIEW.
  XrReferenceSpaceCreateInfo space{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
  space.poseInReferenceSpace = kIdentityPose;
  space.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
  // LOCAL is the base space in which SyncInput locates the hands, so the start fails without it.
  if (!CheckResult(f.xrCreateReferenceSpace(x.session, &space, &x.local), "xrCreateReferenceSpace LOCAL", &error_)) {
    x.local = XR_NULL_HANDLE;
    return false;
  }
  space.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_VIEW;
  if (!CheckResult(f.xrCreateReferenceSpace(x.session, &space, &x.view), "xrCreateReferenceSpace VIEW", &error_)) {
    x.view = XR_NULL_HANDLE;
    return false;
  }

  // 3. STAGE when the runtime has it.
  std::vector<XrReferenceSpaceType> types;
  std::uint32_t typeCount = 0;
  // The usual two calls: the first asks for the count, the second fills the array.
  if (XR_SUCCEEDED(f.xrEnumerateReferenceSpaces(x.session, 0, &typeCount, nullptr)) && typeCount > 0) {
    types.resize(typeCount);
    // A failed second call sets the count to 0, which empties the list and is then treated as no
    // STAGE. If 4 types were announced and 3 written, the list shrinks to 3, so the search does
    // not meet unwritten entries.
    if (XR_FAILED(f.xrEnumerateReferenceSpaces(x.session, typeCount, &typeCount, types.data()))) typeCount = 0;
    types.resize(std::min<std::size_t>(typeCount, types.size()));
  }
  if (std::find(types.begin(), types.end(), XR_REFERENCE_SPACE_TYPE_STAGE) != types.end()) {
    space.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_STAGE;
    // A failure here is not fatal: stage stays null, just as when the runtime does not list the
    // space.
    if (!CheckResult(f.xrCreateReferenceSpace(x.session, &space, &x.stage), "xrCreateReferenceSpace STAGE",
                     nullptr)) {
      x.stage = XR_NULL_HANDLE;
    }
  }
  LogInfo("vr: {}", x.stage != XR_NULL_HANDLE ? "STAGE space for the floor"
                                              : "no STAGE space: the world stays at real size");

  // 4. The action set.
  XrActionSetCreateInfo setInfo{XR_TYPE_ACTION_SET_CREATE_INFO};
  CopyCut(setInfo.actionSetName, "gameplay");
  CopyCut(setInfo.localizedActionSetName, "Gameplay");
  setInfo.priority = 0;
  if (!CheckResult(f.xrCreateActionSet(x.instance, &setInfo, &x.actionSet), "xrCreateActionSet", &error_)) {
    x.actionSet = XR_NULL_HANDLE;
    return false;
  }

  // 5. The hand paths.
  const char* handNames[2] = {"/user/hand/left", "/user/hand/right"};
  for (int h = 0; h < 2; ++h) {
    if (!CheckResult(f.xrStringToPath(x.instance, handNames[h], &x.handPaths[h]), handNames[h], nullptr)) {
      x.handPaths[h] = XR_NULL_PATH;
    }
  }

  // 6. The actions.
  for (int i = 0; i < kActionCount; ++i) {
    const ActionInfo& a = kActions[i];
    XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
    CopyCut(info.actionName, a.name);
    CopyCut(info.localizedActionName, a.localizedName);
    info.actionType = a.type;
    // A hand can later be named for an action only if its path was declared here; otherwise the
    // runtime refuses the hand spaces, the pose queries and the vibration for it.
    if (a.perHand) {
      info.countSubactionPaths = 2;
      info.subactionPaths = x.handPaths.data();
    }
    // One refused action ends the whole start, unlike a refused binding below.
    if (!CheckResult(f.xrCreateAction(x.actionSet, &info, &x.actions[i]), a.name, &error_)) {
      x.actions[i] = XR_NULL_HANDLE;
      return false;
    }
  }

  // 7. The suggested bindings; a profile the runtime refuses is skipped.
  for (const Profile& profile : Profiles()) {
    std::vector<XrActionSuggestedBinding> suggested;
    suggested.reserve(profile.bindings.size());
    for (const Binding& b : profile.bindings) {
      XrPath path = XR_NULL_PATH;
      // A path that cannot be converted costs only this binding; the rest of the profile is still
      // suggested.
      if (!CheckResult(f.xrStringToPath(x.instance, b.path, &path), b.path, nullptr)) continue;
      suggested.push_back({x.actions[b.action], path});
    }
    XrPath profilePath = XR_NULL_PATH;
    if (!CheckResult(f.xrStringToPath(x.instance, profile.path, &profilePath), profile.path, nullptr)) continue;
    XrInteractionProfileSuggestedBinding info{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
    info.interactionProfile = profilePath;
    info.countSuggestedBindings = static_cast<std::uint32_t>(suggested.size());
    info.suggestedBindings = suggested.data();
    // The runtime takes or refuses a profile's list as a whole, so one unsupported path in it
    // loses the whole profile. The suggestions have to come before the attach, after which OpenXR
    // rejects new ones.
    CheckResult(f.xrSuggestInteractionProfileBindings(x.instance, &info), profile.path, nullptr);
  }

  // 8. Attach.
  XrSessionActionSetsAttachInfo attach{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO};
  attach.countActionSets = 1;
  attach.actionSets = &x.actionSet;
  // A session accepts this once, and the action set cannot be changed afterwards. Without it
  // xrSyncActions would refuse the set, so a failure ends the start.
  if (!CheckResult(f.xrAttachSessionActionSets(x.session, &attach), "xrAttachSessionActionSets", &error_)) {
    return false;
  }

  // 9. The hand spaces.
  for (int h = 0; h < 2; ++h) {
    XrActionSpaceCreateInfo info{XR_TYPE_ACTION_SPACE_CREATE_INFO};
    info.action = x.actions[kActionAim];
    info.subactionPath = x.handPaths[h];
    info.poseInActionSpace = kIdentityPose;
    // Without its space a hand is skipped in SyncInput and stays invalid, while buttons and sticks
    // go on working.
    if (!CheckResult(f.xrCreateActionSpace(x.session, &info, &x.handSpaces[h]), "xrCreateActionSpace", nullptr)) {
      x.handSpaces[h] = XR_NULL_HANDLE;
    }
  }

  // 10. The swapchains.
  if (!CreateSwapchains(resolutionScale)) return false;

  LogInfo("vr: session created");
  return true;
}

// Empties the runtime's queue and drives the session from its state events: READY begins it,
// STOPPING ends it, and EXITING or a pending loss asks for the end of the run. Shutdown also
// relies on this to see the session stop.
void Host::PollEvents() {
  Impl& x = *impl_;
  if (x.instance == XR_NULL_HANDLE || x.lost) return;
  EntryPoints& f = x.entries;
  for (;;) {
    // Made anew for each round, because the runtime overwrites the type field with that of the
    // event and expects the buffer type on the next call.
    XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
    const XrResult polled = f.xrPollEvent(x.instance, &event);
    if (polled == XR_EVENT_UNAVAILABLE) break;
    if (polled != XR_SUCCESS) {
      // The rest of the queue waits for the next frame.
      LogWarn("vr: xrPollEvent failed: {}", ResultText(polled));
      EndIfLost(polled, "xrPollEvent");
      break;
    }
    switch (event.type) {
      case XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING:
        LogWarn("vr: instance loss pending");
        x.exitRequested = true;
        break;
      case XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED: {
        // The event structures share the leading type and next fields of the buffer, so the cast
        // is valid once the type has been matched.
        const auto& changed = reinterpret_cast<const XrEventDataSessionStateChanged&>(event);
        x.sessionState = changed.state;
        // Stays set from the first focus on; IsPausedByRuntime uses it to tell a start that has
        // not reached focus from a later interruption.
        if (changed.state == XR_SESSION_STATE_FOCUSED) x.focusedOnce = true;
        LogInfo("vr: session state {}", static_cast<int>(changed.state));
        switch (changed.state) {
          case XR_SESSION_STATE_READY: {
            XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO};
            begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
            const XrResult begun = f.xrBeginSession(x.session, &begin);
            x.running = CheckResult(begun, "xrBeginSession", nullptr);
            // READY comes once: a session that did not begin never draws,
            // so the run ends as on the runtime's exit rather than going on
            // unseen.
            if (!x.running && !EndIfLost(begun, "xrBeginSession")) {
              LogWarn("vr: the session could not begin: {}: VR ends", ResultText(begun));
              x.exitRequested = true;
            }
            break;
          }
          case XR_SESSION_STATE_STOPPING:
            CheckResult(f.xrEndSession(x.session), "xrEndSession", nullptr);
            // Cleared even when xrEndSession fails, so the frame work stops and the loop in
            // Shutdown can finish.
            x.running = false;
            frameOpen = false;
            break;
          case XR_SESSION_STATE_LOSS_PENDING:
          case XR_SESSION_STATE_EXITING:
            x.exitRequested = true;
            break;
          default:
            break;
        }
        break;
      }
      case XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING: {
        LogInfo("vr: reference space recentred");
        ++recentreCount;
        // The views are located in LOCAL (STAGE only gives the floor), so
        // only a change of LOCAL moves them.
        const auto& change = reinterpret_cast<const XrEventDataReferenceSpaceChangePending&>(event);
        // A change of STAGE, for example, raises recentreCount alone, while one of LOCAL raises
        // both counters.
        if (change.referenceSpaceType == XR_REFERENCE_SPACE_TYPE_LOCAL) {
          ++localRecentreCount;
          // The moment the new origin takes effect, which may lie ahead: poses located for an
          // earlier time still refer to the old origin.
          localRecentreTime = change.changeTime;
        }
        break;
      }
      case XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED: {
        // Lets the input trace print every button once more, now with the new controller.
        x.buttonTracedMask = 0;
        const char* sides[2] = {"left", "right"};
        for (int h = 0; h < 2; ++h) {
          XrInteractionProfileState state{XR_TYPE_INTERACTION_PROFILE_STATE};
          // A hand whose profile cannot be read is left out of the log, while a hand without a
          // controller is logged as "none".
          if (XR_FAILED(f.xrGetCurrentInteractionProfile(x.session, x.handPaths[h], &state))) continue;
          std::string name = "none";
          if (state.interactionProfile != XR_NULL_PATH) {
            char text[256] = {};
            std::uint32_t length = 0;
            if (XR_SUCCEEDED(f.xrPathToString(x.instance, state.interactionProfile, sizeof text, &length, text))) {
              name = std::string(text, strnlen(text, sizeof text));
            }
          }
          LogInfo("vr: {} hand: {}", sides[h], name);
        }
        if (inputTrace) {
          // Covers the sticks and the buttons; it relies on aim and haptic standing after settings
          // in ActionIndex.
          for (int i = kActionMove; i <= kActionSettings; ++i) {
            TraceBoundSources(reinterpret_cast<std::uint64_t>(x.actions[i]), kActions[i].name);
          }
        }
        break;
      }
      default:
        break;
    }
  }
}

// Returns true only for the two loss results, so a caller can handle other errors itself. Clearing
// running also makes Shutdown skip its exit request and its waiting frames, which a lost session
// could not answer.
bool Host::EndIfLost(std::int32_t result, const char* what) {
  if (result != XR_ERROR_INSTANCE_LOST && result != XR_ERROR_SESSION_LOST) return false;
  Impl& x = *impl_;
  // Several calls can report the same loss; only the first is logged.
  if (!x.lost) {
    LogWarn("vr: {} answered that the runtime lost the {}: VR ends", what,
            result == XR_ERROR_INSTANCE_LOST ? "instance" : "session");
  }
  x.lost = true;
  x.exitRequested = true;
  x.running = false;
  frameOpen = false;
  return true;
}

// The action comes as the integer value of its XrAction handle and is cast back below. Logs one
// line per bound source, or a single line when there is none.
void Host::TraceBoundSources(std::uint64_t action, const char* name) {
  Impl& x = *impl_;
  EntryPoints& f = x.entries;
  if (x.boundSourceLines >= kBoundSourceLineLimit) return;
  XrBoundSourcesForActionEnumerateInfo info{XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO};
  info.action = reinterpret_cast<XrAction>(action);
  std::uint32_t count = 0;
  std::vector<XrPath> sources;
  if (CheckResult(f.xrEnumerateBoundSourcesForAction(x.session, &info, 0, &count, nullptr),
                  "xrEnumerateBoundSourcesForAction", nullptr) &&
      count > 0) {
    sources.resize(count);
    if (!CheckResult(f.xrEnumerateBoundSourcesForAction(x.session, &info, count, &count, sources.data()),
                     "xrEnumerateBoundSourcesForAction", nullptr)) {
      // Empties the list, so a failed query is logged in the same way as an action without
      // sources.
      count = 0;
    }
    sources.resize(std::min<std::size_t>(count, sources.size()));
  }
  if (sources.empty()) {
    LogInfo("vr: action {}: no bound sources", name);
    ++x.boundSourceLines;
    return;
  }
  for (XrPath source : sources) {
    if (x.boundSourceLines >= kBoundSourceLineLimit) break;
    char text[256] = {};
    std::uint32_t length = 0;
    // A source whose name cannot be read is passed over and does not count towards the limit.
    if (XR_FAILED(f.xrPathToString(x.instance, source, sizeof text, &length, text))) continue;
    LogInfo("vr: action {}: {}", name, std::string(text, strnlen(text, sizeof text)));
    ++x.boundSourceLines;
  }
}

// Reads one frame's input into the public fields. They are reset first, so every early return
// leaves the sticks centred, the buttons released and the hands invalid instead of keeping the
// last frame's values.
void Host::SyncInput() {
  Impl& x = *impl_;
  EntryPoints& f = x.entries;
  anyInputActive = false;
  move = {0.0f, 0.0f};
  turn = {0.0f, 0.0f};
  buttons.fill(false);
  hands = {};
  if (!x.running || x.sessionState != XR_SESSION_STATE_FOCUSED) return;

  XrActiveActionSet active{x.actionSet, XR_NULL_PATH};
  XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO};
  sync.countActiveActionSets = 1;
  sync.activeActionSets = &active;
  // Action states change only through this call, and the queries below read what it latched. When
  // focus has just gone, the runtime can answer with a success code and report the actions as
  // inactive.
  if (!CheckResult(f.xrSyncActions(x.session, &sync), "xrSyncActions", nullptr)) return;

  // Writes the stick only when the action is active; otherwise the zero set above remains.
  const auto readVector = [&](ActionIndex index, std::array<float, 2>& out) {
    XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
    get.action = x.actions[index];
    XrActionStateVector2f state{XR_TYPE_ACTION_STATE_VECTOR2F};
    if (XR_SUCCEEDED(f.xrGetActionStateVector2f(x.session, &get, &state)) && state.isActive == XR_TRUE) {
      anyInputActive = true;
      out = {state.currentState.x, state.currentState.y};
    }
  };
  readVector(kActionMove, move);
  readVector(kActionTurn, turn);

  for (int b = 0; b < kButtonCount; ++b) {
    // Button 0 is action 2, interact, with bit 1; button 3 is action 5, zoom, with bit 8.
    const int index = kButtonFirst + b;
    const std::uint32_t bit = 1u << b;
    XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
    get.action = x.actions[index];
    XrActionStateBoolean state{XR_TYPE_ACTION_STATE_BOOLEAN};
    const XrResult result = f.xrGetActionStateBoolean(x.session, &get, &state);
    if (XR_FAILED(result)) {
      // A query that keeps failing would fill the log every frame, so only a button's first
      // failure is reported. The button itself stays released.
      if ((x.buttonFailedMask & bit) == 0) {
        x.buttonFailedMask |= bit;
        CheckResult(result, kActions[index].name, nullptr);
      }
      continue;
    }
    const bool held = state.currentState == XR_TRUE;
    const bool isActive = state.isActive == XR_TRUE;
    if (inputTrace && x.inputTraceLines < kInputTraceLineLimit) {
      const bool changed = ((x.buttonLastState & bit) != 0) != held;
      // Traces a button on its first reading and then when held flips. A last state of 8 with zoom
      // still held prints nothing; releasing it prints one line.
      if ((x.buttonTracedMask & bit) == 0 || changed) {
        x.buttonTracedMask |= bit;
        LogInfo("vr input: {} active {} held {}", kActions[index].name, isActive, held);
        if (++x.inputTraceLines == kInputTraceLineLimit) {
          LogInfo("vr input: trace limit reached (256 action states)");
        }
      }
    }
    // Updated with the trace off as well, so switching it on later compares against the real
    // previous state.
    x.buttonLastState = held ? (x.buttonLastState | bit) : (x.buttonLastState & ~bit);
    if (isActive) anyInputActive = true;
    // An inactive action counts as released, for example when its controller is switched off.
    buttons[b] = isActive && held;
  }

  for (int h = 0; h < 2; ++h) {
    XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
    get.action = x.actions[kActionAim];
    get.subactionPath = x.handPaths[h];
    XrActionStatePose pose{XR_TYPE_ACTION_STATE_POSE};
    if (XR_FAILED(f.xrGetActionStatePose(x.session, &get, &pose)) || pose.isActive != XR_TRUE ||
        x.handSpaces[h] == XR_NULL_HANDLE) {
      continue;
    }
    XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
    // The pose is predicted for predictedDisplayTime, so this must hold the current frame's time
    // before SyncInput runs. OpenXR rejects a time of zero or less, and the hand then stays
    // invalid.
    if (XR_FAILED(f.xrLocateSpace(x.handSpaces[h], x.local, predictedDisplayTime, &location))) continue;
    constexpr XrSpaceLocationFlags kBoth = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT;
    // Both flags are needed, since the pose fields are undefined without them. They mean valid,
    // not tracked: a position the runtime only infers while the controller is out of sight is
    // accepted too.
    if ((location.locationFlags & kBoth) != kBoth) continue;
    const XrPosef& p = location.pose;
    hands[h].valid = true;
    hands[h].orientation = NormalisedOrientation({p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w});
    hands[h].position = {p.position.x, p.position.y, p.position.z};
  }
}

// Hand 0 is left and 1 is right, as in handPaths; another index, or a session without focus, does
// nothing.
void Host::Vibrate(int hand, float amplitude, float seconds) {
  Impl& x = *impl_;
  if (!x.running || x.sessionState != XR_SESSION_STATE_FOCUSED || hand < 0 || hand > 1) return;
  XrHapticActionInfo info{XR_TYPE_HAPTIC_ACTION_INFO};
  info.action = x.actions[kActionHaptic];
  info.subactionPath = x.handPaths[hand];
  XrHapticVibration vibration{XR_TYPE_HAPTIC_VIBRATION};
  // NaN is tested first because clamp would pass it through. An amplitude of 1.7 becomes 1 and
  // -0.2 becomes 0.
  vibration.amplitude = std::isnan(amplitude) ? 0.0f : std::clamp(amplitude, 0.0f, 1.0f);
  // OpenXR durations are in nanoseconds: 0.25 seconds gives 250000000.
  vibration.duration = static_cast<XrDuration>(static_cast<double>(seconds) * 1e9);
  vibration.frequency = XR_FREQUENCY_UNSPECIFIED;
  // The result is dropped: a lost pulse changes nothing in the host's state.
  x.entries.xrApplyHapticFeedback(x.session, &info, reinterpret_cast<const XrHapticBaseHeader*>(&vibration));
}

bool Host::IsSessionRunning() const { return impl_->running; }
bool Host::ExitRequested() const { return impl_->exitRequested; }
bool Host::IsFocused() const { return impl_->sessionState == XR_SESSION_STATE_FOCUSED; }
// The session is running but without input focus, for instance under the runtime's own menu.
// SyncInput delivers no input in these states.
bool Host::IsVisibleUnfocused() const {
  const Impl& x = *impl_;
  return x.running && (x.sessionState == XR_SESSION_STATE_SYNCHRONIZED || x.sessionState == XR_SESSION_STATE_VISIBLE);
}
// False until the session has been focused for the first time, so the start does not count as a
// pause.
bool Host::IsPausedByRuntime() const {
  const Impl& x = *impl_;
  // Not only SYNCHRONIZED and VISIBLE: a session the runtime stopped (the
  // headset taken off, another program holding it) goes on through STOPPING,
  // IDLE and READY with nothing drawn anywhere, and the game must not run on
  // unseen until it is focused again. An exit lets the run end as it does.
  return x.focusedOnce && !x.exitRequested && x.sessionState != XR_SESSION_STATE_FOCUSED;
}

// Releases everything in the reverse order of creation, children before parents. It also cleans up
// after a BeginSession that stopped halfway, hence the null tests; handles are cleared as they go,
// so a second call does not destroy them twice.
void Host::Shutdown() {
  Impl& x = *impl_;
  EntryPoints& f = x.entries;
  // 1. Let a running session stop.
  if (x.session != XR_NULL_HANDLE && x.running) {
    // Closes a frame that was already begun, without layers, so that the loop starts with a fresh
    // wait and begin.
    if (frameOpen) EndFrame(FrameLayers{});
    f.xrRequestExitSession(x.session);
    // The exit request only asks. The runtime answers with STOPPING through PollEvents, which ends
    // the session and clears running; until then it expects frames to go on, so empty ones are
    // submitted.
    for (int round = 0; round < kShutdownRounds && x.running; ++round) {
      PollEvents();
      // running is tested again because PollEvents may just have ended the session, and no frame
      // may be waited for after that.
      if (x.running && WaitFrame() && BeginFrame()) EndFrame(FrameLayers{});
    }
    if (x.running) LogWarn("vr: session destroyed while still running");
  }
  // 2. The GPU may still read the images.
  if (x.vulkan != nullptr && x.vulkan->device != VK_NULL_HANDLE) vkDeviceWaitIdle(x.vulkan->device);
  // 3. The swapchains.
  for (SwapchainImages& s : swapchains) DestroySwapchain(s);
  // 4. The spaces.
  for (XrSpace* space : {&x.handSpaces[0], &x.handSpaces[1], &x.stage, &x.view, &x.local}) {
    // Hand spaces and reference spaces are released by the same call, and before the session they
    // belong to.
    if (*space != XR_NULL_HANDLE) CheckResult(f.xrDestroySpace(*space), "xrDestroySpace", nullptr);
    *space = XR_NULL_HANDLE;
  }
  // 5. The session.
  if (x.session != XR_NULL_HANDLE) CheckResult(f.xrDestroySession(x.session), "xrDestroySession", nullptr);
  x.session = XR_NULL_HANDLE;
  x.running = false;
  frameOpen = false;
  // 6. The action set, with its actions.
  if (x.actionSet != XR_NULL_HANDLE) CheckResult(f.xrDestroyActionSet(x.actionSet), "xrDestroyActionSet", nullptr);
  x.actionSet = XR_NULL_HANDLE;
  // Destroying the set destroyed its actions too, so these handles are stale and must not be used
  // again.
  x.actions.fill(XR_NULL_HANDLE);
  // 7. The instance.
  if (x.instance != XR_NULL_HANDLE && f.xrDestroyInstance != nullptr) {
    LogInfo("vr: {} frames submitted", framesSubmitted);
    CheckResult(f.xrDestroyInstance(x.instance), "xrDestroyInstance", nullptr);
  }
  x.instance = XR_NULL_HANDLE;
  x.systemId = XR_NULL_SYSTEM_ID;
  x.vulkanInstance = VK_NULL_HANDLE;
  // 8. The context, and the entry points of the gone instance.
  x.vulkan = nullptr;
  // The other entry points were obtained for the instance that is now gone. This one is kept
  // because it comes from the loader, which stays loaded, and it is what a new instance would
  // start from. f is a reference, so the assignment clears the host's own table.
  const PFN_xrGetInstanceProcAddr getProcAddr = f.xrGetInstanceProcAddr;
  f = EntryPoints{};
  f.xrGetInstanceProcAddr = getProcAddr;
}

}  // namespace hv::xr
