// The main output against a fake device layer: layout probing, the chosen
// device and its fall-back, log lines, the stream feed and the poll.
#include "audio/output/main_output.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fake_spatial.h"
#include "support/common/log_capture.h"

namespace {

using hv::audio::MainOutput;
using hv::audio::OutputChoiceStatus;
using hv::audio::PlaybackDeviceInfo;
using hv::sdl::AudioSpec;

constexpr std::uint32_t kDefault = hv::sdl::kDefaultPlaybackDevice;

// Devices by id; opening a device with L requested channels gives
// opens(id, L) channels (0: the open fails).
class FakeLayer : public hv::audio::DeviceLayer {
 public:
  // A device as the system lists it. Its id is distinct from the id that OpenDevice returns for
  // it.
  struct Device {
    std::uint32_t id = 0;
    std::string name;
    int preferred = 2;  // 0: the query fails
    std::string endpointId;
  };
  std::vector<Device> devices;
  // The default is tied to the list by name only: the entry with this name is flagged as default,
  // and none is if no name matches.
  std::string defaultName = "Speakers";
  int defaultPreferred = 2;  // 0: the query fails
  // By default each open succeeds with just the channels asked for.
  std::function<int(std::uint32_t id, int requested)> opens = [](std::uint32_t, int requested) { return requested; };
  bool resumeFails = false;
  bool starting = false;
  // Opens, closes, stream destructions and reports in the order they came; an open reads "open 6
  // 2" for device 6 with two channels.
  std::vector<std::string> calls;
  std::vector<float> put;  // what FeedStream handed over

  struct Opened {
    std::uint32_t device = 0;
    int channels = 0;
    bool stopped = false;  // as SDL2 stops a removed device
  };
  // Keyed by the id OpenDevice returned. These start at 100, clear of the listed ids 5 to 7 in the
  // tests, so a lookup can tell the two kinds apart.
  std::map<std::uint32_t, Opened> opened;
  std::uint32_t nextOpened = 100;
  // The one stream the fake has; its address serves as the handle, so nothing is allocated or
  // freed.
  struct Stream {
    int input = 0;
    std::uint32_t bound = 0;
  } stream;

  bool IsAudioStartRunning() override { return starting; }
  bool EnsureAudioStarted() override { return true; }
  std::string AudioDriverList() override { return "dummy"; }
  std::string GetError() override { return "refused"; }
  void LogAudioReport() override { calls.push_back("report"); }
  std::vector<PlaybackDeviceInfo> ListPlaybackDevices(std::vector<std::uint32_t>* ids) override {
    std::vector<PlaybackDeviceInfo> out;
    // The caller's ids are optional and are rebuilt to run parallel to the returned list.
    if (ids) ids->clear();
    for (const Device& d : devices) {
      out.push_back({d.name, d.endpointId, d.preferred, d.name == defaultName});
      if (ids) ids->push_back(d.id);
    }
    return out;
  }
  std::vector<std::uint32_t> PlaybackDeviceIds() override {
    std::vector<std::uint32_t> ids;
    for (const Device& d : devices) ids.push_back(d.id);
    return ids;
  }
  std::optional<std::string> DeviceName(std::uint32_t id) override {
    // An opened id leads back to the device it was opened on. One opened on the default follows
    // defaultName, so changing that name looks like SDL carrying the stream over to another
    // device.
    if (const auto o = opened.find(id); o != opened.end()) return o->second.device == kDefault ? defaultName : DeviceName(o->second.device);
    for (const Device& d : devices)
      if (d.id == id) return d.name;
    return std::nullopt;
  }
  std::string DefaultPlaybackDeviceName() override { return defaultName; }
  std::vector<PlaybackDeviceInfo> ListRenderEndpoints() override { return {}; }
  std::optional<AudioSpec> DeviceFormat(std::uint32_t id) override {
    // An opened device reports its actual channels, which can differ from those requested; a
    // listed one reports its preferred count.
    if (const auto o = opened.find(id); o != opened.end()) return AudioSpec{hv::sdl::kAudioF32, o->second.channels, 48000};
    int preferred = id == kDefault ? defaultPreferred : 0;
    for (const Device& d : devices)
      if (d.id == id) preferred = d.preferred;
    if (preferred == 0) return std::nullopt;
    return AudioSpec{hv::sdl::kAudioF32, preferred, 48000};
  }
  std::uint32_t OpenDevice(std::uint32_t id, const AudioSpec& format) override {
    // Recorded before the outcome is known, so refused opens appear too. The default device is
    // written as 0.
    calls.push_back("open " + std::to_string(id == kDefault ? 0 : id) + " " + std::to_string(format.channels));
    const int channels = opens(id, format.channels);
    if (channels == 0) return 0;
    opened[nextOpened] = {id, channels};
    return nextOpened++;
  }
  void CloseDevice(std::uint32_t id) override {
    calls.push_back("close");
    opened.erase(id);
  }
  bool ResumeDevice(std::uint32_t) override { return !resumeFails; }
  // Takes an opened id, not a listed one. A closed device and a stopped one both count as gone,
  // even while the list still shows the device.
  bool DevicePresent(std::uint32_t id) override {
    const auto o = opened.find(id);
    return o != opened.end() && !o->second.stopped;
  }
  StreamHandle CreateStream(const AudioSpec& input) override {
    stream.input = input.channels;
    return reinterpret_cast<StreamHandle>(&stream);
  }
  void DestroyStream(StreamHandle) override { calls.push_back("destroy"); }
  bool BindStream(std::uint32_t id, StreamHandle) override {
    stream.bound = id;
    return true;
  }
  void UnbindStream(StreamHandle) override { stream.bound = 0; }
  // Needs a stream bound to a device that is still open: at() throws for an unknown id.
  bool StreamFormat(StreamHandle, AudioSpec* input, AudioSpec* output) override {
    *input = {hv::sdl::kAudioF32, stream.input, 48000};
    *output = {hv::sdl::kAudioF32, opened.at(stream.bound).channels, 48000};
    return true;
  }
  bool SetStreamFormat(StreamHandle, const AudioSpec& input) override {
    stream.input = input.channels;
    return true;
  }
  // The callback is accepted but not kept, so no sound is pulled by itself; tests call
  // MainOutput::FeedStream by hand.
  bool SetStreamGetCallback(StreamHandle, hv::sdl::AudioStreamCallback, void*) override { return true; }
  bool PutStreamData(StreamHandle, const void* data, int bytes) override {
    const auto* f = static_cast<const float*>(data);
    // Replaces the last block, so put holds one feed at a time. Four bytes make one float.
    put.assign(f, f + bytes / 4);
    return true;
  }
};

// Notes the channel count of each call and fills the block with 0.25, which tests can find again
// in put. The vector is held by reference and must outlive the output.
MainOutput::RenderCallback Counting(std::vector<unsigned>& seen) {
  return [&seen](float* out, unsigned frames, unsigned channels) {
    seen.push_back(channels);
    for (unsigned i = 0; i < frames * channels; ++i) out[i] = 0.25f;
  };
}

struct Probe {
  bool surround;
  int preferred;             // of the default device; 0 the query fails
  // A layout that is not in the map fails like one that maps to 0, so an unexpected request shows
  // up as a failed open.
  std::map<int, int> opens;  // requested -> actual
  unsigned renderer;
  std::vector<std::string> lines;  // probing and opening lines, in order
};

TEST(MainOutput, LayoutProbing) {
  // Without surround only 2 channels are asked for, and the renderer keeps 2 even if the device
  // opens with 8. With surround the first request is 6 if 6 or 7 is preferred, and 8 if the
  // preference is 2 or unknown; a device that opens with 2 leads to the next smaller layout. A
  // device with 7 actual channels is rendered with 6.
  const std::vector<Probe> cases = {
      {false, 8, {{2, 8}}, 2,
       {"info audio: opening playback (surround requested: false, preferred channels: 8)",
        "info audio: playback at 48000 Hz (surround requested: false, preferred channels: 8, requested channels: 2, "
        "actual channels: 8, renderer channels: 2)"}},
      {true, 6, {{6, 8}}, 8,
       {"info audio: opening playback (surround requested: true, preferred channels: 6)",
        "info audio: playback at 48000 Hz (surround requested: true, preferred channels: 6, requested channels: 6, "
        "actual channels: 8, renderer channels: 8)"}},
      {true, 2, {{8, 2}, {6, 2}, {2, 2}}, 2,
       {"info audio: opening playback (surround requested: true, preferred channels: 2)",
        "info audio: 8-channel request opened as 2 channels; probing next layout",
        "info audio: 6-channel request opened as 2 channels; probing next layout",
        "info audio: playback at 48000 Hz (surround requested: true, preferred channels: 2, requested channels: 2, "
        "actual channels: 2, renderer channels: 2)"}},
      {true, 7, {{6, 7}}, 6,
       {"info audio: opening playback (surround requested: true, preferred channels: 7)",
        "info audio: playback at 48000 Hz (surround requested: true, preferred channels: 7, requested channels: 6, "
        "actual channels: 7, renderer channels: 6)"}},
      {true, 0, {{8, 0}, {6, 0}, {2, 2}}, 2,
       {"warn audio: could not query preferred playback format (surround requested: true): refused",
        "info audio: opening playback (surround requested: true, preferred channels: -1)",
        "warn audio: 8-channel device open failed (surround requested: true, preferred channels: -1): refused",
        "warn audio: 6-channel device open failed (surround requested: true, preferred channels: -1): refused",
        "info audio: playback at 48000 Hz (surround requested: true, preferred channels: -1, requested channels: 2, "
        "actual channels: 2, renderer channels: 2)"}},
  };
  for (const Probe& c : cases) {
    FakeLayer layer;
    layer.defaultPreferred = c.preferred;
    layer.opens = [&](std::uint32_t, int requested) { return c.opens.count(requested) ? c.opens.at(requested) : 0; };
    hv::test::LogCapture log;
    MainOutput output(layer);
    std::vector<unsigned> seen;
    ASSERT_TRUE(output.Open(48000, c.surround, Counting(seen), {}));
    EXPECT_EQ(output.RendererChannels(), c.renderer);
    std::vector<std::string> lines;
    // Other lines, such as the one naming the main output, are left out of the comparison.
    for (const std::string& line : log.LevelLines())
      if (line.find("opening") != std::string::npos || line.find("probing") != std::string::npos ||
          line.find("playback at") != std::string::npos || line.find("open failed") != std::string::npos ||
          line.find("preferred playback") != std::string::npos)
        lines.push_back(line);
    // Whole lists are compared, so a wrong order or an extra attempt fails as well.
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(MainOutput, AChosenDeviceRefusingEveryLayoutFallsBackToTheDefault) {
  FakeLayer layer;
  layer.devices = {{5, "Speakers", 2}, {6, "USB Headset", 2}};
  // The headset refuses whatever is requested, while the default device accepts.
  layer.opens = [](std::uint32_t id, int requested) { return id == 6 ? 0 : requested; };
  hv::audio::ChosenOutputDeviceName() = "USB Headset";
  hv::test::LogCapture log;
  MainOutput output(layer);
  std::vector<unsigned> seen;
  ASSERT_TRUE(output.Open(48000, false, Counting(seen), {}));
  // Falling back leaves the setting as it was, so the choice is still there for a later open.
  EXPECT_EQ(hv::audio::ChosenOutputDeviceName(), "USB Headset");
  // The headset is listed and merely would not open, so the result is SystemDefault and not
  // ChosenMissing.
  EXPECT_EQ(output.Choice(), OutputChoiceStatus::SystemDefault);
  EXPECT_EQ(output.DeviceName(), "Speakers");
  // Without surround there is just one layout to try, hence one failed open before the fall-back.
  EXPECT_EQ(log.Lines("warn"), (std::vector<std::string>{
                                   "audio: 2-channel device open failed (surround requested: false, preferred "
                                   "channels: 2): refused",
                                   "audio: the chosen output device 'USB Headset' would not open (refused); the "
                                   "system default plays instead",
                               }));
  EXPECT_EQ(layer.calls.at(0), "open 6 2");
  // The chosen name is global to the process; left set, it would steer the tests that run after
  // this one.
  hv::audio::ChosenOutputDeviceName().clear();
}

TEST(MainOutput, AResumeFailureEndsTheOpenAtOnce) {
  FakeLayer layer;
  layer.resumeFails = true;
  hv::test::LogCapture log;
  MainOutput output(layer);
  std::vector<unsigned> seen;
  // Surround is requested, so smaller layouts would be left to try. The single open counted below
  // shows that a failed resume is not taken for a refused layout.
  EXPECT_FALSE(output.Open(48000, true, Counting(seen), {}));
  EXPECT_FALSE(output.IsOpen());
  EXPECT_EQ(std::count_if(layer.calls.begin(), layer.calls.end(), [](const std::string& c) { return c.starts_with("open"); }), 1);
  EXPECT_EQ(log.Lines("error").size(), 1u);
  // The device had been opened before the resume failed, so Open has to close it again.
  EXPECT_TRUE(layer.opened.empty());
}

TEST(MainOutput, ChosenNamesMatchExactly) {
  FakeLayer layer;
  layer.devices = {{5, "Speakers", 2}, {6, "USB Headset", 2}};
  // Differs from the listed name in case only, which is enough to make it missing.
  hv::audio::ChosenOutputDeviceName() = "usb headset";
  hv::test::LogCapture log;
  MainOutput output(layer);
  std::vector<unsigned> seen;
  ASSERT_TRUE(output.Open(48000, false, Counting(seen), {}));
  EXPECT_EQ(output.Choice(), OutputChoiceStatus::ChosenMissing);
  EXPECT_EQ(layer.calls.at(0), "open 0 2");  // the default device
  EXPECT_EQ(log.Lines("warn").at(0), "audio: the output device 'usb headset' chosen in the settings is not "
                                     "connected; the system default plays until it is back");
  hv::audio::ChosenOutputDeviceName().clear();
}

TEST(MainOutput, MainOutputLines) {
  FakeLayer layer;
  // The device list is empty too, so there is no entry from which an endpoint id could be taken.
  layer.defaultName = "Mystery";  // no listed device has it
  hv::test::LogCapture log;
  MainOutput output(layer);
  std::vector<unsigned> seen;
  ASSERT_TRUE(output.Open(48000, false, Counting(seen), {}));
  EXPECT_EQ(log.LinesStartingWith("audio: main output"),
            (std::vector<std::string>{"audio: main output 'Mystery' (endpoint id unknown), the system default device, "
                                      "through the ordinary output"}));
}

TEST(MainOutput, AControllerEndpointIsNamed) {
  // The same device plays both times; what changes is whether the settings or the system picked
  // it, and with that the log line.
  for (const bool chosen : {true, false}) {
    FakeLayer layer;
    layer.devices = {{5, "DualSense Wireless Controller", 4}};
    layer.defaultName = "DualSense Wireless Controller";
    hv::audio::ChosenOutputDeviceName() = chosen ? "DualSense Wireless Controller" : "";
    hv::test::LogCapture log;
    MainOutput output(layer);
    std::vector<unsigned> seen;
    ASSERT_TRUE(output.Open(48000, false, Counting(seen), {}));
    if (chosen) {
      EXPECT_EQ(log.LinesStartingWith("audio: the chosen main output"),
                (std::vector<std::string>{"audio: the chosen main output is the DualSense controller's own audio "
                                          "endpoint: the whole game plays on the controller"}));
    } else {
      // The count is asserted first, since the next check reads element 0.
      ASSERT_EQ(log.Lines("warn").size(), 1u);
      EXPECT_TRUE(log.Lines("warn")[0].starts_with(
          "audio: the system's default playback device is the DualSense controller's own audio endpoint"));
    }
  }
  hv::audio::ChosenOutputDeviceName().clear();
}

TEST(MainOutput, StillStartingDevices) {
  FakeLayer layer;
  // Open gives up while the start is running. The full log below holds one line, so no layout was
  // probed.
  layer.starting = true;
  hv::test::LogCapture log;
  MainOutput output(layer);
  std::vector<unsigned> seen;
  EXPECT_FALSE(output.Open(48000, false, Counting(seen), {}));
  EXPECT_EQ(log.LevelLines(),
            (std::vector<std::string>{"warn audio: the audio devices are still starting (surround requested: false)"}));
}

TEST(MainOutput, FeedStreamRendersWholeFrames) {
  FakeLayer layer;
  MainOutput output(layer);
  std::vector<unsigned> seen;
  ASSERT_TRUE(output.Open(48000, false, Counting(seen), {}));
  // A stereo frame of floats takes 8 bytes, so 7 bytes make no whole frame and the renderer is not
  // called.
  MainOutput::FeedStream(&output, nullptr, 7, 7);  // less than a frame
  EXPECT_TRUE(seen.empty());
  // 85 bytes hold 10 whole frames; the odd 5 bytes are dropped, which leaves 20 samples in put.
  MainOutput::FeedStream(&output, nullptr, 8 * 10 + 5, 0);
  EXPECT_EQ(seen, (std::vector<unsigned>{2}));
  EXPECT_EQ(layer.put.size(), 20u);
}

TEST(MainOutput, PollsOncePerSecondAndTellsOfChosenDevices) {
  FakeLayer layer;
  layer.devices = {{5, "Speakers", 2}, {6, "USB Headset", 2}};
  // Choice 2: the chosen device is listed again later.
  hv::audio::ChosenOutputDeviceName() = "Desk Speakers";
  {
    MainOutput output(layer);
    std::vector<unsigned> seen;
    ASSERT_TRUE(output.Open(48000, false, Counting(seen), {}));
    // The first poll sets the start of the interval: the next one that looks at the devices comes
    // at 5 + 1000000000.
    EXPECT_FALSE(output.PollDeviceChanges(5));
    layer.devices.push_back({7, "Desk Speakers", 2});
    // Only 999999994 ns have passed, so the device added above goes unnoticed for now.
    EXPECT_FALSE(output.PollDeviceChanges(999999999));  // within the second
    hv::test::LogCapture log;
    // Exactly one second after the first poll is enough. True asks the caller to open the output
    // again; the poll does not do so itself.
    EXPECT_TRUE(output.PollDeviceChanges(1000000005));
    EXPECT_EQ(log.Lines("info"), (std::vector<std::string>{"audio: the chosen output device 'Desk Speakers' is "
                                                           "connected again; the main output moves to it"}));
  }
  // Choice 1: its id goes away.
  hv::audio::ChosenOutputDeviceName() = "USB Headset";
  {
    // A new output starts its own poll interval, so the times can begin at 1 again.
    MainOutput output(layer);
    std::vector<unsigned> seen;
    ASSERT_TRUE(output.Open(48000, false, Counting(seen), {}));
    EXPECT_EQ(output.Choice(), OutputChoiceStatus::Chosen);
    EXPECT_FALSE(output.PollDeviceChanges(1));
    // Takes out id 6, the headset; the speakers and the device added earlier stay listed.
    layer.devices.erase(layer.devices.begin() + 1);
    hv::test::LogCapture log;
    EXPECT_TRUE(output.PollDeviceChanges(2000000000));
    EXPECT_EQ(log.Lines("warn"), (std::vector<std::string>{"audio: the chosen output device 'USB Headset' went away; "
                                                           "the system default plays until it is back"}));
  }
  hv::audio::ChosenOutputDeviceName().clear();
  // The default device renamed on the SDL route: a move, no reopen.
  {
    MainOutput output(layer);
    std::vector<unsigned> seen;
    ASSERT_TRUE(output.Open(48000, false, Counting(seen), {}));
    layer.defaultName = "Desk Speakers";
    hv::test::LogCapture log;
    // The first poll of an output is not held back by the interval, so the new name is found at
    // once. False means that the stream goes on playing.
    EXPECT_FALSE(output.PollDeviceChanges(1));
    EXPECT_EQ(output.DeviceName(), "Desk Speakers");
    EXPECT_EQ(log.Lines("info").at(0), "audio: the main output moved from 'Speakers' to 'Desk Speakers' (the "
                                       "system's default playback device changed)");
  }
}

// The chosen device went away and came back under the same name between two
// polls: the listing keeps its id, but SDL has stopped the opened device. The
// poll tells of it as gone, and the reopen plays on the device again.
TEST(MainOutput, AChosenDeviceStoppedWhileStillListedWentAway) {
  FakeLayer layer;
  layer.devices = {{5, "Speakers", 2}, {6, "USB Headset", 2}};
  hv::audio::ChosenOutputDeviceName() = "USB Headset";
  // Declared outside the block because the callbacks of both outputs write to it.
  std::vector<unsigned> seen;
  {
    MainOutput output(layer);
    ASSERT_TRUE(output.Open(48000, false, Counting(seen), {}));
    ASSERT_EQ(output.Choice(), OutputChoiceStatus::Chosen);
    ASSERT_EQ(layer.opened.size(), 1u);
    EXPECT_FALSE(output.PollDeviceChanges(1));
    // The list is left alone, so DevicePresent is the only sign that something happened.
    layer.opened.begin()->second.stopped = true;
    hv::test::LogCapture log;
    EXPECT_FALSE(output.PollDeviceChanges(2));  // within the second
    // One second after the poll at 1. The warning is the same as for a device that vanished from
    // the list.
    EXPECT_TRUE(output.PollDeviceChanges(1000000001));
    EXPECT_EQ(log.Lines("warn"), (std::vector<std::string>{"audio: the chosen output device 'USB Headset' went away; "
                                                           "the system default plays until it is back"}));
  }
  // The sound system's reopen: a new output on the listed device.
  MainOutput output(layer);
  // The first output was destroyed with its block, so the single opened device found below belongs
  // to this one.
  ASSERT_TRUE(output.Open(48000, false, Counting(seen), {}));
  EXPECT_EQ(output.Choice(), OutputChoiceStatus::Chosen);
  EXPECT_EQ(output.DeviceName(), "USB Headset");
  ASSERT_EQ(layer.opened.size(), 1u);
  // Device 6 itself was opened, not the default that the warning spoke of.
  EXPECT_EQ(layer.opened.begin()->second.device, 6u);
  // The new device is not marked as stopped, so the poll does not ask for another reopen.
  EXPECT_FALSE(output.PollDeviceChanges(1));
  hv::audio::ChosenOutputDeviceName().clear();
}

// SDL2 stops a device opened on the system default when the device goes away
// (a sound server restart, an unplugged card) and does not carry the stream
// over to the next default: the poll asks for a reopen, which plays again. A
// default that only changed its name is carried over and needs none.
TEST(MainOutput, AStoppedDefaultDeviceIsReopened) {
  struct Case {
    const char* chosen;  // in the settings; not listed, so the default plays
    bool stopped;
    const char* newDefault;  // the default's name at the poll
    OutputChoiceStatus choice;
  };
  // The third row has the default both stopped and renamed, where the stop must win. The last row
  // is the counterpart, a new name without a stop.
  const Case cases[] = {
      {"", true, "Speakers", OutputChoiceStatus::SystemDefault},
      {"Desk Speakers", true, "Speakers", OutputChoiceStatus::ChosenMissing},
      {"", true, "Headphones", OutputChoiceStatus::SystemDefault},
      {"", false, "Headphones", OutputChoiceStatus::SystemDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chosen) + (c.stopped ? " stopped, " : " playing, ") + c.newDefault);
    FakeLayer layer;
    layer.devices = {{5, "Speakers", 2}, {6, "Headphones", 2}};
    hv::audio::ChosenOutputDeviceName() = c.chosen;
    std::vector<unsigned> seen;
    {
      MainOutput output(layer);
      ASSERT_TRUE(output.Open(48000, false, Counting(seen), {}));
      ASSERT_EQ(output.Choice(), c.choice);
      ASSERT_EQ(layer.opened.size(), 1u);
      EXPECT_FALSE(output.PollDeviceChanges(1));
      // The opened device is the map's only entry, as asserted above, so begin() is the one that
      // plays.
      layer.opened.begin()->second.stopped = c.stopped;
      layer.defaultName = c.newDefault;
      // Starts after Open, so the warning about a chosen device that is not connected does not get
      // into the lists compared below.
      hv::test::LogCapture log;
      EXPECT_EQ(output.PollDeviceChanges(1000000001), c.stopped);
      if (!c.stopped) {
        EXPECT_EQ(output.DeviceName(), c.newDefault);
        EXPECT_TRUE(log.Lines("warn").empty());
        EXPECT_EQ(log.LinesStartingWith("audio: the main output moved from 'Speakers' to 'Headphones'").size(), 1u);
        // Nothing has to be reopened here, so the rest of the loop body does not apply.
        continue;
      }
      // The warning names the device that was playing, 'Speakers', even in the row where the
      // default is 'Headphones' by now.
      EXPECT_EQ(log.Lines("warn"), (std::vector<std::string>{"audio: the playback device 'Speakers' stopped; the "
                                                             "main output opens again on the system default"}));
      // A stop is reported as a stop only, not as a move too, even if the name has changed.
      EXPECT_TRUE(log.LinesStartingWith("audio: the main output moved").empty());
    }
    // The sound system's reopen: a new output on the default, which plays.
    MainOutput output(layer);
    ASSERT_TRUE(output.Open(48000, false, Counting(seen), {}));
    EXPECT_EQ(output.Choice(), c.choice);
    EXPECT_EQ(output.DeviceName(), c.newDefault);
    ASSERT_EQ(layer.opened.size(), 1u);
    // Opened through the default id and not the listed id of the same device, so the output can
    // follow later changes of the default.
    EXPECT_EQ(layer.opened.begin()->second.device, kDefault);
    // Leaves only the calls of the feed below, which asks for 80 bytes: 10 stereo frames, or 20
    // samples of 0.25.
    seen.clear();
    MainOutput::FeedStream(&output, nullptr, 8 * 10, 0);
    EXPECT_EQ(seen, (std::vector<unsigned>{2}));
    EXPECT_EQ(layer.put, std::vector<float>(20, 0.25f));
    EXPECT_FALSE(output.PollDeviceChanges(1));
  }
  hv::audio::ChosenOutputDeviceName().clear();
}

// Spatial sound wanted for the life of the object.
class SpatialWanted {
 public:
  SpatialWanted() { hv::audio::SpatialSoundWanted() = true; }
  // Runs also when an ASSERT leaves the test early, so neither setting reaches the next test.
  ~SpatialWanted() {
    hv::audio::SpatialSoundWanted() = false;
    hv::audio::ChosenOutputDeviceName().clear();
  }
};

TEST(MainOutput, TheSpatialRoute) {
  SpatialWanted wanted;
  FakeLayer layer;
  // The endpoint id links the two worlds: the chosen name is looked up in this list, and its id is
  // then asked for on the spatial side.
  layer.devices = {{5, "Speakers", 2, "{ep-5}"}};
  for (const bool chosen : {false, true}) {
    // Declared before the output, so it is destroyed after it; the render thread uses the fake
    // until the output is closed.
    hv::test::FakeSpatial fake;
    // Must contain the id listed for device 5, or the chosen device would not be found.
    fake.endpointIds = {"{ep-5}"};
    fake.friendlyName = "Speakers (Sonic)";
    fake.maxDynamic = 8;
    hv::audio::ChosenOutputDeviceName() = chosen ? "Speakers" : "";
    hv::test::LogCapture log;
    MainOutput output(layer, fake);
    std::vector<unsigned> seen;
    bool objectsCalled = false;
    ASSERT_TRUE(output.Open(48000, true, Counting(seen),
                            [&objectsCalled](float*, unsigned, hv::audio::AudioObjectMix&) { objectsCalled = true; }));
    EXPECT_TRUE(output.IsSpatial());
    EXPECT_EQ(output.RendererChannels(), 8u);
    // The name comes from the endpoint and not from the device list, which says just "Speakers".
    EXPECT_EQ(output.DeviceName(), "Speakers (Sonic)");
    EXPECT_EQ(output.EndpointId(), chosen ? "{ep-5}" : "{default}");
    EXPECT_TRUE(layer.calls.empty());  // SDL opened nothing
    const std::string choice = chosen ? "chosen in the settings" : "the system default device";
    EXPECT_EQ(log.LinesStartingWith("audio: main output"),
              (std::vector<std::string>{"audio: main output 'Speakers (Sonic)' (endpoint " + output.EndpointId() +
                                        "), " + choice + ", through Windows spatial sound"}));
    // Returns once the update has ended, so the flag set on the render thread can be read without
    // a race.
    fake.Pump(16, 8);
    EXPECT_TRUE(objectsCalled);
    // Comes before Close so that the render thread's wait ends at once instead of running to its
    // timeout.
    fake.Release();
    output.Close();
    EXPECT_FALSE(output.IsOpen());
    // A closed output reports 2 channels again, not the 8 of the spatial route.
    EXPECT_EQ(output.RendererChannels(), 2u);
    // The records outlast the objects, so they can still show that closing let go of each one.
    for (const auto& object : fake.Objects()) EXPECT_TRUE(object.released);
  }
}

// Spatial sound that does not start leaves the SDL route to play.
TEST(MainOutput, SpatialFallsBackToTheOrdinaryOutput) {
  SpatialWanted wanted;
  struct Case {
    const char* what;
    const char* chosen;
    std::string line;
  };
  // In the first row the spatial side has no default endpoint. In the second the headset is listed
  // without an endpoint id, so there is nothing to ask for.
  const Case cases[] = {
      {"no default endpoint", "", "warn audio: spatial sound: no default playback device"},
      {"a chosen device without an endpoint", "USB Headset",
       "info audio: spatial sound: 'USB Headset' has no single Windows endpoint of that name, so it plays through "
       "the ordinary output"},
  };
  for (const Case& c : cases) {
    FakeLayer layer;
    layer.devices = {{6, "USB Headset", 2}};
    hv::test::FakeSpatial fake;
    // Affects only the row without a chosen name.
    fake.hasDefault = false;
    hv::audio::ChosenOutputDeviceName() = c.chosen;
    hv::test::LogCapture log;
    MainOutput output(layer, fake);
    std::vector<unsigned> seen;
    // Open still succeeds: spatial sound that will not start is no reason to stay silent.
    ASSERT_TRUE(output.Open(48000, true, Counting(seen), {})) << c.what;
    EXPECT_FALSE(output.IsSpatial()) << c.what;
    const std::vector<std::string> lines = log.LevelLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.what;
    EXPECT_TRUE(log.Contains("through the ordinary output")) << c.what;
    // Not one object was activated before the spatial attempt was given up.
    EXPECT_TRUE(fake.Objects().empty()) << c.what;
  }
}

// This platform's own spatial layer has no endpoint.
TEST(MainOutput, SpatialSoundOnThisPlatform) {
  SpatialWanted wanted;
  FakeLayer layer;
  hv::test::LogCapture log;
  // Given no spatial system, the output uses the platform's own.
  MainOutput output(layer);
  std::vector<unsigned> seen;
  ASSERT_TRUE(output.Open(48000, true, Counting(seen), {}));
  EXPECT_FALSE(output.IsSpatial());
  EXPECT_TRUE(log.Contains("warn  audio: spatial sound: no default playback device"));
}

// On the spatial route a new system default makes the facade reopen, unless
// the device was chosen in the settings.
TEST(MainOutput, PollOnTheSpatialRoute) {
  SpatialWanted wanted;
  for (const bool chosen : {false, true}) {
    FakeLayer layer;
    // The id is the one the fake knows from the start, so the chosen device is found without
    // further setup.
    layer.devices = {{5, "Speakers", 2, "{chosen}"}};
    hv::test::FakeSpatial fake;
    hv::audio::ChosenOutputDeviceName() = chosen ? "Speakers" : "";
    MainOutput output(layer, fake);
    std::vector<unsigned> seen;
    ASSERT_TRUE(output.Open(48000, true, Counting(seen), {}));
    ASSERT_TRUE(output.IsSpatial());
    EXPECT_FALSE(output.PollDeviceChanges(1));
    // On the SDL route a new default name alone asks for no reopen; here it does, unless the
    // device was chosen.
    layer.defaultName = "Headphones";
    hv::test::LogCapture log;
    EXPECT_FALSE(output.PollDeviceChanges(2));  // within the second
    // One second after the poll at 1. With a chosen device the change of default is of no concern
    // and the result is false.
    EXPECT_EQ(output.PollDeviceChanges(1000000001), !chosen);
    if (!chosen) {
      EXPECT_EQ(log.LevelLines(), (std::vector<std::string>{
                                      "info audio: the system's default playback device is now 'Headphones'; the "
                                      "spatial output moves to it from 'Speakers'"}));
    }
    // The output is destroyed right after this, and its render thread should not have to sit out a
    // timeout first.
    fake.Release();
  }
}

}  // namespace
