// The spatial output against a fake of Windows spatial sound: each failing
// start step with its line, the playback line's spatial-format states, the
// bed and the dynamic objects of the render thread, and the stop.
#include "audio/output/spatial_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fake_spatial.h"
#include "platform/spatial_audio.h"
#include "support/common/log_capture.h"

namespace {

using hv::audio::AudioObjectMix;
using hv::audio::SpatialOutput;
using hv::test::FakeSpatial;

// A render callback writing channel c of frame s as c x 10 + s.
SpatialOutput::RenderCallback Ramp() {
  // Samples are interleaved, so frame s of channel c sits at s * channels + c. Values stay unique
  // only for buffers of up to 10 frames: frame 10 of channel 0 would equal frame 0 of channel 1.
  return [](float* out, unsigned frames, unsigned channels) {
    for (unsigned s = 0; s < frames; ++s)
      for (unsigned c = 0; c < channels; ++c) out[s * channels + c] = static_cast<float>(c * 10 + s);
  };
}

// A callback that is set but leaves the mix untouched. It is not the same as passing nullptr: with
// a callback the output reserves dynamic objects, with nullptr its limit is 0.
SpatialOutput::ObjectsCallback NoObjects() { return [](float*, unsigned, AudioObjectMix&) {}; }

// Stops the output without waiting for the event's timeout.
void StopNow(FakeSpatial& fake, SpatialOutput& output) {
  // The release has to come first, since one made after Stop could no longer shorten the wait
  // inside it.
  fake.Release();
  output.Stop();
}

// One fault is set per case. A failed start must return false, log exactly one line and leave no
// name, endpoint, object limit or COM reference behind.
TEST(SpatialOutput, EachFailingStepLeavesItStopped) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything; what they
    // change is reached through the argument.
    void (*set)(FakeSpatial&);
    const char* endpoint;
    // The complete expected log of the start: an extra line fails the case as much as a missing
    // one.
    std::string line;
    bool threadFails = false;  // the render thread cannot start
  };
  // In the LFE case 0x1FE has bits 1 to 8 set, one per bed object. Clearing 0x10 leaves 0x1EE,
  // seven objects, and the start must then refuse instead of playing a partial bed.
  const Case cases[] = {
      {"COM", [](FakeSpatial& f) { f.comResult = hv::spatial::kFail; }, "",
       "warn audio: spatial sound: COM initialization failed (0x80004005)"},
      {"no default device", [](FakeSpatial& f) { f.hasDefault = false; }, "",
       "warn audio: spatial sound: no default playback device"},
      {"no enumerator", [](FakeSpatial& f) { f.enumeratorFails = true; }, "",
       "warn audio: spatial sound: no default playback device"},
      {"the chosen endpoint is gone", [](FakeSpatial&) {}, "{gone}",
       "warn audio: spatial sound: the chosen playback endpoint {gone} is not available (0x80070490)"},
      {"no spatial client", [](FakeSpatial& f) { f.clientFails = true; }, "",
       "info audio: spatial sound is not available for this device (turn on Windows Sonic or Dolby Atmos in Windows' "
       "sound settings)"},
      {"format", [](FakeSpatial& f) { f.formatFails = true; }, "",
       "info audio: spatial sound: 48000 Hz float objects not supported"},
      {"a mask lacking only the LFE", [](FakeSpatial& f) { f.mask = 0x1FE & ~0x10u; }, "",
       "info audio: spatial sound: the full 7.1 bed is unavailable, using ordinary playback"},
      {"the mask unreadable", [](FakeSpatial& f) { f.maskResult = hv::spatial::kFail; }, "",
       "info audio: spatial sound: the full 7.1 bed is unavailable, using ordinary playback"},
      {"stream", [](FakeSpatial& f) { f.streamResult = static_cast<hv::spatial::Result>(0x88890008u); }, "",
       "info audio: spatial sound stream not activated (0x88890008): no spatial format is on for this device"},
      {"a bed object refused", [](FakeSpatial& f) { f.refusedTypes = {hv::spatial::kObjectBackLeft}; }, "",
       "warn audio: spatial sound: the full 7.1 bed could not start, using ordinary playback"},
      {"the stream's start", [](FakeSpatial& f) { f.startResult = hv::spatial::kFail; }, "",
       "warn audio: spatial sound: the full 7.1 bed could not start, using ordinary playback"},
      {"the render thread", [](FakeSpatial&) {}, "",
       "warn audio: spatial sound: the render thread cannot start (thread start: Resource temporarily unavailable), "
       "using ordinary playback",
       true},
  };
  for (const Case& c : cases) {
    // A fresh fake per case keeps the COM counts and object records from adding up. It is declared
    // before the output, so it is destroyed after the output that refers to it.
    FakeSpatial fake;
    c.set(fake);
    auto output = SpatialOutput::Create(fake);
    if (c.threadFails) {
      // The hook throws as std::thread's constructor does when the system has no thread to give.
      // The exception's what() joins "thread start" with the C library's text for EAGAIN, and that
      // is the part in brackets in the expected line.
      output->SetThreadStartForTesting([](std::function<void()>) -> std::thread {
        throw std::system_error(EAGAIN, std::generic_category(), "thread start");
      });
    }
    // Capturing begins after Create, so only what Start logs is compared.
    hv::test::LogCapture log;
    EXPECT_FALSE(output->Start(48000, Ramp(), NoObjects(), c.endpoint)) << c.what;
    EXPECT_EQ(log.LevelLines(), std::vector<std::string>{c.line}) << c.what;
    EXPECT_TRUE(output->FriendlyName().empty()) << c.what;
    EXPECT_TRUE(output->EndpointId().empty()) << c.what;
    // An objects callback was passed, so the 0 here comes from the failed start and not from a
    // missing callback.
    EXPECT_EQ(output->MaxDynamicObjects(), 0u) << c.what;
    // COM is given back by the start that took it.
    EXPECT_EQ(fake.threadUninits, c.what == std::string("COM") ? 0 : 1) << c.what;
    // Cases that fail before an object exists pass this loop with nothing to check. It matters for
    // the later steps, where bed objects already made must be released again.
    for (const FakeSpatial::ObjectRecord& object : fake.Objects()) EXPECT_TRUE(object.released) << c.what;
  }
}

// The limit is the smaller of the offered count and 32, but 0 without an objects callback or when
// the count cannot be read: 100 offered gives 32, 16 without a callback gives 0.
TEST(SpatialOutput, ThePlaybackLineTellsTheSpatialFormat) {
  const std::string start =
      "info audio: playback through Windows spatial sound at 48000 Hz, a bed of 8 static objects, on ";
  struct Case {
    const char* what;
    std::uint32_t offered;
    // Makes the count query fail while offered is still 16, so the case shows that an unreadable
    // count is reported as unknown and not used.
    bool countFails;
    bool objects;
    const char* endpoint;
    std::uint32_t limit;
    std::string line;
  };
  const Case cases[] = {
      {"spatial format off", 0, false, true, "", 0,
       start + "'Speakers' (endpoint {default}, the default device); no spatial format is on for this device, so "
               "Windows mixes the bed down to its channels"},
      {"100 offered", 100, false, true, "{chosen}", 32,
       start + "'Speakers' (endpoint {chosen}, chosen in the settings); a spatial format is on: the positioned "
               "sounds play as up to 32 dynamic objects of the 100 it offers"},
      {"no objects callback", 16, false, false, "", 0,
       start + "'Speakers' (endpoint {default}, the default device); a spatial format is on: the positioned sounds "
               "play as up to 0 dynamic objects of the 16 it offers"},
      {"count unknown", 16, true, true, "", 0,
       start + "'Speakers' (endpoint {default}, the default device); whether a spatial format is on is not known"},
  };
  for (const Case& c : cases) {
    FakeSpatial fake;
    fake.maxDynamic = c.offered;
    if (c.countFails) fake.countResult = hv::spatial::kFail;
    auto output = SpatialOutput::Create(fake);
    hv::test::LogCapture log;
    // NoObjects() fixes the type of the conditional, so nullptr becomes an empty ObjectsCallback.
    ASSERT_TRUE(output->Start(48000, Ramp(), c.objects ? NoObjects() : nullptr, c.endpoint)) << c.what;
    EXPECT_EQ(log.LevelLines(), std::vector<std::string>{c.line}) << c.what;
    EXPECT_EQ(output->MaxDynamicObjects(), c.limit) << c.what;
    // The limit reported to callers must be the one the stream was activated with; otherwise the
    // mixer could plan for objects the stream never reserved.
    EXPECT_EQ(fake.params.maxDynamicObjects, c.limit) << c.what;
    EXPECT_EQ(output->FriendlyName(), "Speakers");
    // *c.endpoint is the string's first character, which is the terminating zero for "", so an
    // empty endpoint selects the default device's values.
    EXPECT_EQ(output->EndpointId(), *c.endpoint ? "{chosen}" : "{default}");
    EXPECT_EQ(fake.lookedUp, *c.endpoint ? c.endpoint : "default");
    StopNow(fake, *output);
  }
}

// Missing names must not stop playback: an unknown device name is logged as '?', and a failing id
// query falls back to the id the caller gave.
TEST(SpatialOutput, StreamParametersAndUnknownNames) {
  FakeSpatial fake;
  fake.friendlyName.reset();
  fake.getIdFails = true;
  auto output = SpatialOutput::Create(fake);
  hv::test::LogCapture log;
  ASSERT_TRUE(output->Start(48000, Ramp(), nullptr, "{chosen}"));
  EXPECT_TRUE(log.Contains("on '?' (endpoint {chosen}, chosen in the settings)"));  // GetId failed: the given id
  const hv::spatial::ObjectFormat& f = fake.params.format;
  // The derived fields must agree with each other: one channel of 32 bits makes a block of 4
  // bytes, and 48000 blocks a second make 192000 bytes.
  EXPECT_EQ(f.formatTag, 3);
  EXPECT_EQ(f.channels, 1);
  EXPECT_EQ(f.samplesPerSecond, 48000u);
  EXPECT_EQ(f.averageBytesPerSecond, 192000u);
  EXPECT_EQ(f.blockAlign, 4);
  EXPECT_EQ(f.bitsPerSample, 32);
  EXPECT_EQ(f.extraSize, 0);
  // The format put to the support check has to match the one the stream is opened with, or the
  // check would prove nothing about the stream.
  EXPECT_EQ(fake.checkedFormat.averageBytesPerSecond, 192000u);
  // Bits 1 to 8, the eight bed objects. The full mask is requested even though no dynamic objects
  // are.
  EXPECT_EQ(fake.params.staticObjectMask, 0x1FEu);
  EXPECT_EQ(fake.params.minDynamicObjects, 0u);
  EXPECT_EQ(fake.params.category, 6u);
  EXPECT_NE(fake.params.event, nullptr);
  StopNow(fake, *output);

  fake.friendlyName.reset();
  // Now the id query works while the name is still unknown, so the line shows the id read from the
  // default device next to the '?'.
  fake.getIdFails = false;
  hv::test::LogCapture again;
  fake.hasDefault = true;
  auto second = SpatialOutput::Create(fake);
  ASSERT_TRUE(second->Start(48000, Ramp(), nullptr, ""));
  EXPECT_TRUE(again.Contains("on '?' (endpoint {default}, the default device)"));
  StopNow(fake, *second);
}

// Without an objects callback the render callback fills the 8-channel bed,
// which reaches the static objects unclipped and in the table's order; a
// short object buffer takes only its length; no statistics line follows.
TEST(SpatialOutput, TheBed) {
  FakeSpatial fake;
  // Dynamic objects are on offer, yet the limit below must be 0 because no objects callback is
  // given.
  fake.maxDynamic = 20;
  auto output = SpatialOutput::Create(fake);
  ASSERT_TRUE(output->Start(48000, Ramp(), nullptr, ""));
  EXPECT_EQ(output->MaxDynamicObjects(), 0u);
  // The first argument is the buffer's frame count, the second the number of dynamic objects
  // reported as available for it.
  fake.Pump(4, 10);  // bed samples up to 73: far beyond 1, kept
  std::vector<FakeSpatial::ObjectRecord> objects = fake.Objects();
  ASSERT_EQ(objects.size(), 8u);
  for (unsigned c = 0; c < 8; ++c) {
    // Static objects are made in the order of kBedTypes, so index c is both the bed channel and
    // the object. Reordering the table without the channels would send sound to the wrong speaker.
    EXPECT_EQ(objects[c].type, SpatialOutput::kBedTypes[c]);
    // Channel 7, for example, must hold 70, 71, 72 and 73, which shows both the de-interleaving
    // and the absence of clamping.
    EXPECT_EQ(objects[c].samples, (std::vector<float>{c * 10.0f, c * 10.0f + 1, c * 10.0f + 2, c * 10.0f + 3})) << c;
  }
  // Created after the start, so the playback line is not captured and only the stop could log
  // something.
  hv::test::LogCapture log;
  StopNow(fake, *output);
  EXPECT_TRUE(log.LevelLines().empty());
  for (const FakeSpatial::ObjectRecord& object : fake.Objects()) EXPECT_TRUE(object.released);
  EXPECT_EQ(fake.streamStops, 1);
  EXPECT_EQ(fake.threadInits, 2);  // the start and the render thread
  // COM is initialized per thread, so the starting thread and the render thread each have to undo
  // their own call.
  EXPECT_EQ(fake.threadUninits, 2);
  EXPECT_TRUE(output->FriendlyName().empty());
}

TEST(SpatialOutput, AShortObjectBuffer) {
  FakeSpatial fake;
  // The object buffer holds 2 frames while 4 are pumped. Object 1 gets 10 and 11; 12 and 13 must
  // not be written past its end.
  fake.objectBufferFrames = 2;
  auto output = SpatialOutput::Create(fake);
  ASSERT_TRUE(output->Start(48000, Ramp(), nullptr, ""));
  fake.Pump(4, 0);
  EXPECT_EQ(fake.Objects()[1].samples, (std::vector<float>{10.0f, 11.0f}));
  StopNow(fake, *output);
}

// A failed BeginUpdatingAudioObjects skips the buffer without an end call.
TEST(SpatialOutput, AFailedUpdateIsSkipped) {
  FakeSpatial fake;
  fake.beginFails = true;
  // Counted on the render thread and read only after the stop.
  int calls = 0;
  auto output = SpatialOutput::Create(fake);
  ASSERT_TRUE(output->Start(48000, [&calls](float*, unsigned, unsigned) { ++calls; }, nullptr, ""));
  fake.Pump(4, 0);
  StopNow(fake, *output);
  // The render callback is not even asked, so no source sound is used up for a buffer that cannot
  // be written.
  EXPECT_EQ(calls, 0);
}

// The objects callback fills the mix from a script of buffers: positions go
// out as (x, y, -z), samples clamped; an id that leaves ends its object, and
// when it returns a new one is made.
TEST(SpatialOutput, DynamicObjects) {
  struct Entry {
    std::uint32_t id;
    float sample;
  };
  // Buffer one has samples outside -1 to 1, buffer two drops id 1, and buffer three brings it back
  // behind id 2. There are three entries, so exactly three pumps are allowed: a fourth would read
  // past the end.
  const std::vector<std::vector<Entry>> script = {{{1, 1.5f}, {2, -2.0f}}, {{2, 0.25f}}, {{2, 0.5f}, {1, -0.5f}}};
  // Guards what the callback records on the render thread and the test reads on its own.
  std::mutex seenMutex;
  std::vector<std::uint32_t> maxCounts;
  std::size_t buffer = 0;
  FakeSpatial fake;
  fake.maxDynamic = 100;
  auto output = SpatialOutput::Create(fake);
  auto objects = [&](float* bed, unsigned frames, AudioObjectMix& mix) {
    // Ramp would write 0 here, so finding 0.75 in the first bed object shows that the objects
    // callback took the render callback's place.
    bed[0] = 0.75f;
    std::lock_guard lock(seenMutex);
    maxCounts.push_back(mix.maxCount);
    mix.count = 0;
    for (const Entry& e : script[buffer]) {
      // count, not the vector's size, says how many objects are valid. The vector only grows, so
      // entries beyond count may be left from an earlier buffer.
      if (mix.objects.size() <= mix.count) mix.objects.resize(mix.count + 1);
      AudioObjectMix::Object& object = mix.objects[mix.count++];
      object.id = e.id;
      object.x = 1.0f;
      object.y = 2.0f;
      // z depends on the id, which tells the objects apart: id 1 gives 3 and goes out as -3, id 2
      // gives 6 and goes out as -6.
      object.z = 3.0f * static_cast<float>(e.id);
      object.samples.assign(frames, e.sample);
    }
    ++buffer;
  };
  ASSERT_TRUE(output->Start(48000, Ramp(), objects, ""));
  ASSERT_EQ(output->MaxDynamicObjects(), 32u);

  fake.Pump(3, 5);
  std::vector<FakeSpatial::ObjectRecord> dynamic = fake.Dynamic();
  ASSERT_EQ(dynamic.size(), 2u);
  // 1.5 is clamped to 1 and, in the next check, -2 to -1. Dynamic objects are clamped although the
  // bed is not.
  EXPECT_EQ(dynamic[0].samples, std::vector<float>(3, 1.0f));
  EXPECT_EQ(dynamic[1].samples, std::vector<float>(3, -1.0f));
  EXPECT_EQ(dynamic[0].position, (std::array<float, 3>{1.0f, 2.0f, -3.0f}));
  EXPECT_EQ(dynamic[1].position, (std::array<float, 3>{1.0f, 2.0f, -6.0f}));
  EXPECT_EQ(dynamic[0].volume, 1.0f);
  EXPECT_EQ(fake.Objects()[0].samples[0], 0.75f);  // the bed from the objects callback

  fake.Pump(3, 3);
  dynamic = fake.Dynamic();
  ASSERT_EQ(dynamic.size(), 2u);
  // Id 1 is missing from the second buffer, so its object is told once that its stream ended and
  // is then released. Its record stays in the list, which is why the size is still 2.
  EXPECT_EQ(dynamic[0].endOfStream, 1);
  EXPECT_TRUE(dynamic[0].released);
  EXPECT_FALSE(dynamic[1].released);
  EXPECT_EQ(dynamic[1].samples, std::vector<float>(3, 0.25f));

  fake.Pump(3, 40);
  dynamic = fake.Dynamic();
  ASSERT_EQ(dynamic.size(), 3u);  // id 1 came back as a new object
  EXPECT_FALSE(dynamic[2].released);
  EXPECT_EQ(dynamic[2].samples, std::vector<float>(3, -0.5f));
  // Id 2 stayed in the mix throughout, so it keeps its object at index 1 although it moved to the
  // front of the mix: objects are matched by id, not by place.
  EXPECT_EQ(dynamic[1].samples, std::vector<float>(3, 0.5f));

  {
    // Worked through: 5 available + 0 live is 5; 3 + 2 is 5; 40 + 1 is 41, cut to 32. Only id 2 is
    // live before the third buffer.
    std::lock_guard lock(seenMutex);
    // min(available + live objects, 32)
    EXPECT_EQ(maxCounts, (std::vector<std::uint32_t>{5, 5, 32}));
  }
  hv::test::LogCapture log;
  StopNow(fake, *output);
  // Statistics are logged at the stop: all three buffers carried dynamic objects, and none more
  // than two.
  EXPECT_EQ(log.LevelLines(), std::vector<std::string>{
                                  "info audio: spatial sound: 3 blocks with dynamic objects, at most 2 at once"});
  for (const FakeSpatial::ObjectRecord& object : fake.Objects()) EXPECT_TRUE(object.released);
}

// A dynamic object that cannot be made is left out of that buffer and tried
// again in the next.
TEST(SpatialOutput, ARefusedDynamicObject) {
  FakeSpatial fake;
  fake.maxDynamic = 4;
  // Only the dynamic type is refused, so the bed objects are still made and the start succeeds.
  fake.refusedTypes = {hv::spatial::kObjectDynamic};
  auto output = SpatialOutput::Create(fake);
  auto objects = [](float*, unsigned frames, AudioObjectMix& mix) {
    mix.objects.resize(1);
    mix.objects[0].id = 9;
    mix.objects[0].samples.assign(frames, 0.5f);
    mix.count = 1;
  };
  ASSERT_TRUE(output->Start(48000, Ramp(), objects, ""));
  fake.Pump(2, 4);
  // The same id is offered again: a refusal in one buffer must not disturb the next one or the
  // stop.
  fake.Pump(2, 4);
  EXPECT_TRUE(fake.Dynamic().empty());
  StopNow(fake, *output);
}

// On this platform there is no Windows endpoint.
TEST(SpatialOutput, TheSystemLayerHasNoEndpoint) {
  // Without an argument Create uses the system's own layer instead of a fake.
  auto output = SpatialOutput::Create();
  hv::test::LogCapture log;
  EXPECT_FALSE(output->Start(48000, Ramp(), nullptr, ""));
  EXPECT_EQ(log.LevelLines(), std::vector<std::string>{"warn audio: spatial sound: no default playback device"});
  // Naming an endpoint must fail as well. The log was compared before this call, so its line is
  // not checked here.
  EXPECT_FALSE(output->Start(48000, Ramp(), nullptr, "{x}"));
}

}  // namespace
