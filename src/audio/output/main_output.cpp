/*
 * Opens, watches and closes the one output the game's mix plays through. Open resolves the chosen
 * name to a device, tries the spatial route if wanted, then walks a list of channel layouts until
 * an SDL device, stream and callback all work together. From then on FeedStream answers the
 * stream's requests by running the render callback, while PollDeviceChanges compares the recorded
 * names and ids with what the device layer reports. It only reports that a reopen is due; the
 * caller has to call Open again. Close returns the object to the state from which Open starts.
 */
#include "audio/output/main_output.h"

#include <algorithm>
#include <utility>

#include "core/log.h"

namespace hv::audio {
namespace {

constexpr std::uint64_t kPollInterval = 1000000000;  // ns

// The channels the engine renders for a device of `actual` channels.
unsigned RendererFor(bool surround, int actual) {
  // Rounds down to a layout the engine has: 7 device channels give 6, and 4 give 2. Without
  // surround even an 8-channel device gets 2, and the SDL stream converts between the two.
  if (!surround) return 2;
  if (actual >= 8) return 8;
  if (actual >= 6) return 6;
  return 2;
}

// Samples are 4 bytes wide; FeedStream's byte arithmetic relies on this format.
sdl::AudioSpec F32(int channels, int rate) { return {sdl::kAudioF32, channels, rate}; }

}  // namespace

// Returns a reference to the one stored name, so a caller writes the setting through it. Open
// empties it for a moment during its fallback and then puts it back.
std::string& ChosenOutputDeviceName() {
  static std::string name;
  return name;
}

bool& SpatialSoundWanted() {
  static bool wanted = false;
  return wanted;
}

MainOutput::MainOutput(DeviceLayer& layer, spatial::SpatialSystem& spatial) : layer_(layer), spatialSystem_(spatial) {}

// FeedStream gets a raw pointer to this object, so the stream has to be gone before the members
// are.
MainOutput::~MainOutput() { Close(); }

bool MainOutput::Open(int rate, bool surround, RenderCallback render, ObjectsCallback objects) {
  Close();
  // A start still in progress counts as a failed open and is not waited for. render_ is still
  // empty at both early returns, since Close has just cleared it.
  if (layer_.IsAudioStartRunning()) {
    LogWarn("audio: the audio devices are still starting (surround requested: {})", surround);
    return false;
  }
  if (!layer_.EnsureAudioStarted()) {
    LogError("audio: SDL audio init failed (surround requested: {}): {} (audio drivers built in: {})", surround,
             layer_.GetError(), layer_.AudioDriverList());
    return false;
  }
  render_ = std::move(render);

  std::vector<std::uint32_t> ids;
  const std::vector<PlaybackDeviceInfo> devices = layer_.ListPlaybackDevices(&ids);
  const std::string& chosenName = ChosenOutputDeviceName();
  const OutputChoice choice = ChooseOutputDevice(devices, chosenName);
  choice_ = choice.status;
  LogInfo("audio: playback devices: {}", DescribePlaybackDevices(devices));
  if (choice.status == OutputChoiceStatus::ChosenMissing) {
    LogWarn("audio: the output device '{}' chosen in the settings is not connected; the system default plays until it "
            "is back",
            chosenName);
  }
  // `ids` runs parallel to `devices`, so the index found by name also selects the SDL id.
  const bool chosen = choice.status == OutputChoiceStatus::Chosen && choice.index < ids.size();
  const std::uint32_t target = chosen ? ids[choice.index] : sdl::kDefaultPlaybackDevice;
  // 0 records that no particular device was chosen, and PollDeviceChanges then skips its check for
  // a chosen device going away.
  chosenDeviceId_ = chosen ? target : 0;
  // Kept so that the poll can notice a new default while the spatial route plays.
  defaultNameAtOpen_ = layer_.DefaultPlaybackDeviceName();

  if (SpatialSoundWanted()) {
    // Null means the default device, for which Start gets an empty endpoint id. A chosen device
    // without an endpoint id must not take that path, or the sound would play on the default
    // instead of on it.
    const PlaybackDeviceInfo* device = chosen && choice.index < devices.size() ? &devices[choice.index] : nullptr;
    if (device && device->endpointId.empty()) {
      LogInfo("audio: spatial sound: '{}' has no single Windows endpoint of that name, so it plays through the "
              "ordinary output",
              device->name);
    } else {
      std::unique_ptr<SpatialOutput> spatial = SpatialOutput::Create(spatialSystem_);
      // render_ is passed as a copy because the SDL route below still needs it when Start fails.
      if (spatial->Start(rate, render_, std::move(objects), device ? device->endpointId : std::string())) {
        spatial_ = std::move(spatial);
        rendererChannels_ = 8;
        deviceName_ = spatial_->FriendlyName();
        endpointId_ = spatial_->EndpointId();
        LogMainOutput("Windows spatial sound");
        return true;
      }
    }
  }

  // -1 stands for an unknown format; it is no reason to give up, and with surround it leads to the
  // order 8, 6, 2.
  int preferred = -1;
  if (const std::optional<sdl::AudioSpec> format = layer_.DeviceFormat(target)) {
    preferred = format->channels;
  } else {
    LogWarn("audio: could not query preferred playback format (surround requested: {}): {}", surround,
            layer_.GetError());
  }
  LogInfo("audio: opening playback (surround requested: {}, preferred channels: {})", surround, preferred);

  std::vector<int> layouts{2};
  // The device's own layout goes first: 6 or 7 preferred channels try 6 before 8. Every order ends
  // in 2, so stereo remains as the last resort.
  if (surround) layouts = preferred == 6 || preferred == 7 ? std::vector<int>{6, 8, 2} : std::vector<int>{8, 6, 2};
  std::string lastError;
  // Each failed attempt must release all it acquired before it continues, since the next one opens
  // the device anew.
  for (const int requested : layouts) {
    const std::uint32_t opened = layer_.OpenDevice(target, F32(requested, rate));
    if (opened == 0) {
      lastError = layer_.GetError();
      LogWarn("audio: {}-channel device open failed (surround requested: {}, preferred channels: {}): {}", requested,
              surround, preferred, lastError);
      continue;
    }
    const std::optional<sdl::AudioSpec> openedFormat = layer_.DeviceFormat(opened);
    if (!openedFormat) {
      lastError = layer_.GetError();
      LogWarn("audio: could not query opened {}-channel device (surround requested: {}): {}", requested, surround,
              lastError);
      layer_.CloseDevice(opened);
      continue;
    }
    const int actual = openedFormat->channels;
    unsigned renderer = RendererFor(surround, actual);
    // A surround request that came back as less than 6 channels is given up in favour of the next
    // layout. The stereo request is exempt, so the last attempt accepts whatever width it gets.
    if (surround && actual < 6 && requested > 2) {
      LogInfo("audio: {}-channel request opened as {} channels; probing next layout", requested, actual);
      layer_.CloseDevice(opened);
      continue;
    }
    DeviceLayer::StreamHandle stream = layer_.CreateStream(F32(static_cast<int>(renderer), rate));
    if (!stream) {
      lastError = layer_.GetError();
      LogWarn("audio: could not create {}-channel stream for {}-channel device: {}", renderer, actual, lastError);
      layer_.CloseDevice(opened);
      continue;
    }
    // Releases in reverse order of setup. `bound` says whether the stream was attached yet, so a
    // failed bind doesn't lead to an unbind.
    const auto undo = [&](bool bound) {
      if (bound) layer_.UnbindStream(stream);
      layer_.DestroyStream(stream);
      layer_.CloseDevice(opened);
    };
    if (!layer_.BindStream(opened, stream)) {
      lastError = layer_.GetError();
      LogWarn("audio: could not bind {}-channel stream to {}-channel device: {}", renderer, actual, lastError);
      undo(false);
      continue;
    }
    sdl::AudioSpec input, output;
    if (!layer_.StreamFormat(stream, &input, &output)) {
      lastError = layer_.GetError();
      LogWarn("audio: could not query bound stream format: {}", lastError);
      undo(true);
      continue;
    }
    // The output side of the bound stream is what really plays and may differ from the width read
    // off the device, so the layout is judged a second time from it.
    const int bound = output.channels;
    const unsigned fromBound = RendererFor(surround, bound);
    if (surround && bound < 6 && requested > 2) {
      LogInfo("audio: bound {}-channel stream has {} output channels; probing next layout", renderer, bound);
      undo(true);
      continue;
    }
    renderer = fromBound;
    // Only needed when the bound width changes the decision: a stream created for 8 channels but
    // bound to 6 gets its input set to 6, so that FeedStream's frames match what the stream
    // expects.
    if (static_cast<int>(renderer) != input.channels && !layer_.SetStreamFormat(stream, F32(static_cast<int>(renderer), rate))) {
      lastError = layer_.GetError();
      LogWarn("audio: could not match stream input to {} actual output channels: {}", renderer, lastError);
      undo(true);
      continue;
    }
    // The callback may run on the device thread as soon as it is installed, and it reads
    // rendererChannels_, so the members come first.
    stream_ = stream;
    device_ = opened;
    rendererChannels_ = renderer;
    if (!layer_.SetStreamGetCallback(stream, &MainOutput::FeedStream, this)) {
      lastError = layer_.GetError();
      LogWarn("audio: could not install playback callback: {}", lastError);
      // undo frees the handles, so the members must forget them or a later Close would free them
      // again.
      stream_ = nullptr;
      device_ = 0;
      rendererChannels_ = 2;
      undo(true);
      continue;
    }
    // A failed resume ends the whole attempt without trying other layouts. The error text is read
    // before Close makes further calls into the layer, and Close can do the cleanup because the
    // members already own the handles.
    if (!layer_.ResumeDevice(opened)) {
      LogError("audio: could not resume playback device (surround requested: {}, preferred channels: {}, requested "
               "channels: {}, actual channels: {}, renderer channels: {}): {}",
               surround, preferred, requested, bound, renderer, layer_.GetError());
      Close();
      layer_.LogAudioReport();
      return false;
    }
    LogInfo("audio: playback at {} Hz (surround requested: {}, preferred channels: {}, requested channels: {}, actual "
            "channels: {}, renderer channels: {})",
            rate, surround, preferred, requested, bound, renderer);
    layer_.LogAudioReport();
    // The name is asked of the opened device, not taken from the setting, so it also identifies
    // the device behind the system default. The endpoint id is then looked up by that name and
    // stays empty when the list has none.
    deviceName_ = layer_.DeviceName(opened).value_or(std::string());
    endpointId_.clear();
    for (const PlaybackDeviceInfo& device : devices)
      if (device.name == deviceName_) endpointId_ = device.endpointId;
    LogMainOutput("the ordinary output");
    return true;
  }

  if (lastError.empty()) lastError = layer_.GetError();
  if (chosen) {
    // Logged before the setting is emptied, because chosenName refers to that same string.
    LogWarn("audio: the chosen output device '{}' would not open ({}); the system default plays instead", chosenName,
            lastError);
    // The nested Open begins with Close, which drops render_, so the callback is copied out first.
    RenderCallback again = render_;
    // With the name empty the nested call takes the default device and has `chosen` false, so it
    // can't recurse again. The user's setting is restored afterwards whatever the outcome.
    std::string name = std::exchange(ChosenOutputDeviceName(), std::string());
    const bool opened = Open(rate, surround, std::move(again), ObjectsCallback());
    ChosenOutputDeviceName() = std::move(name);
    return opened;
  }
  LogError("audio: cannot open playback device (surround requested: {}, preferred channels: {}, last error: {})",
           surround, preferred, lastError);
  // The loop has already released each stream and device, so only the remaining fields are reset.
  render_ = nullptr;
  rendererChannels_ = 2;
  choice_ = OutputChoiceStatus::SystemDefault;
  chosenDeviceId_ = 0;
  layer_.LogAudioReport();
  return false;
}

// May be called repeatedly and on an output that never opened, as each handle is tested and then
// cleared. nextCheck_ is kept, so reopening doesn't bring the next poll forward.
void MainOutput::Close() {
  spatial_.reset();
  if (stream_) {
    // The stream is detached and destroyed before its device closes, and render_ is dropped only
    // after that, since FeedStream calls it.
    layer_.UnbindStream(stream_);
    layer_.DestroyStream(stream_);
    stream_ = nullptr;
  }
  if (device_ != 0) {
    layer_.CloseDevice(device_);
    device_ = 0;
  }
  render_ = nullptr;
  rendererChannels_ = 2;
  deviceName_.clear();
  endpointId_.clear();
  defaultNameAtOpen_.clear();
  chosenDeviceId_ = 0;
  choice_ = OutputChoiceStatus::SystemDefault;
}

void MainOutput::LogMainOutput(const std::string& through) {
  // Both default texts end in "the system default" and get " device" added; the chosen text is
  // complete as it is.
  std::string choice = choice_ == OutputChoiceStatus::Chosen ? std::string("chosen in the settings")
                                                              : std::string(OutputChoiceText(choice_)) + " device";
  LogInfo("audio: main output '{}' (endpoint {}), {}, through {}", deviceName_.empty() ? "?" : deviceName_,
          endpointId_.empty() ? "id unknown" : endpointId_, choice, through);
  const ControllerEndpoint kind = ControllerEndpointKind(deviceName_);
  if (kind == ControllerEndpoint::None) return;
  // Playing on the controller is only noted when the user picked it. When it came from the system
  // default it is a warning, with directions for choosing another device.
  if (choice_ == OutputChoiceStatus::Chosen) {
    LogInfo("audio: the chosen main output is the {} controller's own audio endpoint: the whole game plays on the "
            "controller",
            ControllerEndpointName(kind));
  } else {
    LogWarn("audio: the system's default playback device is the {} controller's own audio endpoint, so the whole game "
            "plays on the controller; choose headphones or speakers under PC settings > Sound > Output device (the "
            "game does not change the system default)",
            ControllerEndpointName(kind));
  }
}

bool MainOutput::PollDeviceChanges(std::uint64_t now) {
  // nextCheck_ starts at 0, so the first poll with an open output does its work at once. After a
  // check at 5.2 s the next one happens at 6.2 s or later.
  if ((!stream_ && !spatial_) || now < nextCheck_) return false;
  nextCheck_ = now + kPollInterval;
  if (choice_ == OutputChoiceStatus::ChosenMissing) {
    const std::string& chosenName = ChosenOutputDeviceName();
    for (const std::uint32_t id : layer_.PlaybackDeviceIds()) {
      // A device whose name can't be read compares unequal to the chosen name, so it never
      // triggers a reopen.
      if (layer_.DeviceName(id) == chosenName) {
        LogInfo("audio: the chosen output device '{}' is connected again; the main output moves to it", chosenName);
        return true;
      }
    }
  }
  if (choice_ == OutputChoiceStatus::Chosen && chosenDeviceId_ != 0) {
    // A device that went away and came back between two polls may be listed
    // under its old id, but SDL2 has stopped what was opened on it.
    const std::vector<std::uint32_t> ids = layer_.PlaybackDeviceIds();
    // On the spatial route device_ is 0, so only the id list decides there; on the SDL route the
    // opened device must be present as well.
    if (std::find(ids.begin(), ids.end(), chosenDeviceId_) == ids.end() ||
        (device_ != 0 && !layer_.DevicePresent(device_))) {
      LogWarn("audio: the chosen output device '{}' went away; the system default plays until it is back", deviceName_);
      return true;
    }
  }
  // SDL2 stops a device that went away, one opened on the default as well,
  // and does not move its stream to the next default: only a reopen plays.
  if (device_ != 0 && !layer_.DevicePresent(device_)) {
    LogWarn("audio: the playback device '{}' stopped; the main output opens again on the system default", deviceName_);
    return true;
  }
  if (spatial_) {
    // Windows does not move a spatial stream: a new default needs a reopen.
    if (choice_ == OutputChoiceStatus::Chosen) return false;
    const std::string name = layer_.DefaultPlaybackDeviceName();
    // An empty name means the default is unknown at the moment, which is not treated as a change.
    if (!name.empty() && name != defaultNameAtOpen_) {
      LogInfo("audio: the system's default playback device is now '{}'; the spatial output moves to it from '{}'", name,
              deviceName_);
      return true;
    }
    return false;
  }
  const std::optional<std::string> name = layer_.DeviceName(device_);
  // Only the recorded name and endpoint id are brought up to date here. The stream goes on as it
  // is, so the function still returns false.
  if (name && !name->empty() && *name != deviceName_) {
    const std::string old = std::exchange(deviceName_, *name);
    endpointId_.clear();
    for (const PlaybackDeviceInfo& endpoint : layer_.ListRenderEndpoints())
      if (endpoint.name == deviceName_) endpointId_ = endpoint.endpointId;
    LogInfo("audio: the main output moved from '{}' to '{}' (the system's default playback device changed)", old,
            deviceName_);
    LogMainOutput("the ordinary output");
  }
  return false;
}

// `additional` is the number of bytes the stream wants now. Whole frames only are rendered: with 8
// channels a frame is 32 bytes, so 4100 bytes give 128 frames, 1024 samples and 4096 bytes, and
// the last 4 are left out.
void MainOutput::FeedStream(void* userdata, sdl::AudioStream* stream, int additional, int total) {
  (void)total;
  auto* output = static_cast<MainOutput*>(userdata);
  if (additional <= 0 || !output->render_) return;
  const unsigned channels = output->rendererChannels_;
  const int frameBytes = static_cast<int>(channels) * 4;
  if (additional < frameBytes) return;
  const auto frames = static_cast<unsigned>(additional / frameBytes);
  const std::size_t samples = static_cast<std::size_t>(frames) * channels;
  // The buffer only grows, so allocation on the device thread stops once the largest request has
  // been seen. Old samples are not cleared, so the render callback has to fill every frame it is
  // asked for.
  if (output->buffer_.size() < samples) output->buffer_.resize(samples, 0.0f);
  output->render_(output->buffer_.data(), frames, channels);
  output->layer_.PutStreamData(stream, output->buffer_.data(), static_cast<int>(samples * 4));
}

}  // namespace hv::audio
