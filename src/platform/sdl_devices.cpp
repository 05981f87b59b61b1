/*
 * Gives SDL2's audio devices ids that hold while their indices shift, and wraps SDL's calls for
 * hints, joysticks, delays and audio drivers. AudioDevices does the id work: it takes a new
 * listing from SDL, matches it by name with the last one in a mutex-guarded table and returns the
 * ids in SDL's index order. AudioDeviceIndex turns an id back into an index by searching such a
 * listing, and GetAudioDeviceName asks SDL for the name at that index. Ids of opened devices are
 * not in this table; their names come from OpenedAudioDeviceName.
 */
#include "platform/sdl_devices.h"

#include <SDL.h>

#include <mutex>
#include <utility>

#include "platform/sdl_audio.h"

namespace hv::sdl {
namespace {

// SDL2 lists devices by index. Each listing gives every device an id that it
// keeps while it stays listed: a device is known by its name and its place
// among the devices of that name; the ids of the present listing map back to
// SDL2's indices.
struct DeviceIdTable {
  // Held for a whole listing, which reads the previous entries and the counter and then replaces
  // them.
  std::mutex mutex;
  // Starts at 1, since 0 stands for no id. Playback and recording devices draw from the same
  // counter.
  AudioDeviceId next = 1;
  // [0] is for playback and [1] for recording; the ids in [1] are stored with their recording bit.
  std::vector<std::pair<std::string, AudioDeviceId>> listed[2];  // by index: name and id
};

DeviceIdTable& IdTable() {
  static DeviceIdTable table;
  return table;
}

// The position in the result is SDL's index, which AudioDeviceIndex relies on. After a listing of
// A and B with ids 1 and 2, a new device C that SDL puts first gives 3, 1, 2: the indices moved,
// the ids did not.
std::vector<AudioDeviceId> AudioDevices(bool recording) {
  DeviceIdTable& table = IdTable();
  std::lock_guard lock(table.mutex);
  auto& listed = table.listed[recording ? 1 : 0];
  // Makes SDL refresh its device list, and the indices below belong to that list. A count of 0 or
  // -1 skips the loop and leaves no entries of this kind.
  const int count = SDL_GetNumAudioDevices(recording ? 1 : 0);
  std::vector<std::pair<std::string, AudioDeviceId>> now;
  // Lets each old entry match once, so that devices of the same name get different ids. With two
  // entries X, ids 1 and 2, the first X listed takes 1 and the second 2; if a single X is left it
  // takes 1, whichever of the two it is.
  std::vector<bool> taken(listed.size(), false);
  std::vector<AudioDeviceId> out;
  for (int i = 0; i < count; ++i) {
    const char* raw = SDL_GetAudioDeviceName(i, recording ? 1 : 0);
    std::string name = raw ? raw : "";
    AudioDeviceId id = 0;
    for (std::size_t k = 0; k < listed.size(); ++k) {
      if (!taken[k] && listed[k].first == name) {
        taken[k] = true;
        id = listed[k].second;
        break;
      }
    }
    if (id == 0) {
      // The flag bits are cut from the counter's value, because readers of an id take them as the
      // kind of device.
      id = table.next++ & ~(kRecordingDeviceBit | kOpenedDeviceBit);
      if (id == 0) id = table.next++;
    }
    // Needed for a new id; a matched one already has the bit. AudioDeviceIndex reads it to choose
    // which list to search.
    id |= recording ? kRecordingDeviceBit : 0u;
    now.emplace_back(std::move(name), id);
    out.push_back(id);
  }
  // Replacing the whole list forgets devices that are gone: one that was missing from a listing
  // comes back with a new id.
  listed = std::move(now);
  return out;
}

// Every hint SDL 2 declares.
constexpr const char* kHintNames[] = {
    SDL_HINT_ACCELEROMETER_AS_JOYSTICK, SDL_HINT_ALLOW_ALT_TAB_WHILE_GRABBED, SDL_HINT_ALLOW_TOPMOST,
    SDL_HINT_ANDROID_APK_EXPANSION_MAIN_FILE_VERSION, SDL_HINT_ANDROID_APK_EXPANSION_PATCH_FILE_VERSION,
    SDL_HINT_ANDROID_BLOCK_ON_PAUSE, SDL_HINT_ANDROID_BLOCK_ON_PAUSE_PAUSEAUDIO, SDL_HINT_ANDROID_TRAP_BACK_BUTTON,
    SDL_HINT_APPLE_TV_CONTROLLER_UI_EVENTS, SDL_HINT_APPLE_TV_REMOTE_ALLOW_ROTATION, SDL_HINT_APP_NAME,
    SDL_HINT_AUDIODRIVER, SDL_HINT_AUDIO_CATEGORY, SDL_HINT_AUDIO_DEVICE_APP_NAME, SDL_HINT_AUDIO_DEVICE_STREAM_NAME,
    SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, SDL_HINT_AUDIO_INCLUDE_MONITORS, SDL_HINT_AUDIO_RESAMPLING_MODE,
    SDL_HINT_AUTO_UPDATE_JOYSTICKS, SDL_HINT_AUTO_UPDATE_SENSORS, SDL_HINT_BMP_SAVE_LEGACY_FORMAT,
    SDL_HINT_DIRECTINPUT_ENABLED, SDL_HINT_DISPLAY_USABLE_BOUNDS, SDL_HINT_EMSCRIPTEN_ASYNCIFY,
    SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, SDL_HINT_ENABLE_STEAM_CONTROLLERS, SDL_HINT_EVENT_LOGGING,
    SDL_HINT_FORCE_RAISEWINDOW, SDL_HINT_FRAMEBUFFER_ACCELERATION, SDL_HINT_GAMECONTROLLERCONFIG,
    SDL_HINT_GAMECONTROLLERCONFIG_FILE, SDL_HINT_GAMECONTROLLERTYPE, SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES,
    SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT, SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, SDL_HINT_GRAB_KEYBOARD,
    SDL_HINT_HIDAPI_IGNORE_DEVICES, SDL_HINT_IDLE_TIMER_DISABLED, SDL_HINT_IME_INTERNAL_EDITING,
    SDL_HINT_IME_SHOW_UI, SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, SDL_HINT_IOS_HIDE_HOME_INDICATOR,
    SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, SDL_HINT_JOYSTICK_DEVICE, SDL_HINT_JOYSTICK_GAMECUBE_RUMBLE_BRAKE,
    SDL_HINT_JOYSTICK_HIDAPI, SDL_HINT_JOYSTICK_HIDAPI_COMBINE_JOY_CONS, SDL_HINT_JOYSTICK_HIDAPI_GAMECUBE,
    SDL_HINT_JOYSTICK_HIDAPI_JOYCON_HOME_LED, SDL_HINT_JOYSTICK_HIDAPI_JOY_CONS, SDL_HINT_JOYSTICK_HIDAPI_LUNA,
    SDL_HINT_JOYSTICK_HIDAPI_NINTENDO_CLASSIC, SDL_HINT_JOYSTICK_HIDAPI_PS3, SDL_HINT_JOYSTICK_HIDAPI_PS4,
    SDL_HINT_JOYSTICK_HIDAPI_PS4_RUMBLE, SDL_HINT_JOYSTICK_HIDAPI_PS5, SDL_HINT_JOYSTICK_HIDAPI_PS5_PLAYER_LED,
    SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, SDL_HINT_JOYSTICK_HIDAPI_SHIELD, SDL_HINT_JOYSTICK_HIDAPI_STADIA,
    SDL_HINT_JOYSTICK_HIDAPI_STEAM, SDL_HINT_JOYSTICK_HIDAPI_SWITCH, SDL_HINT_JOYSTICK_HIDAPI_SWITCH_HOME_LED,
    SDL_HINT_JOYSTICK_HIDAPI_SWITCH_PLAYER_LED, SDL_HINT_JOYSTICK_HIDAPI_VERTICAL_JOY_CONS,
    SDL_HINT_JOYSTICK_HIDAPI_WII, SDL_HINT_JOYSTICK_HIDAPI_WII_PLAYER_LED, SDL_HINT_JOYSTICK_HIDAPI_XBOX,
    SDL_HINT_JOYSTICK_HIDAPI_XBOX_360, SDL_HINT_JOYSTICK_HIDAPI_XBOX_360_PLAYER_LED,
    SDL_HINT_JOYSTICK_HIDAPI_XBOX_360_WIRELESS, SDL_HINT_JOYSTICK_HIDAPI_XBOX_ONE,
    SDL_HINT_JOYSTICK_HIDAPI_XBOX_ONE_HOME_LED, SDL_HINT_JOYSTICK_RAWINPUT,
    SDL_HINT_JOYSTICK_RAWINPUT_CORRELATE_XINPUT, SDL_HINT_JOYSTICK_ROG_CHAKRAM, SDL_HINT_JOYSTICK_THREAD,
    SDL_HINT_KMSDRM_DEVICE_INDEX, SDL_HINT_KMSDRM_REQUIRE_DRM_MASTER, SDL_HINT_LINUX_DIGITAL_HATS,
    SDL_HINT_LINUX_HAT_DEADZONES, SDL_HINT_LINUX_JOYSTICK_CLASSIC, SDL_HINT_LINUX_JOYSTICK_DEADZONES,
    SDL_HINT_MAC_BACKGROUND_APP, SDL_HINT_MAC_CTRL_CLICK_EMULATE_RIGHT_CLICK, SDL_HINT_MAC_OPENGL_ASYNC_DISPATCH,
    SDL_HINT_MOUSE_AUTO_CAPTURE, SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS, SDL_HINT_MOUSE_DOUBLE_CLICK_TIME,
    SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, SDL_HINT_MOUSE_NORMAL_SPEED_SCALE, SDL_HINT_MOUSE_RELATIVE_MODE_CENTER,
    SDL_HINT_MOUSE_RELATIVE_MODE_WARP, SDL_HINT_MOUSE_RELATIVE_SCALING, SDL_HINT_MOUSE_RELATIVE_SPEED_SCALE,
    SDL_HINT_MOUSE_RELATIVE_SYSTEM_SCALE, SDL_HINT_MOUSE_RELATIVE_WARP_MOTION, SDL_HINT_MOUSE_TOUCH_EVENTS,
    SDL_HINT_NO_SIGNAL_HANDLERS, SDL_HINT_OPENGL_ES_DRIVER, SDL_HINT_ORIENTATIONS, SDL_HINT_POLL_SENTINEL,
    SDL_HINT_PREFERRED_LOCALES, SDL_HINT_PS2_DYNAMIC_VSYNC, SDL_HINT_QTWAYLAND_CONTENT_ORIENTATION,
    SDL_HINT_QTWAYLAND_WINDOW_FLAGS, SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, SDL_HINT_RENDER_BATCHING,
    SDL_HINT_RENDER_DIRECT3D11_DEBUG, SDL_HINT_RENDER_DIRECT3D_THREADSAFE, SDL_HINT_RENDER_DRIVER,
    SDL_HINT_RENDER_LINE_METHOD, SDL_HINT_RENDER_LOGICAL_SIZE_MODE, SDL_HINT_RENDER_OPENGL_SHADERS,
    SDL_HINT_RENDER_SCALE_QUALITY, SDL_HINT_RENDER_VSYNC, SDL_HINT_RETURN_KEY_HIDES_IME, SDL_HINT_RPI_VIDEO_LAYER,
    SDL_HINT_SCREENSAVER_INHIBIT_ACTIVITY_NAME, SDL_HINT_THREAD_FORCE_REALTIME_TIME_CRITICAL,
    SDL_HINT_THREAD_PRIORITY_POLICY, SDL_HINT_THREAD_STACK_SIZE, SDL_HINT_TIMER_RESOLUTION,
    SDL_HINT_TOUCH_MOUSE_EVENTS, SDL_HINT_TRACKPAD_IS_TOUCH_ONLY, SDL_HINT_TV_REMOTE_AS_JOYSTICK,
    SDL_HINT_VIDEODRIVER, SDL_HINT_VIDEO_ALLOW_SCREENSAVER, SDL_HINT_VIDEO_DOUBLE_BUFFER,
    SDL_HINT_VIDEO_EGL_ALLOW_TRANSPARENCY, SDL_HINT_VIDEO_EXTERNAL_CONTEXT, SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL,
    SDL_HINT_VIDEO_FOREIGN_WINDOW_VULKAN, SDL_HINT_VIDEO_HIGHDPI_DISABLED, SDL_HINT_VIDEO_MAC_FULLSCREEN_SPACES,
    SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR,
    SDL_HINT_VIDEO_WAYLAND_EMULATE_MOUSE_WARP, SDL_HINT_VIDEO_WAYLAND_MODE_EMULATION,
    SDL_HINT_VIDEO_WAYLAND_PREFER_LIBDECOR, SDL_HINT_VIDEO_WINDOW_SHARE_PIXEL_FORMAT, SDL_HINT_VIDEO_WIN_D3DCOMPILER,
    SDL_HINT_VIDEO_X11_FORCE_EGL, SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, SDL_HINT_VIDEO_X11_NET_WM_PING,
    SDL_HINT_VIDEO_X11_WINDOW_VISUALID, SDL_HINT_VIDEO_X11_XINERAMA, SDL_HINT_VIDEO_X11_XRANDR,
    SDL_HINT_VIDEO_X11_XVIDMODE, SDL_HINT_VITA_TOUCH_MOUSE_DEVICE, SDL_HINT_WAVE_FACT_CHUNK,
    SDL_HINT_WAVE_RIFF_CHUNK_SIZE, SDL_HINT_WAVE_TRUNCATION, SDL_HINT_WINDOWS_DISABLE_THREAD_NAMING,
    SDL_HINT_WINDOWS_DPI_AWARENESS, SDL_HINT_WINDOWS_DPI_SCALING, SDL_HINT_WINDOWS_ENABLE_MESSAGELOOP,
    SDL_HINT_WINDOWS_FORCE_MUTEX_CRITICAL_SECTIONS, SDL_HINT_WINDOWS_FORCE_SEMAPHORE_KERNEL,
    SDL_HINT_WINDOWS_INTRESOURCE_ICON, SDL_HINT_WINDOWS_INTRESOURCE_ICON_SMALL, SDL_HINT_WINDOWS_NO_CLOSE_ON_ALT_F4,
    SDL_HINT_WINDOWS_USE_D3D9EX, SDL_HINT_WINDOW_FRAME_USABLE_WHILE_CURSOR_HIDDEN,
    SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, SDL_HINT_WINRT_HANDLE_BACK_BUTTON, SDL_HINT_WINRT_PRIVACY_POLICY_LABEL,
    SDL_HINT_WINRT_PRIVACY_POLICY_URL, SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT, SDL_HINT_X11_WINDOW_TYPE,
    SDL_HINT_XINPUT_ENABLED, SDL_HINT_XINPUT_USE_OLD_JOYSTICK_MAPPING,
};

// SDL_AddHintCallback calls its callback at once with the hint's present value, so even a watcher
// with nothing to do needs a real function.
void IgnoreHint(void*, const char*, const char*, const char*) {}

}  // namespace

void AddEveryHintEntry() {
  // An entry made for a watcher stays when the watcher goes, without a value
  // and at the lowest priority: SDL then answers as it did without the entry.
  for (const char* name : kHintNames) {
    SDL_AddHintCallback(name, IgnoreHint, nullptr);
    // SDL finds the watcher by function and userdata, so both must be the same as in the call
    // above.
    SDL_DelHintCallback(name, IgnoreHint, nullptr);
  }
}

// Takes a new listing at each call, as indices can shift between calls. The result is good until
// the next listing; -1 means that the id is not in the present one.
int AudioDeviceIndex(AudioDeviceId id) {
  const bool recording = (id & kRecordingDeviceBit) != 0;
  const std::vector<AudioDeviceId> present = AudioDevices(recording);
  for (std::size_t i = 0; i < present.size(); ++i)
    if (present[i] == id) return static_cast<int>(i);
  return -1;
}

// True when every subsystem in flags is up: video and audio asked with only video running gives
// false. SDL_WasInit(0) reports what is running instead of testing anything, so 0 is answered
// here.
bool WasInit(std::uint32_t flags) { return flags != 0 && SDL_WasInit(flags) == flags; }

// At this priority the value also wins over an environment variable of the hint's name, which
// makes SDL refuse a set at a lower priority.
bool SetHintOverride(const char* name, const char* value) {
  return SDL_SetHintWithPriority(name, value, SDL_HINT_OVERRIDE) == SDL_TRUE;
}

// The fallback serves a hint that is unset or empty; SDL reads "0" and "false" as false and other
// text as true.
bool GetHintBoolean(const char* name, bool fallback) {
  return SDL_GetHintBoolean(name, fallback ? SDL_TRUE : SDL_FALSE) == SDL_TRUE;
}

// Each lock needs its own unlock on the same thread. The holder can take it again, so
// CountGamepads also works between these two calls.
void LockJoysticks() { SDL_LockJoysticks(); }
void UnlockJoysticks() { SDL_UnlockJoysticks(); }

void Delay(std::uint32_t milliseconds) { SDL_Delay(milliseconds); }

int CountGamepads() {
  int count = 0;
  // Held over the count and the tests, so that a joystick added or removed meanwhile cannot shift
  // the indices.
  SDL_LockJoysticks();
  const int joysticks = SDL_NumJoysticks();
  for (int i = 0; i < joysticks; ++i) {
    // A joystick for which SDL has no controller mapping is not counted.
    if (SDL_IsGameController(i)) ++count;
  }
  SDL_UnlockJoysticks();
  return count;
}

// Empty while no audio driver is initialized, when SDL returns null.
std::string GetCurrentAudioDriver() {
  const char* name = SDL_GetCurrentAudioDriver();
  return name ? std::string(name) : std::string();
}

int GetNumAudioDrivers() { return SDL_GetNumAudioDrivers(); }

// Valid indices run from 0 to GetNumAudioDrivers() - 1; for others SDL's null becomes an empty
// string.
std::string GetAudioDriver(int index) {
  const char* name = SDL_GetAudioDriver(index);
  return name ? std::string(name) : std::string();
}

// Each call also updates the table, so it can bring in new ids and drop those of devices that are
// gone.
std::vector<AudioDeviceId> GetAudioPlaybackDevices() { return AudioDevices(false); }
std::vector<AudioDeviceId> GetAudioRecordingDevices() { return AudioDevices(true); }

std::optional<std::string> GetAudioDeviceName(AudioDeviceId id) {
  // The default's id is turned away before the flag test below; GetDefaultAudioPlaybackDeviceName
  // is the call that names that device.
  if (id == 0 || id == kDefaultPlaybackDevice) return std::nullopt;
  if (id & kOpenedDeviceBit) return OpenedAudioDeviceName(id);
  const int index = AudioDeviceIndex(id);
  if (index < 0) return std::nullopt;
  // The index comes from the listing AudioDeviceIndex just made, and the recording flag must be
  // the same as there, since SDL numbers the two kinds separately.
  const char* name = SDL_GetAudioDeviceName(index, (id & kRecordingDeviceBit) ? 1 : 0);
  // An empty name counts as none. OpenAudioDevice depends on this, as an empty name there opens
  // the default device.
  if (name == nullptr || *name == '\0') return std::nullopt;
  return std::string(name);
}

}  // namespace hv::sdl
