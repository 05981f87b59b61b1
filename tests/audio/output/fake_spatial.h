// A fake of Windows spatial sound for the spatial output's tests: endpoints,
// a client whose answers the test sets, a render stream that hands out
// objects which record what they were given (also after their release), and
// an event the test signals. Pump hands the render thread one buffer and
// returns once the thread has finished it, so tests need no sleeps.
//
// Everything is guarded by one mutex; an object's samples are written by the
// render thread between its GetBuffer and the end of the update, and read by
// the test after Pump returns.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/spatial_audio.h"

namespace hv::test {

// The fake hands out a chain: enumerator, device, client, stream, objects. Each holds a reference
// back to the fake, where the answers and the records live, so the fake must outlive whatever it
// handed out.
class FakeSpatial : public spatial::SpatialSystem {
 public:
  // What an activated object received.
  struct ObjectRecord {
    std::uint32_t type = 0;
    // GetBuffer refills it with -9 at the start of an update, so a sample that still reads -9 was
    // never written.
    std::vector<float> samples;  // its buffer of the last update
    std::array<float, 3> position{};
    float volume = 0.0f;
    int endOfStream = 0;  // SetEndOfStream(0) calls
    // Set by the object's destructor; the record itself lives on in the fake's list.
    bool released = false;
  };

  // Answers; set them before Start.
  spatial::Result comResult = spatial::kOk;
  bool enumeratorFails = false;
  bool hasDefault = true;
  std::string defaultId = "{default}";
  // The ids GetDevice accepts; others give kNotFound. The default endpoint is not looked up here.
  std::set<std::string> endpointIds = {"{chosen}"};
  bool getIdFails = false;
  // Without a value the endpoint has no readable name.
  std::optional<std::string> friendlyName = std::string("Speakers");
  bool clientFails = false;
  bool formatFails = false;
  spatial::Result maskResult = spatial::kOk;
  // 0x1FF sets the nine lowest bits.
  std::uint32_t mask = 0x1FF;
  spatial::Result countResult = spatial::kOk;
  std::uint32_t maxDynamic = 0;
  spatial::Result streamResult = spatial::kOk;
  std::set<std::uint32_t> refusedTypes;  // object types whose activation fails
  spatial::Result startResult = spatial::kOk;
  bool beginFails = false;
  // Lets a buffer differ in size from the update: with 8 here and an update of 16 frames, an
  // object gets 8 samples, reported as 32 bytes.
  std::uint32_t objectBufferFrames = 0;  // 0: as many as the update's frames

  // Seen.
  spatial::StreamActivationParams params;
  spatial::ObjectFormat checkedFormat;
  int threadInits = 0;
  int threadUninits = 0;
  int streamStops = 0;
  // Written before the lookup is answered, so it also tells of an endpoint that was not found.
  std::string lookedUp;  // the endpoint id asked for, or "default"

  // Hands the render thread one buffer of `frames` frames with `available`
  // dynamic objects and waits until it has finished it.
  void Pump(std::uint32_t frames, std::uint32_t available) {
    // Call this only from a thread other than the render thread, and only while that thread is
    // running: the wait below has no timeout and ends only when an update is finished or its begin
    // fails.
    std::unique_lock lock(mutex_);
    frames_ = frames;
    available_ = available;
    // The target is fixed under the lock before the wake is given, so an update that finishes
    // early cannot be missed. With 3 handled so far, the wait ends at 4.
    const std::uint64_t target = handled_ + 1;
    ++wakes_;
    changed_.notify_all();
    // Waiting gives up the mutex, which the render thread needs for its own calls.
    changed_.wait(lock, [&] { return handled_ >= target; });
  }
  // From now on the event's waits time out at once, so a stop need not wait
  // for its timeout.
  void Release() {
    // A wake that is still pending is delivered first; only after that do waits return false
    // without delay.
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  // Returns copies in the order of activation, so a test can keep and compare them while later
  // updates overwrite the records.
  std::vector<ObjectRecord> Objects() const {
    std::lock_guard lock(mutex_);
    std::vector<ObjectRecord> out;
    for (const auto& record : objects_) out.push_back(*record);
    return out;
  }
  std::vector<ObjectRecord> Dynamic() const {
    // Takes no lock itself: Objects does, and std::mutex must not be locked twice by one thread.
    // Moving the records out is fine, since they are copies already.
    std::vector<ObjectRecord> out;
    for (ObjectRecord& r : Objects())
      if (r.type == spatial::kObjectDynamic) out.push_back(std::move(r));
    return out;
  }

  spatial::Result InitializeThread() override {
    std::lock_guard lock(mutex_);
    // Counted whatever comResult says, so a failed initialization shows up here as well.
    ++threadInits;
    return comResult;
  }
  void UninitializeThread() override {
    std::lock_guard lock(mutex_);
    ++threadUninits;
  }
  spatial::Result CreateDeviceEnumerator(std::unique_ptr<spatial::DeviceEnumerator>* enumerator) override {
    if (enumeratorFails) return spatial::kFail;
    *enumerator = std::make_unique<Enumerator>(*this);
    return spatial::kOk;
  }
  // Events share the fake's counters, so a second event would draw on the same wakes.
  std::unique_ptr<spatial::Event> CreateEvent() override { return std::make_unique<FakeEvent>(*this); }

 private:
  class FakeObject : public spatial::AudioObject {
   public:
    FakeObject(FakeSpatial& fake, std::shared_ptr<ObjectRecord> record) : fake_(fake), record_(std::move(record)) {}
    ~FakeObject() override {
      // Destroying an object takes the mutex, so no code may drop one while holding it.
      std::lock_guard lock(fake_.mutex_);
      record_->released = true;
    }
    spatial::Result GetBuffer(float** buffer, std::uint32_t* bytes) override {
      std::lock_guard lock(fake_.mutex_);
      // The size is reported in bytes, four for each float: 16 frames give 64.
      const std::uint32_t frames = fake_.objectBufferFrames ? fake_.objectBufferFrames : fake_.frames_;
      // The filler lies outside the usual range of -1 to 1, so it cannot pass for rendered sound.
      // Refilling may move the storage, so a pointer from an earlier update must not be used
      // again.
      record_->samples.assign(frames, -9.0f);
      *buffer = record_->samples.data();
      *bytes = frames * 4;
      return spatial::kOk;
    }
    spatial::Result SetEndOfStream(std::uint32_t frames) override {
      std::lock_guard lock(fake_.mutex_);
      // Only a call with 0 frames is counted; other lengths are accepted without a trace.
      if (frames == 0) ++record_->endOfStream;
      return spatial::kOk;
    }
    spatial::Result SetPosition(float x, float y, float z) override {
      std::lock_guard lock(fake_.mutex_);
      record_->position = {x, y, z};
      return spatial::kOk;
    }
    spatial::Result SetVolume(float volume) override {
      std::lock_guard lock(fake_.mutex_);
      record_->volume = volume;
      return spatial::kOk;
    }

   private:
    FakeSpatial& fake_;
    std::shared_ptr<ObjectRecord> record_;
  };

  class Stream : public spatial::ObjectRenderStream {
   public:
    explicit Stream(FakeSpatial& fake) : fake_(fake) {}
    spatial::Result Start() override { return fake_.startResult; }
    spatial::Result Stop() override {
      std::lock_guard lock(fake_.mutex_);
      ++fake_.streamStops;
      return spatial::kOk;
    }
    spatial::Result BeginUpdatingAudioObjects(std::uint32_t* available, std::uint32_t* frames) override {
      std::lock_guard lock(fake_.mutex_);
      // No end of update is expected after a failed begin, so the buffer counts as handled here;
      // otherwise Pump would wait for ever.
      if (fake_.beginFails) {
        ++fake_.handled_;
        fake_.changed_.notify_all();
        return spatial::kFail;
      }
      *available = fake_.available_;
      *frames = fake_.frames_;
      return spatial::kOk;
    }
    spatial::Result EndUpdatingAudioObjects() override {
      std::lock_guard lock(fake_.mutex_);
      // This is what lets Pump return, so the samples must be written before the update ends.
      ++fake_.handled_;
      fake_.changed_.notify_all();
      return spatial::kOk;
    }
    spatial::Result ActivateSpatialAudioObject(std::uint32_t type,
                                               std::unique_ptr<spatial::AudioObject>* object) override {
      std::lock_guard lock(fake_.mutex_);
      // A refused type leaves no record, so Objects lists successful activations only.
      if (fake_.refusedTypes.contains(type)) return spatial::kFail;
      // The record is shared by the fake's list and the object, which is why it can still be read
      // after the object is gone.
      auto record = std::make_shared<ObjectRecord>();
      record->type = type;
      fake_.objects_.push_back(record);
      *object = std::make_unique<FakeObject>(fake_, std::move(record));
      return spatial::kOk;
    }

   private:
    FakeSpatial& fake_;
  };

  class Client : public spatial::SpatialClient {
   public:
    explicit Client(FakeSpatial& fake) : fake_(fake) {}
    spatial::Result IsAudioObjectFormatSupported(const spatial::ObjectFormat& format) override {
      fake_.checkedFormat = format;
      return fake_.formatFails ? spatial::kFail : spatial::kOk;
    }
    // The mask is filled in even when maskResult is a failure, so a caller has to go by the
    // result; the object count works the same way.
    spatial::Result GetNativeStaticObjectTypeMask(std::uint32_t* mask) override {
      *mask = fake_.mask;
      return fake_.maskResult;
    }
    spatial::Result GetMaxDynamicObjectCount(std::uint32_t* count) override {
      *count = fake_.maxDynamic;
      return fake_.countResult;
    }
    spatial::Result ActivateSpatialAudioStream(const spatial::StreamActivationParams& params,
                                               std::unique_ptr<spatial::ObjectRenderStream>* stream) override {
      fake_.params = params;
      if (spatial::Failed(fake_.streamResult)) return fake_.streamResult;
      *stream = std::make_unique<Stream>(fake_);
      return spatial::kOk;
    }

   private:
    FakeSpatial& fake_;
  };

  class Device : public spatial::Endpoint {
   public:
    Device(FakeSpatial& fake, std::string id) : fake_(fake), id_(std::move(id)) {}
    spatial::Result GetId(std::string* id) override {
      if (fake_.getIdFails) return spatial::kFail;
      *id = id_;
      return spatial::kOk;
    }
    std::optional<std::string> FriendlyName() override { return fake_.friendlyName; }
    spatial::Result ActivateSpatialClient(std::unique_ptr<spatial::SpatialClient>* client) override {
      if (fake_.clientFails) return spatial::kFail;
      *client = std::make_unique<Client>(fake_);
      return spatial::kOk;
    }

   private:
    FakeSpatial& fake_;
    std::string id_;
  };

  class Enumerator : public spatial::DeviceEnumerator {
   public:
    explicit Enumerator(FakeSpatial& fake) : fake_(fake) {}
    spatial::Result GetDevice(const std::string& id, std::unique_ptr<spatial::Endpoint>* endpoint) override {
      fake_.lookedUp = id;
      if (!fake_.endpointIds.contains(id)) return spatial::kNotFound;
      *endpoint = std::make_unique<Device>(fake_, id);
      return spatial::kOk;
    }
    spatial::Result GetDefaultRenderEndpoint(std::unique_ptr<spatial::Endpoint>* endpoint) override {
      fake_.lookedUp = "default";
      // Removing the default does not touch endpointIds: a chosen device can still be found when
      // this fails.
      if (!fake_.hasDefault) return spatial::kNotFound;
      *endpoint = std::make_unique<Device>(fake_, fake_.defaultId);
      return spatial::kOk;
    }

   private:
    FakeSpatial& fake_;
  };

  class FakeEvent : public spatial::Event {
   public:
    explicit FakeEvent(FakeSpatial& fake) : fake_(fake) {}
    bool Wait(std::uint32_t milliseconds) override {
      std::unique_lock lock(fake_.mutex_);
      // The condition is checked before sleeping, so a wake given before the thread gets here is
      // not lost.
      fake_.changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [&] { return fake_.wakes_ > 0 || fake_.released_; });
      // A release without a pending wake looks just like a timeout to the caller.
      if (fake_.wakes_ == 0) return false;
      // Each successful wait uses up one wake, so one Pump leads to one update.
      --fake_.wakes_;
      return true;
    }

   private:
    FakeSpatial& fake_;
  };

  mutable std::mutex mutex_;
  // Serves both directions, wakes for the render thread and finished updates for Pump, hence
  // notify_all throughout.
  std::condition_variable changed_;
  std::uint64_t wakes_ = 0;
  std::uint64_t handled_ = 0;
  bool released_ = false;
  std::uint32_t frames_ = 0;
  std::uint32_t available_ = 0;
  std::vector<std::shared_ptr<ObjectRecord>> objects_;
};

}  // namespace hv::test
