// The sound engine: built once from the loaded banks, it owns them and turns
// their objects into look-up tables, takes the game's requests through a
// command queue, and keeps the state that the render thread works on.
//
// Three kinds of state, three thread rules:
//   - set-up tables (events, dialogue events, nodes with what they inherit,
//     buses in processing order with the master bus, state bindings, state
//     groups, game-parameter defaults): written only by the constructor, read
//     without locks on any thread afterwards;
//   - the request side (command queue, playing-id registry, notifications,
//     statistics): any thread, each under its own mutex, held for one short
//     push, swap, copy or map update and never two at once;
//   - render state (clock, playing ids, delayed actions and steps, game
//     objects, listener, generator, global game-parameter values, buffers):
//     the render thread only, inside Render; game threads see it through the
//     request side and a few atomics (mute flag, frames played, rumble word,
//     the controller capture's event sets and block ring).
// Construction never fails: a reference that names nothing leaves its link
// empty. Destroy the engine only when no render call can run on it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "audio/banks/bank_set.h"
#include "audio/banks/hirc_objects.h"
#include "audio/engine/bus_graph.h"
#include "audio/engine/commands.h"
#include "audio/engine/controller_capture.h"
#include "audio/engine/engine_types.h"
#include "audio/engine/players.h"
#include "audio/engine/object_mix.h"
#include "audio/engine/voice.h"
#include "audio/media/motion_generator.h"
#include "audio/media/ramp.h"

namespace hv::audio {

class Media;

class SoundEngine {
 public:
  // Nodes walked at most when a node's inherited settings are resolved.
  static constexpr std::uint32_t kMaxNodeDepth = 64;
  // Render working buffers: eight output channels, eight voice channels and
  // six more, each of one block.
  static constexpr std::size_t kRenderBufferCount = 22;
  static constexpr std::size_t kBlockFrames = 256;

  // Takes the bank set for good and performs the whole set-up; logs the
  // summary line "audio: {} events, {} nodes, {} buses, threshold {} dB,
  // {} voices". A null set counts as an empty one.
  explicit SoundEngine(std::unique_ptr<BankSet> banks);
  ~SoundEngine();
  SoundEngine(const SoundEngine&) = delete;
  SoundEngine& operator=(const SoundEngine&) = delete;

  // Set-up tables; any thread.
  const BankSet& Banks() const { return *banks_; }
  const EventObject* FindEvent(std::uint32_t id) const;
  const DialogueEventObject* FindDialogueEvent(std::uint32_t id) const;
  const NodeInfo* FindNode(std::uint32_t id) const;
  const BusState* FindBus(std::uint32_t id) const;
  BusState* FindBus(std::uint32_t id);
  // Every bus, deepest first.
  const std::vector<BusState*>& BusOrder() const { return busOrder_; }
  // Null when the banks hold no bus.
  BusState* MasterBus() const { return masterBus_; }
  std::size_t EventCount() const { return events_.size(); }
  std::size_t NodeCount() const { return nodes_.size(); }
  std::size_t BusCount() const { return buses_.size(); }
  float VolumeThreshold() const { return volumeThreshold_; }
  std::uint32_t VoiceLimit() const { return voiceLimit_; }
  const std::vector<StateBinding>& StateBindings() const { return stateBindings_; }
  // Indices into StateBindings() of the bindings of one state group; null
  // when the group has none.
  const std::vector<std::uint32_t>* StateGroupBindings(std::uint32_t groupId) const;
  const StateGroupSettings* FindStateGroup(std::uint32_t groupId) const;
  // The default of a game parameter from the banks, or null.
  const float* GameParameterDefault(std::uint32_t id) const;
  const EnvironmentCurves* Environment() const { return environment_; }
  bool TraceEnabled() const { return trace_; }

  // Posts: the new playing id, or 0 when the event is not loaded (then
  // nothing is registered or queued). Any thread.
  std::uint32_t PostEvent(std::uint32_t eventId, std::uint64_t gameObject, std::shared_ptr<const Media> media);
  std::uint32_t PostEventWithMediaIds(std::uint32_t eventId, std::uint64_t gameObject,
                                      std::vector<std::uint32_t> mediaIds);
  // `media` plays in place of the media of every sound the event starts; 0
  // also when it is empty.
  std::uint32_t PostDonorEvent(std::uint32_t eventId, std::uint64_t gameObject, std::shared_ptr<const Media> media);
  std::uint32_t PostDialogueEvent(std::uint32_t dialogueEventId, std::vector<std::uint32_t> arguments,
                                  std::uint64_t gameObject);

  // Queued requests; always queued, never checked here. Fade times in
  // seconds, queued as milliseconds; the seek time stays in seconds. Any thread.
  void QueueStopPlayingId(std::uint32_t playingId, float fadeSeconds, std::uint32_t fadeCurve);
  void QueueSeekPlayingId(std::uint32_t playingId, float seconds);
  void QueueStopAll(float fadeSeconds);
  void QueueResetSession();
  void QueueRegisterGameObject(std::uint64_t gameObject, std::string name);
  void QueueUnregisterGameObject(std::uint64_t gameObject);
  void QueueSetPosition(std::uint64_t gameObject, const Vec3& position, const Vec3& front);
  void QueueSetAuxSends(std::uint64_t gameObject, std::vector<AuxSend> sends);
  void QueueSetObstructionOcclusion(std::uint64_t gameObject, float obstruction, float occlusion);
  void QueueSetListener(const Vec3& position, const Vec3& front, const Vec3& top);
  void QueueSetState(std::uint32_t stateGroup, std::uint32_t state);
  void QueueSetSwitch(std::uint32_t switchGroup, std::uint32_t switchState, std::uint64_t gameObject);
  // ResetGameParameter (the value unused) when `reset` is set.
  void QueueSetGameParameter(std::uint32_t gameParameter, float value, std::uint64_t gameObject, bool reset);
  void QueueSeedRandom(std::uint32_t seed);
  void QueueSetMasterVolume(float volume);

  // Immediate answers; any thread. A playing id counts from the moment its
  // post returns until the render side hands its end back.
  bool IsPlaying(std::uint32_t playingId) const;
  bool IsEventPlaying(std::uint32_t eventId) const;
  // The notifications produced since the last call, in order; empties them.
  std::vector<EngineNotification> TakeNotifications();
  EngineStatistics CopyStatistics() const;

  // The render entry: applies the commands queued since the last call, then
  // fills frames x channels interleaved floats (2, 6 or 8 channels; any other
  // count of 2 or more renders 2; 0 or 1 only write zeros) in blocks of at
  // most 256 frames, moving the clock, and hands ended playing ids,
  // notifications and statistics to the game side. One thread at a time, the
  // output's callback thread; never concurrently with itself.
  void Render(float* out, std::uint32_t frames, std::uint32_t channels);
  // The spatial variant: renders an 8-channel bed into `out` while voices
  // that have a position relative to the listener become entries of `mix`
  // (at most mix.maxCount; the rest stay in the bed). Sets mix.count to 0
  // first. Same thread rule as Render.
  void RenderWithObjects(float* out, std::uint32_t frames, AudioObjectMix& mix);
  // While muted, Render writes silence and does nothing else: no command is
  // applied, the clock and FramesPlayed stand still. Returns the previous
  // value. Any thread.
  bool SetMuted(bool muted) { return muted_.exchange(muted, std::memory_order_acq_rel); }
  // Frames rendered while neither muted nor all paused: the game's audio
  // clock. A pause of everything holds it once its fade-out is over, as the
  // voices it pauses play on through the fade. Any thread.
  std::uint64_t FramesPlayed() const { return framesPlayed_.load(std::memory_order_acquire); }
  // The render clock: every frame rendered while not muted, paused or not.
  // A voice posted under a pause of everything plays on this clock while
  // FramesPlayed stands. Any thread.
  std::uint64_t FrameClock() const { return frameClock_.load(std::memory_order_acquire); }
  // The motor levels of the last block, low byte the first motor. Any thread.
  std::uint16_t RumbleWord() const { return rumbleWord_.load(std::memory_order_acquire); }
  // Stops the motors when nothing renders any more (the output closed): the
  // word would otherwise hold the last block's levels. Call only while no
  // render runs.
  void ClearRumble() { rumbleWord_.store(0, std::memory_order_release); }
  // The controller capture: its event sets and block ring are the game
  // thread's side (see controller_capture.h).
  ControllerCapture& Capture() { return capture_; }

  // Render thread only.
  // The game object of `id`, made empty when it has none.
  GameObject& GetGameObject(std::uint64_t id);
  // Uniform in [0, 1) from the next 24 bits of the generator.
  float Random01();
  // `min` without a draw when the two are equal, else min + Random01() x (max - min).
  float RandomBetween(float min, float max);
  // For each media id posted with the playing id, in order, the index of the
  // first item whose child is a sound of that media; ids no item matches add
  // nothing. Empty when the playing id has no media ids.
  std::vector<std::uint32_t> ChildrenWithMediaIds(std::uint32_t playingId, std::span<const PlaylistEntry> items) const;

 private:
  friend struct SoundEngineTestAccess;

  // Passes of due work in one block, at most: work that keeps making more
  // work due within the block waits for the next block.
  static constexpr int kMaxDuePasses = 64;
  // Play requests that one dispatch (a started event, a dialogue event, a
  // delayed action or a player step) may make: a bank whose containers nest
  // and repeat children cannot multiply them without bound.
  static constexpr std::uint32_t kPlayBudget = 4096;
  // Container levels a play request may pass; deeper nodes do not play.
  static constexpr std::int32_t kMaxPlayDepth = 32;

  // Runs one due container or music step at `time`.
  using StepRunner = std::function<void(SoundEngine&, const ScheduledStep&, std::uint64_t time)>;

  void Enqueue(EngineCommand command);
  std::uint32_t TakePlayingId();
  void Register(std::uint32_t playingId, std::uint32_t eventId);
  // Gives a post whose target exists its playing id, registers it and queues
  // it; returns the id.
  std::uint32_t QueuePost(EngineCommand command);
  void ReadBankTables();
  void BuildBuses();
  void BuildNodes();
  void ResolveNode(NodeInfo& node);
  void BindStates();
  void AddStateBindings(std::uint32_t ownerId, bool ownerIsBus, const std::vector<StateGroupRef>& groups,
                        std::vector<std::uint32_t>& ownerList);

  // Render side (render.cpp): one block, and the work due before `until`;
  // returns the passes made.
  void MixBlock(float* out, std::uint32_t n, std::uint32_t channels);
  int RunDueWork(std::uint64_t until);
  // The delayed actions that a Stop or a Pause can still take: the pending
  // ones, and the due ones of the running pass that have not run yet.
  std::array<std::span<DelayedAction>, 2> WaitingActions();
  void RunScheduledStep(const ScheduledStep& step, std::uint64_t time);
  void ScheduleStep(std::uint64_t time, std::uint8_t kind, std::uint32_t playerId);
  void HandOver();

  // Commands (commands.cpp).
  void ApplyCommand(EngineCommand& command);
  void StopPlayingId(std::uint32_t playingId, float fadeMs, std::uint32_t curve);
  void StopAll(float fadeMs);
  void StopGameObject(std::uint64_t gameObject);
  void SeekPlayingId(std::uint32_t playingId, float seconds);
  void SetPosition(GameObject& object, const Vec3& position, const Vec3& front);
  void SetListener(const Vec3& position, const Vec3& front, const Vec3& top);
  void UnregisterGameObject(std::uint64_t gameObject);

  // Event dispatch (dispatch.cpp).
  void StartEvent(std::uint32_t playingId, std::uint32_t eventId, std::uint64_t gameObject,
                  const std::shared_ptr<const Media>& media);
  void StartDialogueEvent(std::uint32_t playingId, std::uint32_t dialogueEventId, std::uint64_t gameObject,
                          const std::vector<std::uint32_t>& arguments);
  // An action's property plus a draw from its random range when it has one.
  float ActionProp(const ActionObject& action, std::uint8_t id);
  void ExecuteAction(const ActionObject& action, std::uint32_t playingId, std::uint64_t gameObject,
                     std::uint64_t time, const std::shared_ptr<const Media>& media);
  // Plays one node; the result is what its start operation returns, 0 when
  // nothing started.
  std::uint64_t PlayTarget(std::uint32_t targetId, PlayContext context);
  void ApplyNodeRandomizers(const NodeBaseParams& params, PlayContext& context);
  void HoldPlayingId(std::uint32_t playingId);
  void ReleasePlayingId(std::uint32_t playingId);
  // A fresh play budget for the dispatch about to run.
  void BeginDispatch() { playBudget_ = kPlayBudget; }
  // True the first time `id` is reported: each id is warned about once for
  // the engine's life.
  bool FirstReport(std::uint32_t id) { return reportedIds_.insert(id).second; }

  // The start operations of the node kinds (voice_start.cpp, containers.cpp,
  // music.cpp) and the state and step stages (game_state.cpp, containers.cpp).
  std::uint64_t PlaySoundNode(const NodeInfo& node, const PlayContext& context);
  std::uint64_t PlayRanSeq(const NodeInfo& node, const RanSeqObject& container, const PlayContext& context);
  std::uint64_t PlaySwitch(const SwitchObject& container, const PlayContext& context);
  std::uint64_t PlayLayer(const LayerObject& container, const PlayContext& context);
  std::uint64_t PlayMusic(const NodeInfo& node, const PlayContext& context);
  void SetState(std::uint32_t stateGroup, std::uint32_t state, std::uint64_t time);
  void ResetSession();
  void UpdateBuses();
  void RunVoicePass(std::uint32_t n);
  void MixOutput(float* out, std::uint32_t n, std::uint32_t channels);

  // Voice parameters (voice_params.cpp), once per block before rendering.
  struct SendLevels {
    float volume = 0.0f;  // dB
    float makeup = 0.0f;  // dB
    float layerFactor = 1.0f;
    float loudest = 0.0f;  // dB, raised by each send
  };
  void UpdateVoice(Voice& voice);
  // Reports the markers that a virtual voice's clock passed since the last
  // report, up to `played` media frames since it went virtual, loop passes
  // included, as rendering would have.
  void ReportVirtualMarkers(Voice& voice, std::uint64_t played);
  // Reports the labelled markers of `voice` in media frames [from, from + frames).
  void ReportMarkers(const Voice& voice, std::uint64_t from, std::uint64_t frames);
  // Appends one send unless the bus is unknown or eight are there; its
  // previous gain comes from the previous block's send to the same bus.
  void AddSend(Voice& voice, SendLevels& levels, std::span<const VoiceSend> previous, std::uint32_t auxBusId,
               float sendVolume, float level, float curveDb);

  // Voice rendering (voice_render.cpp). What one voice's resampled block
  // carries into MixPairToBus.
  struct PairMix {
    const float* left = nullptr;
    const float* right = nullptr;
    std::uint32_t offset = 0;  // of the first frame in the block
    std::uint32_t frames = 0;
    std::uint32_t blockFrames = 0;
    float fadeStart = 1.0f;
    float fadeEnd = 1.0f;
  };
  // Renders the voice into its buses, the speaker buffers, its object and its
  // sends from `offset` to `n`; the frames produced.
  std::uint32_t RenderVoice(Voice& voice, std::uint32_t offset, std::uint32_t n);
  // A motion voice's block from `offset` to `n`: adds its two motor levels,
  // sampled at its first frame in the block, to the motor sums and moves its
  // generator on; the frames advanced (fewer when its motion is over).
  std::uint32_t AdvanceMotionVoice(Voice& voice, std::uint32_t offset, std::uint32_t n);
  // Writes up to `count` source frames at left, right and each routed
  // channel's input from input frame `first`; fewer means the source ended.
  std::uint32_t ReadVoiceSource(Voice& voice, float* left, float* right, std::uint32_t count, std::uint64_t first);
  void FilterVoice(Voice& voice, float* left, float* right, std::uint32_t frames);
  void MixPairToBus(const PairMix& mix, BusState* bus, const std::array<float, 4>& previous,
                    const std::array<float, 4>& next, bool directAllowed);
  // The voice's entry of the object mix, made when there is room; null
  // outside a spatial call, for a voice without relative position or when the
  // mix is full.
  AudioObjectMix::Object* ObjectFor(const Voice& voice);
  void RemoveEnded();
  bool PlaysOnGameObject(std::uint64_t gameObject) const;

  // Voices (voice_start.cpp, voice_pass.cpp). StartVoice settles the source,
  // admits the voice and builds it; null when nothing starts. `media` is
  // taken over: a music clip's media, else empty; the offsets are media frames
  // and count only when end is above start.
  Voice* StartVoice(const NodeInfo& node, const PlayContext& context, std::shared_ptr<const Media> media,
                    std::uint64_t startOffset, std::uint64_t endOffset);
  bool AdmitVoice(const NodeInfo& node, std::uint64_t gameObject, float priority);
  // Fades the voice out from `time` over `fadeMs`, or ends it at once when
  // the fade is under 1 ms, it has not started by then or it is paused. A
  // shorter stop fade already running is kept.
  void StopVoice(Voice& voice, std::uint64_t time, float fadeMs, std::int32_t shape);
  // The voice-finished step: once per voice, it releases the voice's playing id.
  void FinishVoice(Voice& voice);
  // The parsed parameters of a motion generator's effect object, cached per
  // id; empty (and warned about once) when missing or malformed.
  std::shared_ptr<const MotionGeneratorParams> MotionParams(std::uint32_t effectId);

  // Actions (actions.cpp): the handlers ExecuteAction runs by type.
  void ActionStop(const ActionObject& action, std::uint64_t gameObject, std::uint64_t time, float fadeMs,
                  std::int32_t curve);
  void ActionPauseResume(const ActionObject& action, std::uint64_t gameObject, std::uint64_t time, float fadeMs,
                         std::int32_t curve, bool pause);
  void ActionSetProperty(const ActionObject& action, std::uint64_t gameObject, std::uint64_t time);
  void ActionBreak(const ActionObject& action, std::uint64_t gameObject);
  void ActionSeek(const ActionObject& action, std::uint64_t gameObject);
  // Whether an action covers a player of `node` on `gameObject`.
  bool ActionMatchesNode(const ActionObject& action, std::uint64_t gameObject, const NodeInfo* node,
                         std::uint64_t actionGameObject) const;
  // Marks the container players `take` accepts finished and the music
  // players it accepts stopping, then lets every player end what it can.
  using PlayerFilter = std::function<bool(std::uint32_t playingId, std::uint64_t gameObject, const NodeInfo* node)>;
  void StopPlayers(const PlayerFilter& take);

  // Game parameters, states and switches (game_state.cpp).
  void ActionSetGameParameter(const ActionObject& action, std::uint64_t gameObject, std::uint64_t time);

  // Container players (containers.cpp).
  ContainerState& ContainerStateFor(const RanSeqObject& container, std::uint64_t gameObject);
  std::int64_t PickItem(const RanSeqObject& container, ContainerState& state);
  void AdvanceContainerPlayer(ContainerPlayer& player, std::uint64_t time);
  void ContainerItemEnded(std::uint32_t playerId, std::uint32_t serial, std::uint64_t end);
  void FinishContainerPlayer(ContainerPlayer& player, std::uint64_t time);
  ContainerPlayer* FindContainerPlayer(std::uint32_t id);

  // Music players (music.cpp).
  void StartSegment(MusicPlayer& player, std::uint32_t segmentId, std::uint64_t start);
  void FinishMusicPlayer(MusicPlayer& player);
  MusicPlayer* FindMusicPlayer(std::uint32_t id);
  // The next segment of the player's playlist walk; 0 when it is over.
  std::uint32_t NextPlaylistSegment(MusicPlayer& player);

  // Shared look-ups at the present frame (lookups.cpp).
  // Whether the bus or one of its ancestors has `id`; false for no such bus.
  bool BusInChain(std::uint32_t busId, std::uint32_t id) const;
  // Whether an action's scope and target cover something playing on
  // `gameObject` from `node` into `busId`; `actionGameObject` is the action's own.
  bool ActionMatches(const ActionObject& action, std::uint64_t gameObject, const NodeInfo* node,
                     std::uint32_t busId, std::uint64_t actionGameObject) const;
  // The object's own value, else the global one, else the banks' default, else 0.
  float GameParameterValue(std::uint32_t parameterId, std::uint64_t gameObject) const;
  float SumParameterCurves(std::span<const RtpcBinding> bindings, std::uint32_t kind,
                           std::uint64_t gameObject) const;
  void AddActionModifiers(std::uint32_t targetId, std::uint64_t gameObject, float& volume, float& pitch,
                          float& lowPass, float& busVolume) const;
  // Slots: 0 volume, 1 pitch, 2 low-pass, 3 bus volume, 4 and 5 the two further properties.
  float SumStateRamps(std::span<const std::uint32_t> bindings, std::size_t slot) const;
  // Where the voice sounds from: its automation path placed around the
  // listener, else the game object's position, else the listener's.
  Vec3 EmitterPosition(const Voice& voice, const GameObject& object) const;

  // Loaded content; every table below points into it.
  std::unique_ptr<BankSet> banks_;

  // Set-up tables.
  std::unordered_map<std::uint32_t, const EventObject*> events_;
  std::unordered_map<std::uint32_t, const DialogueEventObject*> dialogueEvents_;
  std::unordered_map<std::uint32_t, std::unique_ptr<NodeInfo>> nodes_;
  std::unordered_map<std::uint32_t, std::unique_ptr<BusState>> buses_;
  std::vector<BusState*> busOrder_;
  BusState* masterBus_ = nullptr;
  std::vector<StateBinding> stateBindings_;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> stateGroupIndex_;
  std::unordered_map<std::uint32_t, const StateGroupSettings*> stateGroups_;
  std::unordered_map<std::uint32_t, float> gameParameterDefaults_;
  const EnvironmentCurves* environment_ = nullptr;
  float volumeThreshold_ = -80.0f;
  std::uint32_t voiceLimit_ = 256;

  // Request side.
  std::mutex commandMutex_;
  std::vector<EngineCommand> pendingCommands_;
  std::vector<EngineCommand> workingCommands_;
  std::atomic<std::uint32_t> nextPlayingId_{1};
  mutable std::mutex playingMutex_;
  std::unordered_map<std::uint32_t, std::uint32_t> playingEvents_;  // playing id -> event id
  std::unordered_map<std::uint32_t, std::uint32_t> eventCounts_;    // event id -> registered playing ids
  std::mutex notificationMutex_;
  std::vector<EngineNotification> notifications_;
  std::vector<EngineNotification> callbackNotifications_;
  std::vector<std::uint32_t> finishedPlayingIds_;
  mutable std::mutex statisticsMutex_;
  EngineStatistics statistics_;
  std::atomic<std::uint64_t> framesPlayed_{0};
  std::atomic<std::uint64_t> frameClock_{0};  // now_ as of the last block
  std::atomic<bool> muted_{false};
  std::atomic<std::uint16_t> rumbleWord_{0};
  ControllerCapture capture_;

  // Render state.
  std::uint64_t now_ = 0;
  std::uint64_t blockEnd_ = 0;
  std::uint64_t scheduleSerial_ = 0;
  std::uint32_t nextInstanceId_ = 1;
  std::mt19937 random_;
  float masterVolume_ = 1.0f;
  Listener listener_;
  std::unordered_map<std::uint64_t, GameObject> gameObjects_;
  std::unordered_map<std::uint32_t, Ramp> globalGameParameters_;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> mediaIdLists_;  // playing id -> media ids
  std::unordered_set<std::uint32_t> donorPlayingIds_;
  std::unordered_map<std::uint32_t, PlayingRecord> playingRecords_;
  std::unordered_set<std::uint64_t> pendingRemovals_;  // unregistered game objects
  std::unordered_set<std::uint32_t> reportedIds_;      // ids warned about once
  std::unordered_set<std::uint32_t> overBudgetEvents_;
  std::unordered_set<std::uint32_t> deepEvents_;  // events refused for nesting too deep, warned once
  std::uint32_t playBudget_ = kPlayBudget;
  std::vector<DelayedAction> delayedActions_;  // order not meaningful
  std::vector<DelayedAction> dueActions_;
  std::size_t dueRun_ = 0;  // the due actions before this one have run or are running
  std::vector<ScheduledStep> steps_;
  std::vector<ScheduledStep> dueSteps_;
  StepRunner stepRunner_;  // empty: RunScheduledStep; tests put their own here
  bool allPaused_ = false;
  // Where the fade-out of the pause of everything ends: the voices it pauses
  // play through the fade, and FramesPlayed counts with them until then.
  std::uint64_t allPausedFadeEnd_ = 0;
  std::uint32_t blockOffset_ = 0;  // of the block being rendered in the caller's buffer
  std::uint32_t voiceStarts_ = 0;  // voices started in the present block
  std::array<float, 2> blockPeak_{};
  std::array<float, 2> motorSums_{};  // of the present block, one per motor
  std::vector<std::unique_ptr<Voice>> voices_;  // in start order
  std::unordered_map<std::uint32_t, std::shared_ptr<const MotionGeneratorParams>> motionParams_;
  std::unordered_map<std::uint32_t, std::uint32_t> pathVariants_;  // positioning node id -> next path
  std::unordered_map<std::uint32_t, std::vector<ActionModifier>> actionModifiers_;  // by target id
  std::vector<std::unique_ptr<ContainerPlayer>> containerPlayers_;  // in creation order
  std::vector<std::unique_ptr<MusicPlayer>> musicPlayers_;          // in creation order
  std::unordered_map<std::uint64_t, ContainerState> containerStates_;  // by container and game object
  std::vector<std::unique_ptr<ContainerPlayer>> spareContainerPlayers_;
  std::vector<std::unique_ptr<MusicPlayer>> spareMusicPlayers_;
  std::unordered_map<std::uint32_t, std::uint32_t> states_;  // state group -> current state; absent: none
  std::int8_t traceRtpc_ = -1;  // HV_TRACE_RTPC, read at the first game-parameter action; -1 not yet
  std::array<std::vector<float>, kRenderBufferCount> renderBuffers_;
  bool trace_ = false;
  bool voiceTrace_ = VoiceTraceEnabled();
  AudioObjectMix* objectMix_ = nullptr;  // during RenderWithObjects only
  std::uint32_t objectFrames_ = 0;
};

}  // namespace hv::audio
