// Windows spatial sound as the OS layer offers it: the calls that the spatial
// output makes, in their shape (COM initialisation, the device enumerator and
// an endpoint, its spatial audio client, the object render stream with its
// static and dynamic objects, and the buffer event), so that the output's
// logic runs over a fake in tests. Results are HRESULT-shaped: negative is a
// failure, and the code prints as unsigned hexadecimal.
//
// An owning pointer stands for a COM reference: destroying it releases the
// object. On this platform there is no Windows audio endpoint: the system
// layer's enumerator gives no device, so the spatial route never starts.
//
// Threads: an object is used by one thread at a time; the render stream's
// update calls and the objects belong to the render thread while it runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace hv::spatial {

using Result = std::int32_t;
inline constexpr Result kOk = 0;
inline constexpr Result kFail = static_cast<Result>(0x80004005u);         // E_FAIL
inline constexpr Result kChangedMode = static_cast<Result>(0x80010106u);  // RPC_E_CHANGED_MODE
inline constexpr Result kNotFound = static_cast<Result>(0x80070490u);     // ERROR_NOT_FOUND as a result
inline bool Failed(Result result) { return result < 0; }

// AudioObjectType values of the bed and of a dynamic object.
inline constexpr std::uint32_t kObjectDynamic = 0x1;
inline constexpr std::uint32_t kObjectFrontLeft = 0x2;
inline constexpr std::uint32_t kObjectFrontRight = 0x4;
inline constexpr std::uint32_t kObjectFrontCenter = 0x8;
inline constexpr std::uint32_t kObjectLowFrequency = 0x10;
inline constexpr std::uint32_t kObjectSideLeft = 0x20;
inline constexpr std::uint32_t kObjectSideRight = 0x40;
inline constexpr std::uint32_t kObjectBackLeft = 0x80;
inline constexpr std::uint32_t kObjectBackRight = 0x100;

// WAVEFORMATEX of the objects' samples.
struct ObjectFormat {
  std::uint16_t formatTag = 3;  // WAVE_FORMAT_IEEE_FLOAT
  std::uint16_t channels = 1;
  std::uint32_t samplesPerSecond = 48000;
  std::uint32_t averageBytesPerSecond = 48000 * 4;
  std::uint16_t blockAlign = 4;
  std::uint16_t bitsPerSample = 32;
  std::uint16_t extraSize = 0;
};

class Event;

// SpatialAudioObjectRenderStreamActivationParams (passed as a 40-byte blob);
// no notification object.
struct StreamActivationParams {
  ObjectFormat format;
  std::uint32_t staticObjectMask = 0;
  std::uint32_t minDynamicObjects = 0;
  std::uint32_t maxDynamicObjects = 0;
  std::uint32_t category = 6;  // AudioCategory_GameEffects
  Event* event = nullptr;
};

// An auto-reset event that Windows signals when it wants a buffer.
class Event {
 public:
  virtual ~Event() = default;
  // True when signalled within `milliseconds`, false on a timeout.
  virtual bool Wait(std::uint32_t milliseconds) = 0;
};

// ISpatialAudioObject.
class AudioObject {
 public:
  virtual ~AudioObject() = default;
  // This buffer's samples of the object: `*bytes` bytes of 32-bit floats.
  virtual Result GetBuffer(float** buffer, std::uint32_t* bytes) = 0;
  virtual Result SetEndOfStream(std::uint32_t frames) = 0;
  virtual Result SetPosition(float x, float y, float z) = 0;
  virtual Result SetVolume(float volume) = 0;
};

// ISpatialAudioObjectRenderStream.
class ObjectRenderStream {
 public:
  virtual ~ObjectRenderStream() = default;
  virtual Result Start() = 0;
  virtual Result Stop() = 0;
  virtual Result BeginUpdatingAudioObjects(std::uint32_t* availableDynamicObjects, std::uint32_t* frames) = 0;
  virtual Result EndUpdatingAudioObjects() = 0;
  virtual Result ActivateSpatialAudioObject(std::uint32_t type, std::unique_ptr<AudioObject>* object) = 0;
};

// ISpatialAudioClient.
class SpatialClient {
 public:
  virtual ~SpatialClient() = default;
  virtual Result IsAudioObjectFormatSupported(const ObjectFormat& format) = 0;
  virtual Result GetNativeStaticObjectTypeMask(std::uint32_t* mask) = 0;
  virtual Result GetMaxDynamicObjectCount(std::uint32_t* count) = 0;
  virtual Result ActivateSpatialAudioStream(const StreamActivationParams& params,
                                            std::unique_ptr<ObjectRenderStream>* stream) = 0;
};

// IMMDevice with its property store.
class Endpoint {
 public:
  virtual ~Endpoint() = default;
  // The endpoint id in UTF-8.
  virtual Result GetId(std::string* id) = 0;
  // PKEY_Device_FriendlyName in UTF-8 when the store holds a wide string.
  virtual std::optional<std::string> FriendlyName() = 0;
  // Activate for ISpatialAudioClient (in-process, no parameters).
  virtual Result ActivateSpatialClient(std::unique_ptr<SpatialClient>* client) = 0;
};

// IMMDeviceEnumerator.
class DeviceEnumerator {
 public:
  virtual ~DeviceEnumerator() = default;
  virtual Result GetDevice(const std::string& endpointId, std::unique_ptr<Endpoint>* endpoint) = 0;
  // The default render endpoint of the console role.
  virtual Result GetDefaultRenderEndpoint(std::unique_ptr<Endpoint>* endpoint) = 0;
};

// What the process asks of the OS for spatial sound.
class SpatialSystem {
 public:
  virtual ~SpatialSystem() = default;
  // CoInitializeEx (multithreaded) and CoUninitialize for the calling thread.
  virtual Result InitializeThread() = 0;
  virtual void UninitializeThread() = 0;
  virtual Result CreateDeviceEnumerator(std::unique_ptr<DeviceEnumerator>* enumerator) = 0;
  // Auto-reset, not signalled; null when it cannot be made.
  virtual std::unique_ptr<Event> CreateEvent() = 0;
};

// The process's layer; on this platform one without endpoints.
SpatialSystem& SystemSpatialSystem();

}  // namespace hv::spatial
