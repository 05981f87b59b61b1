/*
 * Plays the engine's 7.1 mix as static spatial audio objects, with positioned sounds as dynamic
 * ones. Start builds a chain in which each step needs the one before: COM, endpoint, client,
 * stream, bed objects, render thread. Once COM is up, a failed step calls Stop, which copes with a
 * half-built chain. The render loop then waits on the stream's event, lets one callback fill an
 * interleaved bed, spreads it over the bed objects and updates the dynamic objects from the same
 * callback's mix.
 */
#include "audio/output/spatial_output.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "core/log.h"
#include "platform/threads.h"

namespace hv::audio {
namespace {

// Stop does not signal the event, so this also bounds how long the render thread can sleep before
// it sees the cleared running flag.
constexpr std::uint32_t kWaitMilliseconds = 100;

std::uint32_t Code(spatial::Result result) { return static_cast<std::uint32_t>(result); }

}  // namespace

std::unique_ptr<SpatialOutput> SpatialOutput::Create(spatial::SpatialSystem& system) {
  return std::unique_ptr<SpatialOutput>(new SpatialOutput(system));
}

SpatialOutput::~SpatialOutput() { Stop(); }

bool SpatialOutput::Start(int rate, RenderCallback render, ObjectsCallback objects, std::string endpointId) {
  // A restart must join the old render thread first: assigning to a std::thread that is still
  // joinable terminates the program.
  Stop();
  const spatial::Result com = system_.InitializeThread();
  if (spatial::Failed(com) && com != spatial::kChangedMode) {
    LogWarn("audio: spatial sound: COM initialization failed ({:#x})", Code(com));
    return false;
  }
  // kChangedMode means the thread already has COM in another mode. That is usable, but only a
  // successful initialisation is paired with UninitializeThread in Stop.
  comInitialised_ = !spatial::Failed(com);

  const bool chosen = !endpointId.empty();
  std::unique_ptr<spatial::DeviceEnumerator> enumerator;
  spatial::Result result = system_.CreateDeviceEnumerator(&enumerator);
  std::unique_ptr<spatial::Endpoint> device;
  if (!spatial::Failed(result) && enumerator) {
    result = chosen ? enumerator->GetDevice(endpointId, &device) : enumerator->GetDefaultRenderEndpoint(&device);
  }
  if (spatial::Failed(result) || !device) {
    if (chosen) {
      LogWarn("audio: spatial sound: the chosen playback endpoint {} is not available ({:#x})", endpointId,
              Code(result));
    } else {
      LogWarn("audio: spatial sound: no default playback device");
    }
    Stop();
    return false;
  }

  std::string id;
  // If the id cannot be read, the requested one stands in; for the default device that is empty
  // and is logged as "?".
  endpointId_ = spatial::Failed(device->GetId(&id)) ? endpointId : std::move(id);
  friendlyName_ = device->FriendlyName().value_or(std::string());

  if (spatial::Failed(device->ActivateSpatialClient(&client_)) || !client_) {
    LogInfo("audio: spatial sound is not available for this device (turn on Windows Sonic or Dolby Atmos in "
            "Windows' sound settings)");
    Stop();
    return false;
  }

  spatial::ObjectFormat format;
  format.samplesPerSecond = static_cast<std::uint32_t>(rate);
  // One mono float is 4 bytes, so 48000 Hz gives 192000 bytes per second.
  format.averageBytesPerSecond = static_cast<std::uint32_t>(rate) * 4;
  if (spatial::Failed(client_->IsAudioObjectFormatSupported(format))) {
    LogInfo("audio: spatial sound: {} Hz float objects not supported", rate);
    Stop();
    return false;
  }

  std::uint32_t mask = 0;
  // All eight bits, 1 to 8, must be present: a mask of 0x0FE lacks bit 8 and is refused.
  if (spatial::Failed(client_->GetNativeStaticObjectTypeMask(&mask)) || (mask & kBedMask) != kBedMask) {
    LogInfo("audio: spatial sound: the full 7.1 bed is unavailable, using ordinary playback");
    Stop();
    return false;
  }

  std::uint32_t offered = 0;
  const bool countKnown = !spatial::Failed(client_->GetMaxDynamicObjectCount(&offered));
  // An offer of 100 is cut to 32 and one of 20 stays 20. An unknown count or an empty callback
  // gives 0, which selects the bed-only path.
  dynamicLimit_ = countKnown && objects ? std::min(offered, kMaxDynamicObjects) : 0;

  event_ = system_.CreateEvent();
  spatial::StreamActivationParams params;
  params.format = format;
  params.staticObjectMask = kBedMask;
  params.maxDynamicObjects = dynamicLimit_;
  params.event = event_.get();
  // A missing event is turned into kFail so that it shares the failure path below.
  result = event_ ? client_->ActivateSpatialAudioStream(params, &stream_) : spatial::kFail;
  if (spatial::Failed(result) || !stream_) {
    LogInfo("audio: spatial sound stream not activated ({:#x}): no spatial format is on for this device",
            Code(spatial::Failed(result) ? result : spatial::kFail));
    Stop();
    return false;
  }

  int activated = 0;
  for (std::size_t i = 0; i < kBedChannels; ++i) {
    if (!spatial::Failed(stream_->ActivateSpatialAudioObject(kBedTypes[i], &bed_[i])) && bed_[i]) ++activated;
  }
  // The stream is started only once all eight bed objects exist.
  if (activated != static_cast<int>(kBedChannels) || spatial::Failed(stream_->Start())) {
    LogWarn("audio: spatial sound: the full 7.1 bed could not start, using ordinary playback");
    Stop();
    return false;
  }

  // The render thread reads the callbacks and counters without a lock, so they are set before it
  // is launched. The flag must be true by then too, or the loop would end at once.
  render_ = std::move(render);
  objects_ = std::move(objects);
  objectBlocks_ = 0;
  mostObjects_ = 0;
  running_.store(true, std::memory_order_release);
  try {
    std::function<void()> body = [this] { RenderLoop(); };
    renderThread_ = threadStart_ ? threadStart_(std::move(body)) : StartThread(std::move(body));
  } catch (const std::exception& e) {
    // Too many threads or too little memory: like any other failed step,
    // the main output falls back to ordinary playback.
    LogWarn("audio: spatial sound: the render thread cannot start ({}), using ordinary playback", e.what());
    Stop();
    return false;
  }

  std::string state;
  if (!countKnown) {
    state = "whether a spatial format is on is not known";
  } else if (offered > 0) {
    state = fmt::format("a spatial format is on: the positioned sounds play as up to {} dynamic objects of the {} it "
                        "offers",
                        dynamicLimit_, offered);
  } else {
    state = "no spatial format is on for this device, so Windows mixes the bed down to its channels";
  }
  LogInfo("audio: playback through Windows spatial sound at {} Hz, a bed of {} static objects, on '{}' (endpoint {}, "
          "{}); {}",
          rate, activated, friendlyName_.empty() ? "?" : friendlyName_, endpointId_.empty() ? "?" : endpointId_,
          chosen ? "chosen in the settings" : "the default device", state);
  return true;
}

void SpatialOutput::Stop() {
  running_.exchange(false, std::memory_order_acq_rel);
  // Everything below relies on the render thread being gone. A callback must not call Stop, since
  // a thread cannot join itself.
  if (renderThread_.joinable()) renderThread_.join();
  if (objectBlocks_ > 0) {
    LogInfo("audio: spatial sound: {} blocks with dynamic objects, at most {} at once", objectBlocks_, mostObjects_);
    objectBlocks_ = 0;
    mostObjects_ = 0;
  }
  if (stream_) stream_->Stop();
  // Objects go before their stream, the stream before its client, and the event after the stream
  // that was given its raw pointer.
  for (auto& object : bed_) object.reset();
  liveObjects_.clear();
  mix_ = AudioObjectMix();
  dynamicLimit_ = 0;
  objects_ = nullptr;
  render_ = nullptr;
  stream_.reset();
  client_.reset();
  friendlyName_.clear();
  endpointId_.clear();
  event_.reset();
  // COM initialisation belongs to a thread, so Stop has to run on the thread that called Start,
  // after the interfaces are released.
  if (comInitialised_) {
    system_.UninitializeThread();
    comInitialised_ = false;
  }
}

void SpatialOutput::RenderLoop() {
  const bool com = !spatial::Failed(system_.InitializeThread());
  while (running_.load(std::memory_order_acquire)) {
    if (!event_->Wait(kWaitMilliseconds)) continue;
    std::uint32_t available = 0;
    std::uint32_t frames = 0;
    // A failed begin skips the matching end as well; a successful one reaches it even with 0
    // frames.
    if (spatial::Failed(stream_->BeginUpdatingAudioObjects(&available, &frames))) continue;
    if (frames > 0) {
      // Zeroing first means silence wherever the callback writes nothing.
      bedBuffer_.assign(static_cast<std::size_t>(frames) * kBedChannels, 0.0f);
      if (DynamicObjectsOn()) {
        const auto live = static_cast<std::uint32_t>(liveObjects_.size());
        // Objects already held can be used again, so they are added to the free ones: 5 available
        // and 10 live allow 15, within the limit.
        mix_.maxCount = std::min(available + live, dynamicLimit_);
        objects_(bedBuffer_.data(), frames, mix_);
      } else if (render_) {
        render_(bedBuffer_.data(), frames, kBedChannels);
      }
      for (std::size_t i = 0; i < kBedChannels; ++i) {
        if (!bed_[i]) continue;
        float* buffer = nullptr;
        std::uint32_t bytes = 0;
        if (spatial::Failed(bed_[i]->GetBuffer(&buffer, &bytes)) || !buffer) continue;
        const std::uint32_t n = std::min(bytes / 4, frames);
        // Picks one channel out of the interleaved bed: frame 2 of channel 3 is at 2 * 8 + 3 = 19.
        for (std::uint32_t s = 0; s < n; ++s) buffer[s] = bedBuffer_[static_cast<std::size_t>(s) * kBedChannels + i];
      }
      if (DynamicObjectsOn()) UpdateDynamicObjects(frames);
    }
    stream_->EndUpdatingAudioObjects();
  }
  if (com) system_.UninitializeThread();
}

void SpatialOutput::UpdateDynamicObjects(unsigned frames) {
  const std::uint32_t count = std::min<std::uint32_t>(mix_.count, static_cast<std::uint32_t>(mix_.objects.size()));
  const auto inMix = [this, count](std::uint32_t id) {
    for (std::uint32_t i = 0; i < count; ++i)
      if (mix_.objects[i].id == id) return true;
    return false;
  };
  // Ids are collected first because erasing from the map while iterating over it would invalidate
  // the loop's iterator.
  scratchIds_.clear();
  for (const auto& [id, object] : liveObjects_)
    if (!inMix(id)) scratchIds_.push_back(id);
  for (const std::uint32_t id : scratchIds_) {
    const auto it = liveObjects_.find(id);
    if (it->second) it->second->SetEndOfStream(0);
    liveObjects_.erase(it);
  }

  for (std::uint32_t i = 0; i < count; ++i) {
    const AudioObjectMix::Object& entry = mix_.objects[i];
    // A known id finds its existing object, so a sound keeps the same one from buffer to buffer; a
    // new id gets a null entry to fill.
    std::unique_ptr<spatial::AudioObject>& object = liveObjects_[entry.id];
    if (!object) {
      if (spatial::Failed(stream_->ActivateSpatialAudioObject(spatial::kObjectDynamic, &object)) || !object) {
        // Removing the null entry lets the next buffer try again. The reference `object` dangles
        // from here, hence the immediate continue.
        liveObjects_.erase(entry.id);
        continue;
      }
    }
    // The mix's z axis runs opposite to the spatial API's: z = 2 is passed as -2.
    object->SetPosition(entry.x, entry.y, -entry.z);
    object->SetVolume(1.0f);
    float* buffer = nullptr;
    std::uint32_t bytes = 0;
    if (spatial::Failed(object->GetBuffer(&buffer, &bytes)) || !buffer) continue;
    const std::size_t n = std::min<std::size_t>({bytes / 4, frames, entry.samples.size()});
    // Clamped like the engine's own output: a sample that is not finite is 0.
    for (std::size_t s = 0; s < n; ++s) {
      const float x = entry.samples[s];
      buffer[s] = std::isfinite(x) ? std::clamp(x, -1.0f, 1.0f) : 0.0f;
    }
  }
  ++objectBlocks_;
  mostObjects_ = std::max(mostObjects_, count);
}

}  // namespace hv::audio
