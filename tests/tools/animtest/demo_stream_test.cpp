/*
 * Compares a parsed demo stream with JSON references and checks which part of the report each
 * difference lands in and how it is worded. The fixture parses one synthetic stream, Reference()
 * writes the JSON that matches it, a test changes one side, and Run() loads the JSON back from
 * text and compares. The report has four blocks, for header, keys, samples and events, each with
 * its comparisons, its failures and the first failure. A reference follows the stream as it is
 * when Reference() is called, so a test that wants a difference changes the stream after that.
 */
#include "tools/animtest/demo_stream_test.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/demo/demo_stream.h"
#include "tools/animtest/demo_test_fixture.h"

namespace hv::animtest {
namespace {

using test::RefJson;

// The last frame whose keys are written to a reference; with 0 only the keys at frame 0 are left.
constexpr std::uint32_t kLimit = 30;
// Camera and transform samples are written for this many frames, 0 to 29, so the expected counts
// below are multiples of it.
constexpr std::uint32_t kFrames = 30;

class DemoStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(stream_.file.Parse(test::DemoFixtureStream(), &error)) << error;
    // The tests name actors by index up to 5 and expect "actor count mine 6", so a fixture with
    // another number of tracks has to stop here.
    ASSERT_EQ(stream_.file.tracks.size(), 6u);
    ASSERT_EQ(stream_.file.firstEndFrame, 30u);
  }

  RefJson Reference(std::uint32_t limit = kLimit) const { return test::DemoReference(stream_, limit, kFrames); }

  DemoStreamReport Run(const RefJson& ref, std::uint64_t* builds = nullptr) {
    // Each document has its own allocation and lives as long as the fixture, so a view of it is
    // not disturbed when a later Run grows the vector.
    documents_.push_back(std::make_unique<RefDocument>());
    EXPECT_TRUE(documents_.back()->LoadText(ref.Dump()));
    return CompareDemoStream(stream_, RefView::Root(*documents_.back()), builds);
  }

  static void ExpectSound(const DemoStreamReport& r, const char* name) {
    // A failure must also be counted as a comparison. A block with more failures than comparisons
    // would have skipped its count somewhere.
    for (const MetricBlock* b : {&r.header, &r.keys, &r.samples, &r.events}) EXPECT_LE(b->failed, b->count) << name;
  }

  // The ExecCommand event, by reference, so that a test can change the stream itself. It matches
  // entry 2 of the reference's events.
  DemoEvent& Command() { return stream_.file.eventPackets[0].events[2]; }

  DemoStream stream_;
  std::vector<std::unique_ptr<RefDocument>> documents_;
};

// The values index the array in BlockOf, so both must keep the same order.
enum Metric { kHeader, kKeys, kSamples, kEvents };

struct MutationCase {
  const char* name;
  std::function<void(RefJson&)> mutate;
  Metric metric;
  std::string failure;  // prefix of the first failure; empty: passes
};

const MetricBlock& BlockOf(const DemoStreamReport& r, Metric m) {
  const MetricBlock* blocks[] = {&r.header, &r.keys, &r.samples, &r.events};
  return *blocks[m];
}

TEST_F(DemoStreamTest, TheReferenceOfTheParsedStreamPasses) {
  std::uint64_t builds = 0;
  const DemoStreamReport r = Run(Reference(), &builds);
  // Zero failures would also come from a block that compared nothing, so the counts are checked
  // too.
  for (Metric m : {kHeader, kKeys, kSamples, kEvents}) {
    EXPECT_EQ(BlockOf(r, m).failed, 0u) << m << ": " << BlockOf(r, m).firstFailure;
    EXPECT_GT(BlockOf(r, m).count, 0u) << m;
  }
  // Keys, camera, transforms and bones all sample the ten channels; each curve is built once.
  EXPECT_EQ(builds, 10u);
}

TEST_F(DemoStreamTest, HeaderAndActorMutations) {
  // An actor without a name matches both a null and an absent target, so erasing the target of
  // actor 3 passes. Actor 2 has a name, and there null is a difference.
  const MutationCase cases[] = {
      {"length", [](RefJson& r) { r["length"] = 31; }, kHeader, "length mine 30 ref 31"},
      {"loops", [](RefJson& r) { r["loops"] = 2; }, kHeader, "loops"},
      {"stream frames", [](RefJson& r) { r["streamFrames"] = 29; }, kHeader, "stream frames"},
      {"actor count", [](RefJson& r) { r["actors"].Push(RefJson::Object()); }, kHeader, "actor count mine 6 ref 7"},
      {"kind", [](RefJson& r) { r["actors"][2]["kind"] = "camera"; }, kHeader, "actor 2 kind"},
      {"named against null", [](RefJson& r) { r["actors"][2]["target"] = nullptr; }, kHeader, "actor 2 target"},
      {"unnamed against absent", [](RefJson& r) { r["actors"][3].Erase("target"); }, kHeader, ""},
      {"units", [](RefJson& r) { r["actors"][5]["units"].EraseAt(0); }, kHeader, "actor 5 units"},
      {"active block", [](RefJson& r) { r["actors"][0]["inactiveBlocks"].Push(RefJson::Array({10})); }, kHeader,
       "actor 0 inactive block"},
  };
  for (const MutationCase& c : cases) {
    RefJson ref = Reference();
    c.mutate(ref);
    const DemoStreamReport r = Run(ref);
    // Each text starts with the empty string, so for a case that should pass the check of the
    // failure count is the one that decides.
    EXPECT_TRUE(BlockOf(r, c.metric).firstFailure.starts_with(c.failure)) << c.name << ": " << BlockOf(r, c.metric).firstFailure;
    EXPECT_EQ(BlockOf(r, c.metric).failed, c.failure.empty() ? 0u : 1u) << c.name;
    ExpectSound(r, c.name);
  }
  // The door's reference lists the block it is inactive in, and it passes.
  EXPECT_EQ(Reference()["actors"][2]["inactiveBlocks"].size(), 1u);
}

TEST_F(DemoStreamTest, KeyLists) {
  // The model root's channel has three keys per block; each block's last and the next block's first share a frame.
  DemoCurve raw;
  ASSERT_TRUE(stream_.BuildCurve(5, kLimit, raw));
  // Three blocks of three keys give 9 raw keys. The two joins between blocks each repeat a frame,
  // and the reference keeps one key there: 9 - 2 = 7.
  EXPECT_EQ(raw.keys.size(), 9u);
  EXPECT_EQ(Reference()["tracks"][5]["keys"].size(), 7u);

  // Without "sampledFrames" the comparison takes the limit as 0. The stream then yields one key
  // for track 0, while the reference written for limit 30 has more, so the counts differ.
  const MutationCase cases[] = {
      {"frame", [](RefJson& r) { r["tracks"][7]["keys"][1][0] = 11; }, kKeys, "track 7 key 1 frame"},
      {"value",
       [](RefJson& r) {
         RefJson& v = r["tracks"][7]["keys"][1][1][0];
         v = v.number() + 1e-4;
       },
       kKeys, "track 7 key 1[0] mine "},
      {"count", [](RefJson& r) { r["tracks"][7]["keys"].EraseAt(0); }, kKeys, "track 7 key count mine 4 ref 3"},
      {"limit 0 without sampledFrames", [](RefJson& r) { r.Erase("sampledFrames"); }, kKeys, "track 0 key count mine 1 ref "},
  };
  // The number of failures is not fixed here, as it is for the header: erasing the first key moves
  // the later ones against their neighbours too.
  for (const MutationCase& c : cases) {
    RefJson ref = Reference();
    c.mutate(ref);
    const DemoStreamReport r = Run(ref);
    EXPECT_TRUE(BlockOf(r, c.metric).firstFailure.starts_with(c.failure)) << c.name << ": " << BlockOf(r, c.metric).firstFailure;
    ExpectSound(r, c.name);
  }

  // A reference written for limit 0 passes without "sampledFrames": only keys at frame 0.
  RefJson zero = Reference(0);
  zero.Erase("sampledFrames");
  const DemoStreamReport r = Run(zero);
  EXPECT_EQ(r.keys.failed, 0u) << r.keys.firstFailure;
  EXPECT_EQ(zero["tracks"][5]["keys"].size(), 1u);
}

TEST_F(DemoStreamTest, AFourComponentChannelComparesAsManyAsBothHave) {
  // The baseline for the counts below: a component that is left out shows as one comparison fewer,
  // not as a failure.
  const std::uint64_t all = Run(Reference()).keys.count;
  RefJson three = Reference();
  three["tracks"][8]["keys"][0][1].EraseAt(3);
  EXPECT_EQ(Run(three).keys.count, all - 1);
  RefJson six = Reference();
  six["tracks"][8]["keys"][0][1].Push(0.0);
  six["tracks"][8]["keys"][0][1].Push(0.0);
  // The two added components have no partner in the stream, so they are passed over and the count
  // stays the same.
  const DemoStreamReport r = Run(six);
  EXPECT_EQ(r.keys.count, all);
  EXPECT_EQ(r.keys.failed, 0u);
}

TEST_F(DemoStreamTest, Camera) {
  const std::uint64_t all = Run(Reference()).samples.count;
  // Eight numbers per frame: three for the position, four for the rotation and one for the focal
  // length. For 30 frames that makes 240.
  const std::uint64_t camera = kFrames * 8;
  {
    RefJson ref = Reference();
    // A null in the reference leaves that one number out of the comparison.
    ref["camera"]["frames"][3][1] = nullptr;
    EXPECT_EQ(Run(ref).samples.count, all - 1);
  }
  {
    RefJson ref = Reference();
    RefJson& x = ref["camera"]["frames"][4][1];
    // The position allows 1.5e-5 but not 3e-5, and the focal length allows 1.5e-4 but not 2.5e-4.
    // The steps add up through the references into ref: x goes to +1.5e-5, then +3e-5, then back,
    // so that the focal length becomes the first failure.
    x = x.number() + 1.5e-5;
    RefJson& focal = ref["camera"]["frames"][5][8];
    focal = focal.number() + 1.5e-4;
    EXPECT_EQ(Run(ref).samples.failed, 0u);
    x = x.number() + 1.5e-5;
    EXPECT_TRUE(Run(ref).samples.firstFailure.starts_with("camera 4 pos mine "));
    x = x.number() - 3e-5;
    focal = focal.number() + 1e-4;
    EXPECT_TRUE(Run(ref).samples.firstFailure.starts_with("camera 5 focal mine "));
  }
  {
    RefJson ref = Reference();
    RefJson& w = ref["camera"]["frames"][6][7];
    w = w.number() + 3e-5;
    EXPECT_TRUE(Run(ref).samples.firstFailure.starts_with("camera 6 rot mine "));
  }
  // Without the camera actor the camera is not compared, although the reference lists it.
  DemoTrack moved = stream_.file.tracks[0];
  stream_.file.tracks[0].kind = kTrackOther;
  EXPECT_EQ(Run(Reference()).samples.count, all - camera);
  stream_.file.tracks[0] = moved;
  // Without the parameter actor the focal channel is missing: it reads -1e9 and fails.
  const RefJson ref = Reference();
  stream_.file.tracks[1].kind = kTrackOther;
  const DemoStreamReport r = Run(ref);
  EXPECT_EQ(r.samples.failed, kFrames);
  EXPECT_EQ(r.samples.firstFailure, "camera 0 focal mine -1000000000.000000 ref 40.000000");
}

TEST_F(DemoStreamTest, Transforms) {
  RefJson base = Reference();
  // An actor without a name is written as "None", and its entry must be there for the erase below
  // to mean anything.
  ASSERT_EQ(base["transforms"]["locator:None"].kind(), RefJson::Kind::Object);
  const DemoStreamReport all = Run(base);
  {
    RefJson ref = Reference();
    ref["transforms"].Erase("locator:None");
    const DemoStreamReport r = Run(ref);
    // The 30 * 3 = 90 numbers of this locator fall away, and the missing entry itself counts as
    // one failed comparison.
    EXPECT_EQ(r.samples.count, all.samples.count - kFrames * 3 + 1);
    EXPECT_EQ(r.samples.failed, 1u);
    EXPECT_EQ(r.samples.firstFailure, "missing transform locator:None");
  }
  {
    RefJson ref = Reference();
    // Frame 12, the values of the first track, component 1; the message names them as "12 track
    // 0[1]".
    RefJson& y = ref["transforms"]["locator:door"]["frames"][12][1][1];
    y = y.number() + 1e-3;
    const DemoStreamReport r = Run(ref);
    EXPECT_EQ(r.samples.failed, 1u);
    EXPECT_TRUE(r.samples.firstFailure.starts_with("locator:door 12 track 0[1] mine ")) << r.samples.firstFailure;
  }
  {
    // A null sample where the stream has one.
    RefJson ref = Reference();
    ref["transforms"]["modelRoot:Hero"]["frames"][2][1] = nullptr;
    EXPECT_EQ(Run(ref).samples.firstFailure, "modelRoot:Hero 2 track 0 expected null");
  }
}

TEST_F(DemoStreamTest, SkinnedActors) {
  const DemoStreamReport all = Run(Reference());
  // Per compared frame: bone 0 rotation and translation, bone 1 rotation, bone 2 translation.
  const std::uint64_t perFrame = 7 + 4 + 3;
  {
    RefJson ref = Reference();
    ref["skinned"].Erase("Hero");
    const DemoStreamReport r = Run(ref);
    EXPECT_EQ(r.samples.count, all.samples.count - 10 * perFrame);  // frames 0, 3, ..., 27
    // An actor missing from "skinned" is passed over, unlike one missing from "transforms", which
    // fails.
    EXPECT_EQ(r.samples.failed, 0u);
  }
  {
    RefJson ref = Reference();
    RefJson& frames = ref["skinned"]["Hero"]["frames"];
    while (frames.size() > 10) frames.EraseAt(frames.size() - 1);
    // Of the ten compared frames, 12 to 27 no longer have a row. That is six frames of 14 numbers,
    // so 84 comparisons fewer and no failure.
    EXPECT_EQ(Run(ref).samples.count, all.samples.count - 6 * perFrame);  // 0, 3, 6, 9 of ten
  }
  {
    RefJson ref = Reference();
    // The stream has no rotation for bone 2, so each of the four components reads as -1e9 and
    // fails against the rotation written here.
    RefJson& q = ref["skinned"]["Hero"]["frames"][3][2];
    for (std::size_t c = 0; c < 4; ++c) q[c] = c == 3 ? 1.0 : 0.0;
    const DemoStreamReport r = Run(ref);
    EXPECT_EQ(r.samples.failed, 4u);
    EXPECT_EQ(r.samples.firstFailure, "Hero 3 bone 2 q mine -1000000000.000000 ref 0.000000");
  }
}

TEST_F(DemoStreamTest, CurveCacheBuildsEachChannelOnce) {
  CurveCache cache(stream_, kLimit);
  const DemoCurve& a = cache.Get(3);
  const DemoCurve& b = cache.Get(3);
  // The same address shows that the second call returned the stored curve and did not build
  // another.
  EXPECT_EQ(&a, &b);
  EXPECT_FALSE(a.keys.empty());
  EXPECT_TRUE(cache.Get(99).segments.empty());
  // Cut to 32 bits, this number would be 0 and give the curve of channel 0. An empty curve shows
  // that the full value is checked.
  EXPECT_TRUE(cache.Get(std::uint64_t{1} << 40).segments.empty());
  // Channel 3 once and the two unknown channels once each: an empty result counts as a build too.
  EXPECT_EQ(cache.Builds(), 3u);
}

TEST(ActorKindName, NamesAndOther) {
  const char* names[] = {"camera", "cameraParam", "siFrame", "locator", "modelRoot", "skeleton", "motionPoints", "timeline",
                         "other"};
  // Kind 8 is the last with an entry of its own; a number beyond it, such as 200, also gives
  // "other".
  for (std::uint8_t k = 0; k < 9; ++k) EXPECT_EQ(ActorKindName(k), names[k]);
  EXPECT_EQ(ActorKindName(200), "other");
}

// ---------------------------------------------------------------------------
// Events

TEST_F(DemoStreamTest, EventMutations) {
  // The return type has to be written out. Without it the lambda would return a copy, and the
  // cases would change that copy and leave the reference as it was.
  const auto command = [](RefJson& r) -> RefJson& { return r["events"][2]; };
  const auto glow = [](RefJson& r) -> RefJson& { return r["events"][1]; };
  // A type the comparison knows must be given by its name, and its "#" form fails. For an unknown
  // type either form passes, as the name is hashed: "Glow" matches event 1, "Glim" does not.
  // Strings and functors may be given by name in the same way. Missing floats in an array read as
  // -12345.
  const MutationCase cases[] = {
      {"count", [](RefJson& r) { r["events"].Push(RefJson::Object()); }, kEvents, "event count mine 4 ref 5"},
      {"known type by id", [](RefJson& r) { r["events"][0]["type"] = "#c5806267"; }, kEvents, "event 0 (#c5806267) type"},
      {"known type by another name", [](RefJson& r) { r["events"][0]["type"] = "DeleteModel"; }, kEvents,
       "event 0 (DeleteModel) type"},
      {"unknown type by name", [&](RefJson& r) { glow(r)["type"] = "Glow"; }, kEvents, ""},
      {"unknown type by another name", [&](RefJson& r) { glow(r)["type"] = "Glim"; }, kEvents, "event 1 (Glim) type"},
      {"# alone", [&](RefJson& r) { glow(r)["type"] = "#"; }, kEvents, "event 1 (#) type"},
      {"section start", [&](RefJson& r) { glow(r)["sections"][0]["start"] = 6; }, kEvents, "event 1 (#"},
      {"section end", [&](RefJson& r) { glow(r)["sections"][0]["end"] = 9; }, kEvents, "event 1 ("},
      {"start flag", [&](RefJson& r) { glow(r)["sections"][1]["startOutsideBlock"] = false; }, kEvents, "event 1 ("},
      {"end flag", [&](RefJson& r) { glow(r)["sections"][1]["endOutsideBlock"] = true; }, kEvents, "event 1 ("},
      {"section count", [&](RefJson& r) { glow(r)["sections"].EraseAt(1); }, kEvents, "event 1 ("},
      {"array sizes", [&](RefJson& r) { glow(r)["ints"].Push(1); }, kEvents, "event 1 ("},
      {"int", [&](RefJson& r) { glow(r)["ints"][1] = 3; }, kEvents, "event 1 ("},
      {"float within 1e-5",
       [&](RefJson& r) {
         RefJson& f = glow(r)["floats"][1];
         f = f.number() + 5e-6;
       },
       kEvents, ""},
      {"float", [&](RefJson& r) { glow(r)["floats"][1] = -2.2; }, kEvents, "event 1 ("},
      {"string by name", [&](RefJson& r) { glow(r)["strings"][0] = "lamp"; }, kEvents, ""},
      {"string", [&](RefJson& r) { glow(r)["strings"][0] = "lamb"; }, kEvents, "event 1 ("},
      {"never functor or params", [&](RefJson& r) {
         glow(r)["functor"] = "#1";
         glow(r)["length"] = 3;
         glow(r)["params"] = RefJson::Object();
         glow(r)["params"]["x"] = RefJson::Object();
       },
       kEvents, ""},
      {"functor by name", [&](RefJson& r) { command(r)["functor"] = "OpenDoor"; }, kEvents, ""},
      {"functor", [&](RefJson& r) { command(r)["functor"] = "CloseDoor"; }, kEvents, "event 2 (ExecCommand) functor CloseDoor"},
      {"functor null", [&](RefJson& r) { command(r)["functor"] = nullptr; }, kEvents, ""},
      {"no length for no length", [&](RefJson& r) { command(r).Erase("length"); }, kEvents, ""},
      {"length", [&](RefJson& r) { command(r)["length"] = 25; }, kEvents, "event 2 (ExecCommand) length"},
      {"no interpolated", [&](RefJson& r) { command(r).Erase("interpolated"); }, kEvents, "event 2 (ExecCommand) interp"},
      {"raw ints", [&](RefJson& r) { command(r)["rawInts"].EraseAt(0); }, kEvents, "event 2 (ExecCommand) raw int count"},
      {"param count", [&](RefJson& r) { command(r)["params"].Erase("speed"); }, kEvents,
       "event 2 (ExecCommand) param count mine 5 ref 4"},
      {"param missing",
       [&](RefJson& r) {
         // Added again under another name, so the number of parameters stays 5 and the failure is
         // the missing name, not the count.
         RefJson door = command(r)["params"]["door"];
         command(r)["params"].Erase("door");
         command(r)["params"].Add("doorway", door);
       },
       kEvents, "event 2 (ExecCommand) param doorway missing"},
      {"int param", [&](RefJson& r) { command(r)["params"]["count"]["value"] = 4; }, kEvents,
       "event 2 (ExecCommand) param count int"},
      {"bool param", [&](RefJson& r) { command(r)["params"]["flag"]["value"] = 0; }, kEvents,
       "event 2 (ExecCommand) param flag int"},
      {"int param without value", [&](RefJson& r) { command(r)["params"]["count"].Erase("value"); }, kEvents,
       "event 2 (ExecCommand) param count int"},
      {"string param by name", [&](RefJson& r) { command(r)["params"]["door"]["value"] = "doorA"; }, kEvents, ""},
      {"file param", [&](RefJson& r) {
         command(r)["params"]["door"]["type"] = "file";
         command(r)["params"]["door"]["value"] = "doorB";
       },
       kEvents, "event 2 (ExecCommand) param door string"},
      {"string param null", [&](RefJson& r) { command(r)["params"]["door"]["value"] = nullptr; }, kEvents,
       "event 2 (ExecCommand) param door string"},
      {"float param", [&](RefJson& r) { command(r)["params"]["speed"]["value"] = 2.6; }, kEvents,
       "event 2 (ExecCommand) param speed mine 2.500000 ref 2.600000"},
      {"array param", [&](RefJson& r) { command(r)["params"]["where"]["value"][1] = 2.5; }, kEvents,
       "event 2 (ExecCommand) param where[1] mine 2.000000 ref 2.500000"},
      {"array past the floats", [&](RefJson& r) { command(r)["params"]["where"]["value"].Push(0.0); }, kEvents,
       "event 2 (ExecCommand) param where[3] mine -12345.000000 ref 0.000000"},
      {"text of another type", [&](RefJson& r) { command(r)["params"]["speed"]["value"] = "fast"; }, kEvents, ""},
      {"never ints of a command", [&](RefJson& r) {
         command(r)["ints"] = RefJson::Array({99});
         command(r)["strings"] = RefJson::Array({"x"});
       },
       kEvents, ""},
  };
  const std::uint64_t all = Run(Reference()).events.count;
  for (const MutationCase& c : cases) {
    RefJson ref = Reference();
    c.mutate(ref);
    const DemoStreamReport r = Run(ref);
    EXPECT_TRUE(r.events.firstFailure.starts_with(c.failure)) << c.name << ": " << r.events.firstFailure;
    // A failing case may fail more than once, so only the presence of failures is checked, not
    // their number.
    EXPECT_EQ(r.events.failed == 0, c.failure.empty()) << c.name << ": " << r.events.firstFailure;
    ExpectSound(r, c.name);
    // The word "never" at the start of a case's name turns this check on: such fields must not
    // even be compared, so the count stays at the baseline. Renaming the case would switch the
    // check off.
    if (std::string_view(c.name).starts_with("never")) { EXPECT_EQ(r.events.count, all) << c.name; }
  }
}

TEST_F(DemoStreamTest, CommandValuesTheReferenceLeavesOut) {
  // No "length" passes only for a length of -1; no "interpolated" only for a count of 0.
  ASSERT_EQ(Command().length, -1);
  ASSERT_EQ(Command().interpolatedCount, 1u);
  RefJson ref = Reference();
  // Both fields are erased while the stream has length -1 and one interpolated value. The stream
  // is then changed step by step: length 25 fails first, and with -1 and a count of 0 both
  // omissions pass.
  ref["events"][2].Erase("length");
  ref["events"][2].Erase("interpolated");
  Command().length = 25;
  EXPECT_EQ(Run(ref).events.firstFailure, "event 2 (ExecCommand) length");
  Command().length = -1;
  Command().interpolatedCount = 0;
  const DemoStreamReport r = Run(ref);
  EXPECT_EQ(r.events.failed, 0u) << r.events.firstFailure;
  // A text value of a parameter of no known type is not compared.
  const std::uint64_t all = r.events.count;
  ref["events"][2]["params"]["speed"]["value"] = "fast";
  EXPECT_EQ(Run(ref).events.count, all - 1);
}

TEST_F(DemoStreamTest, AnExtraEventAtTheFrontShiftsEveryLaterOne) {
  // Taken before the insert, so that the reference keeps its four events while the stream gets
  // five.
  const RefJson ref = Reference();
  auto& events = stream_.file.eventPackets[0].events;
  // The inserted value is an element of the same vector, which std::vector allows for insert.
  events.insert(events.begin(), events[0]);  // a second CreateModel at frame 0
  const DemoStreamReport r = Run(ref);
  EXPECT_EQ(r.events.firstFailure, "event count mine 5 ref 4");
  // Events 1 to 3 each fail their type against their neighbour's reference (and more).
  EXPECT_GE(r.events.failed, 4u);
  EXPECT_LE(r.events.failed, r.events.count);
}

}  // namespace
}  // namespace hv::animtest
