// The game's one way to its sound: owns the sound engine, starts it from the
// loaded sound data (Init.bnk and the resident packages), plays it through
// the main output at 48000 Hz, follows device changes, and renders without a
// device (offline) for runs that record their sound themselves.
//
// Every operation is safe before Init and after a failed Init or Shutdown:
// without an engine it does nothing and gives 0, false or silence.
//
// Threads: every operation on the game thread. The output's render callbacks
// capture only the engine, which synchronises itself; the output is closed
// before the engine goes, so no callback runs against a destroyed engine.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "audio/engine/commands.h"
#include "audio/engine/controller_capture.h"
#include "audio/engine/object_mix.h"
#include "ui/subtitles/subtitle_table.h"

namespace hv {
class Vfs;
}  // namespace hv

namespace hv::audio {

class DeviceLayer;
class MainOutput;
class Media;
class SoundEngine;

// The banks' event whose sound takes its media at play time.
inline constexpr std::uint32_t kExternalSourceEventId = 0xAE3819F7u;

class SoundSystem {
 public:
  static constexpr int kOutputRate = 48000;

  // What the game said last about one registered game object, as the sound
  // system hands it to the engine; a read-only record for inspection.
  struct GameObjectRecord {
    std::uint64_t id = 0;
    std::string name;
    bool positioned = false;  // SetPosition was called since the registration
    Vec3 position{0.0f};
    Vec3 front{0.0f, 0.0f, 1.0f};
    std::vector<std::pair<std::string, float>> auxSends;  // bus name, level
  };

  // `gameObject`: the object the marker's voice plays on.
  using MarkerCallback =
      std::function<void(std::uint32_t playingId, std::string_view label, std::uint64_t gameObject)>;
  using EndCallback = std::function<void(std::uint32_t playingId)>;
  using PostObserver = std::function<void(std::uint32_t eventId, std::optional<Vec3> position)>;

  // Devices are opened through the process's SDL layer.
  SoundSystem();
  // Devices are opened through `layer`, which must outlive this object.
  explicit SoundSystem(DeviceLayer& layer);
  ~SoundSystem();
  SoundSystem(const SoundSystem&) = delete;
  SoundSystem& operator=(const SoundSystem&) = delete;

  // Shuts down what runs, loads the sound data through `vfs` (which must
  // outlive the engine) and starts the engine; opens a device when asked
  // (its outcome does not change the result). False, with "audio: {reason}"
  // logged, when the sound data do not load; the object stays empty then.
  // Honours HV_SOLO_EVENT (only that event name is posted) and HV_SET_RTPC
  // ("{id}={value}": a global game parameter set at start).
  bool Init(Vfs& vfs, bool openDevice, bool surround);
  // Closes the output, then destroys the engine and its sound data.
  void Shutdown();

  // True when a playback device is open afterwards; false without an engine,
  // or with "audio: no playback device, offline rendering only" when none
  // opens (the engine keeps running for offline rendering).
  bool OpenDevice(bool surround);
  // Closes the device and opens one again.
  bool Reopen(bool surround);
  // Once per frame: reopens when the output reports that the chosen or the
  // default device changed (`now`: monotonic nanoseconds).
  void ReopenIfDeviceChanged(bool surround, std::uint64_t now);
  bool HasOutputDevice() const;
  // Empty without a device.
  std::string DeviceName() const;

  // Offline rendering: interleaved stereo, `channels` channels (the engine
  // renders 2, 6 or 8), or the 8-channel bed with `mix` holding the sound
  // objects. Silence (frames x 2, x channels or x 8 floats; no objects)
  // without an engine or while a device is open, whose thread renders then.
  void RenderOffline(float* out, std::uint32_t frames);
  void RenderOffline(float* out, std::uint32_t frames, std::uint32_t channels);
  void RenderObjectsOffline(float* out, std::uint32_t frames, AudioObjectMix& mix);

  // While frozen every render is silent and the sound stands still.
  void SetFrozen(bool frozen);
  bool frozen() const { return frozen_; }
  // Sample frames the engine rendered while not frozen; 0 without an engine.
  std::uint64_t FramesPlayed() const;
  // The engine's render clock: frames rendered while not frozen, whether or
  // not everything is paused; 0 without an engine.
  std::uint64_t FrameClock() const;

  // ---- Posts (sound_posts.cpp). Each gives the playing id, or 0 when
  // nothing was posted; a playing id counts as playing from the moment it is
  // returned.

  // The event named `name` (hashed) or of `eventId` on `gameObject`. A name
  // that no bank holds is warned about once per run: "audio: event {}
  // ({:08X}) not found". While HV_SOLO_EVENT is set every other event gives
  // 0. A successful post calls the post observer with the object's last
  // position (none for object 0 or an object without one).
  std::uint32_t PostEvent(std::string_view name, std::uint64_t gameObject);
  std::uint32_t PostEventId(std::uint32_t eventId, std::uint64_t gameObject);
  // The event with media ids that choose and order the sounds its containers
  // play.
  std::uint32_t PostEventWithMedia(std::string_view name, std::vector<std::uint32_t> mediaIds,
                                   std::uint64_t gameObject);
  // A dialogue event with argument values (names hashed; an empty name is 0)
  // that its decision tree resolves.
  std::uint32_t PostDialogueEvent(std::string_view name, const std::vector<std::string>& arguments,
                                  std::uint64_t gameObject);
  std::uint32_t PostDialogueEvent(std::uint32_t dialogueEventId, const std::vector<std::string>& arguments,
                                  std::uint64_t gameObject);
  // Plays a sound the banks do not hold through the external-source event:
  // the whole image `bytes` ("audio: stream rejected: {}" when it is no
  // sound) or a media.
  std::uint32_t PostWav(std::vector<std::uint8_t> bytes, std::uint64_t gameObject);
  std::uint32_t PostMedia(std::shared_ptr<const Media> media, std::uint64_t gameObject);
  // Plays the given sound in place of the media of every sound the event
  // starts, so that it takes the event's bus, volume and positioning.
  std::uint32_t PostWavAsDonor(std::vector<std::uint8_t> bytes, std::string_view eventName,
                               std::uint64_t gameObject);
  std::uint32_t PostMediaAsDonor(std::shared_ptr<const Media> media, std::uint32_t eventId,
                                 std::uint64_t gameObject);

  // ---- Callbacks and texts. An empty function removes a callback.

  // Replaces the observer and forgets every stored position.
  void SetPostObserver(PostObserver observer);
  bool HasPostObserver() const;
  void SetMarkerCallback(MarkerCallback callback);
  void SetEndCallback(EndCallback callback);
  // Once per frame: hands the engine's marker and end notifications, in the
  // order they arose, to the callbacks, on the calling thread.
  void DispatchCallbacks();
  // Loads the caption texts of `language`, completed from the packages'
  // caption tables; false (with "audio: {}" logged) when they do not load,
  // and false without an engine.
  bool LoadSubtitles(std::string_view language);
  const SubtitleTable& Subtitles() const { return subtitles_; }
  // A copy of the packages' caption tables; empty without an engine.
  std::vector<std::vector<std::uint8_t>> CaptionTables() const;

  // ---- Controls and queries (sound_controls.cpp); queued for the engine's
  // next block. Names are hashed.

  // Fades over fadeSeconds x 1000 ms with `curve`.
  void StopPlayingId(std::uint32_t playingId, float fadeSeconds, int curve);
  // Every voice of the playing id jumps to `seconds` (below 0: 0; past the
  // end: the end).
  void SeekPlayingId(std::uint32_t playingId, float seconds);
  void StopAll(float fadeSeconds);
  void ResetSession();
  bool IsPlaying(std::uint32_t playingId) const;
  bool IsEventPlaying(std::string_view eventName) const;
  bool IsEventPlaying(std::uint32_t eventId) const;
  void RegisterGameObject(std::uint64_t gameObject, std::string name);
  void UnregisterGameObject(std::uint64_t gameObject);
  // The registered game objects in the order of their registration (an
  // object registered again keeps its place and takes the new name); empty
  // without an engine.
  std::vector<GameObjectRecord> GameObjects() const;
  // The record of one registered object, or null.
  const GameObjectRecord* FindGameObject(std::uint64_t gameObject) const;
  void SetPosition(std::uint64_t gameObject, const Vec3& position, const Vec3& front);
  void SetAuxSends(std::uint64_t gameObject, const std::vector<std::pair<std::string, float>>& sends);
  void SetObstructionOcclusion(std::uint64_t gameObject, float obstruction, float occlusion);
  void SetListener(const Vec3& position, const Vec3& front, const Vec3& up);
  // A state name "None", "none" or "" means no state (0).
  void SetState(std::string_view group, std::string_view state);
  void SetState(std::uint32_t groupId, std::uint32_t stateId);
  void SetSwitch(std::string_view group, std::string_view value, std::uint64_t gameObject);
  void SetSwitch(std::uint32_t groupId, std::uint32_t valueId, std::uint64_t gameObject);
  // Sets game parameter `id` (or the hash of `name`) on `gameObject` (0: the
  // global value), at once, without a ramp.
  void SetRtpc(std::string_view name, float value, std::uint64_t gameObject);
  void SetRtpc(std::uint32_t id, float value, std::uint64_t gameObject);
  // Drops the object's own value; on object 0 the global value returns to
  // the banks' default (0 without one).
  void ResetRtpc(std::string_view name, std::uint64_t gameObject);
  void SetRandomSeed(std::uint32_t seed);
  // The settings' master volume, 0 to 2.
  void SetVolume(float volume);
  std::shared_ptr<const Media> FindMedia(std::uint32_t mediaId) const;
  bool HasEvent(std::uint32_t eventId) const;
  // As of the engine's last block.
  EngineStatistics Statistics() const;
  // The two motor levels after the last block; 0, 0 while frozen.
  std::array<std::uint8_t, 2> GetRumble() const;

  // ---- Controller taps (sound_controls.cpp): the voices of chosen events
  // are copied into the controller's speaker and haptics signals, in blocks
  // of at most 256 frames (see audio/engine/controller_capture.h).

  // The events whose voices go to the speaker and, at the same level, to the
  // haptics; the first 16 ids are kept, every further entry is empty, and an
  // empty list switches the taps off.
  void SetControllerSpeakerEvents(std::span<const std::uint32_t> eventIds);
  // The events whose voices go to the haptics alone, at 0.35 (an event in
  // both lists counts as a speaker event). Kept as above.
  void SetControllerHapticsEvents(std::span<const std::uint32_t> eventIds);
  // The speaker list holds just `eventId`.
  void SetControllerSpeakerEvent(std::uint32_t eventId);
  // Takes the oldest finished block; false, with `out` untouched, when none
  // waits.
  bool PopControllerBlock(ControllerPcmBlock& out);
  // Blocks dropped because all eight places of the ring were full.
  std::uint32_t ControllerBlocksDropped() const;

 private:
  void ApplyEnvironment();
  // Reports a missing event once per run.
  void ReportMissing(std::string_view name, std::uint32_t id);
  // Tells the post observer, if any, of a post that plays, with the object's
  // last position.
  void NotifyPost(std::uint32_t eventId, std::uint64_t gameObject);
  // Closes the output, if any, and stops the motors its renders drove.
  void CloseOutput();
  std::shared_ptr<const Media> MediaFromBytes(std::vector<std::uint8_t> bytes) const;

  DeviceLayer& layer_;
  Vfs* vfs_ = nullptr;
  std::unique_ptr<SoundEngine> engine_;
  std::unique_ptr<MainOutput> output_;
  MarkerCallback markerCallback_;
  EndCallback endCallback_;
  PostObserver postObserver_;
  mutable std::mutex positionsLock_;
  // Every object's last position, kept with or without an observer: objects
  // placed once (at a stage's load) still give their place to an observer set
  // later. An object's entry goes when it is unregistered.
  std::unordered_map<std::uint64_t, Vec3> positions_;
  SubtitleTable subtitles_;
  std::mutex missingLock_;
  std::unordered_set<std::uint32_t> missingEvents_;
  std::uint32_t soloEvent_ = 0;
  bool frozen_ = false;
  // The game thread's copy of the registered objects (GameObjects), by id,
  // with each one's registration number.
  std::unordered_map<std::uint64_t, std::pair<std::uint64_t, GameObjectRecord>> objects_;
  std::uint64_t registrations_ = 0;
};

}  // namespace hv::audio
