/*
 * Checks CompareMotionTracks, which compares a decoded motion with a JSON reference in three
 * metrics: keys, samples and events. The fixture writes and decodes two small motions and builds
 * references from the decoded data, so an unchanged reference passes. The tests then mutate a new
 * copy of it and check which metric fails, with what text, and how many comparisons were made. The
 * counts matter as much as the failures, since a comparison that is silently skipped would
 * otherwise look like a pass.
 */
#include "tools/animtest/motion_track_test.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tools/animtest/motion_test_fixture.h"

namespace hv::animtest {
namespace {

using test::RefJson;

class MotionTrackTest : public ::testing::Test {
 protected:
  // Motion 1 has eight frames and motion 2 has none. The sizes are asserted because the tests
  // index units 0 to 2 (neck, arm, toe) and events 0 and 1 directly.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(archive_.Load(test::anim::WriteMotionArchive({test::TrackMotion(1, 8), test::TrackMotion(2, 0)}), &error))
        << error;
    motion_ = archive_.Find(1);
    still_ = archive_.Find(2);
    ASSERT_TRUE(motion_ && still_);
    ASSERT_EQ(motion_->units.size(), 3u);
    ASSERT_EQ(motion_->events.size(), 2u);
  }

  // A null motion stands for the eight-frame one. The document is kept in documents_, so it
  // outlives the views made from it here.
  MotionTrackReport Run(const RefJson& ref, const anim::Gani* motion = nullptr) {
    documents_.push_back(std::make_unique<RefDocument>());
    EXPECT_TRUE(documents_.back()->LoadText(ref.Dump()));
    return CompareMotionTracks(RefView::Root(*documents_.back()), motion ? *motion : *motion_);
  }

  // Builds a new tree on each call, so a mutation made by one case does not reach the next.
  RefJson Reference() const { return test::TrackReference(*motion_); }

  anim::MotionArchive archive_;
  const anim::Gani* motion_ = nullptr;
  const anim::Gani* still_ = nullptr;
  std::vector<std::unique_ptr<RefDocument>> documents_;
};

TEST_F(MotionTrackTest, TheReferenceOfTheDecodedMotionPasses) {
  // The expected counts below add up to 40 for keys, 40 for samples and 11 for events; other tests
  // start from these totals.
  const MotionTrackReport r = Run(Reference());
  EXPECT_EQ(r.keys.failed, 0u) << r.keys.firstFailure;
  EXPECT_EQ(r.samples.failed, 0u) << r.samples.firstFailure;
  EXPECT_EQ(r.events.failed, 0u) << r.events.firstFailure;
  // frames, unit count, three flags; neck 2 tracks (3 + 2 keys), arm 2 tracks (2 + 1 keys):
  // one count per track, per key a frame and its components (3, 4 for rotations, 1, 4).
  EXPECT_EQ(r.keys.count, 2u + 3 + 4 + 3 * 4 + 2 * 5 + 2 * 2 + 1 * 5);
  // frames 0, 2, 4, 6: neck 4 + 3 components, arm 3 (translation only), toe none.
  EXPECT_EQ(r.samples.count, 4u * (7 + 3));
  // count; per event type, section count, starts and ints.
  EXPECT_EQ(r.events.count, 1u + (2 + 2 + 2) + (2 + 1 + 1));
}

TEST_F(MotionTrackTest, EachMutationFailsItsMetricWithItsText) {
  // The values index the blocks array in the loop below, so both have to keep the same order.
  enum Metric { kKeys, kSamples, kEvents };
  struct Case {
    const char* name;
    std::function<void(RefJson&)> mutate;
    Metric metric;
    std::string failure;  // prefix of the first failure; empty: passes
    // A case that has to pass sets this to 0 and leaves the failure text empty.
    std::uint64_t failed = 1;
  };
  const Case cases[] = {
      {"frames", [](RefJson& r) { r["frames"] = 9; }, kKeys, "frames"},
      {"unit left out", [](RefJson& r) { r["bones"].EraseAt(2); }, kKeys, "unit count"},
      {"unknown id", [](RefJson& r) { r["bones"][0]["hash"] = "deadbeef"; }, kKeys, "unit neck missing"},
      {"hash with #", [](RefJson& r) { r["bones"][0]["hash"] = fmt::format("#{:08x}", test::kNeckId); }, kKeys,
       "unit neck missing"},
      {"flags", [](RefJson& r) { r["bones"][1]["flags"] = 4; }, kKeys, "unit flags"},
      {"key removed", [](RefJson& r) { r["bones"][0]["tracks"][0]["keys"].EraseAt(2); }, kKeys,
       "neck track 0 key count mine 3 ref 2"},
      {"key frame", [](RefJson& r) { r["bones"][0]["tracks"][0]["keys"][1][0] = 4; }, kKeys, "key frame"},
      {"key value 1e-5",
       [](RefJson& r) {
         // Neck, first track, second key, its values, third component: 0.5 in the motion. A step
         // of 1e-5 is over the key tolerance, while the next case's 2e-6 is within it.
         RefJson& v = r["bones"][0]["tracks"][0]["keys"][1][1][2];
         v = v.number() + 1e-5;
       },
       kKeys, "neck key 1[2] mine 0.500000 ref 0.500010"},
      {"key value 2e-6",
       [](RefJson& r) {
         RefJson& v = r["bones"][0]["tracks"][0]["keys"][1][1][2];
         v = v.number() + 2e-6;
       },
       kKeys, "", 0},
      {"rotation sample",
       [](RefJson& r) {
         // Each perFrame entry holds the rotation in elements 0 to 3 and the translation in 4 to
         // 6, so element 1 is the rotation's y.
         RefJson& v = r["perFrame"]["neck"][4][1];
         v = v.number() + 1e-4;
       },
       kSamples, "neck frame 4 q mine "},
      {"translation sample",
       [](RefJson& r) {
         // Element 5 is the translation's y, as 5 - 4 = 1.
         RefJson& v = r["perFrame"]["neck"][4][5];
         v = v.number() + 1e-4;
       },
       kSamples, "neck frame 4 t mine "},
      {"odd frame not sampled",
       [](RefJson& r) {
         // Only even frames are sampled, so even a difference of 1.0 in frame 3 goes unseen.
         RefJson& v = r["perFrame"]["neck"][3][5];
         v = v.number() + 1.0;
       },
       kSamples, "", 0},
      {"event type", [](RefJson& r) { r["events"][1]["type"] = "#12345679"; }, kEvents, "event type"},
      {"section count", [](RefJson& r) { r["events"][0]["sections"].EraseAt(1); }, kEvents, "event sections"},
      {"section start", [](RefJson& r) { r["events"][0]["sections"][1]["start"] = 6; }, kEvents, "event start"},
      {"event int", [](RefJson& r) { r["events"][0]["ints"][1] = 9; }, kEvents, "event int"},
      {"event count", [](RefJson& r) { r["events"].Push(RefJson::Object()); }, kEvents, "event count mine 2 ref 3"},
  };
  for (const Case& c : cases) {
    RefJson ref = Reference();
    c.mutate(ref);
    const MotionTrackReport r = Run(ref);
    const MetricBlock* blocks[] = {&r.keys, &r.samples, &r.events};
    for (int m = 0; m < 3; ++m) {
      const MetricBlock& block = *blocks[m];
      // A mutation may fail only its own metric; the other two have to stay without failures.
      if (m != c.metric) {
        EXPECT_EQ(block.failed, 0u) << c.name << ": " << block.firstFailure;
        continue;
      }
      EXPECT_EQ(block.failed, c.failed) << c.name << ": " << block.firstFailure;
      // Each text starts with an empty prefix, so for passing cases the second half also asks for
      // an empty text.
      EXPECT_TRUE(block.firstFailure.starts_with(c.failure) && (c.failed != 0 || block.firstFailure.empty()))
          << c.name << ": " << block.firstFailure;
      EXPECT_LE(block.failed, block.count);
    }
  }
}

TEST_F(MotionTrackTest, AMissingUnitIsOneFailureAndNotCompared) {
  RefJson ref = Reference();
  const std::uint64_t all = Run(ref).keys.count;
  ref["bones"][0]["hash"] = "deadbeef";
  const MotionTrackReport r = Run(ref);
  // In numbers: 40 - 25 + 1 = 16.
  EXPECT_EQ(r.keys.failed, 1u);
  // The neck's flags, 2 track counts, 5 key frames and 3 * 3 + 2 * 4 values are gone; the failure counts one.
  EXPECT_EQ(r.keys.count, all - (1 + 2 + 5 + 9 + 8) + 1);
  EXPECT_EQ(r.samples.count, 4u * 3);  // arm only
}

// An absent "frames" reads as 0, which differs from eight frames but equals the count of the
// motion without any.
TEST_F(MotionTrackTest, AbsentFramesPassesOnlyForAMotionWithoutFrames) {
  RefJson ref = Reference();
  ref.Erase("frames");
  EXPECT_EQ(Run(ref).keys.firstFailure, "frames");
  RefJson still = test::TrackReference(*still_);
  still.Erase("frames");
  EXPECT_EQ(Run(still, still_).keys.failed, 0u);
}

// The number of samples follows from what the reference holds. Leaving something out lowers the
// count but is not a failure, as the last check of the loop asks.
TEST_F(MotionTrackTest, SamplingRules) {
  struct Case {
    const char* name;
    std::function<void(RefJson&)> mutate;
    std::uint64_t samples;
  };
  // Gives a mutation that cuts each unit's list to n entries. n is captured by value because the
  // returned lambda is run after this call has ended.
  const auto keep = [](std::size_t n) {
    return [n](RefJson& r) {
      for (const char* unit : {"neck", "arm", "toe"}) {
        RefJson& frames = r["perFrame"][unit];
        while (frames.size() > n) frames.EraseAt(frames.size() - 1);
      }
    };
  };
  const Case cases[] = {
      {"five elements sample 0, 2, 4", keep(5), 3 * (7 + 3)},
      {"four elements sample 0, 2", keep(4), 2 * (7 + 3)},
      {"four numbers compare the rotation only",
       [](RefJson& r) {
         // Cut to its four rotation numbers, each neck entry gives 4 comparisons and the arm still
         // gives 3: 4 x 7 = 28.
         for (std::size_t f = 0; f < 8; ++f) {
           RefJson& e = r["perFrame"]["neck"][f];
           while (e.size() > 4) e.EraseAt(e.size() - 1);
         }
       },
       4 * (4 + 3)},
      {"null rotation skips it",
       [](RefJson& r) {
         // A null in the first element alone drops the whole rotation, although the other three
         // numbers are still there.
         for (std::size_t f = 0; f < 8; ++f) r["perFrame"]["neck"][f][0] = nullptr;
       },
       4 * (3 + 3)},
      {"a unit without tracks gets none",
       [](RefJson& r) {
         // Seven numbers are offered for the toe, but without a track there is nothing of the
         // program's to compare them with.
         for (std::size_t f = 0; f < 8; ++f) r["perFrame"]["toe"][f] = RefJson::Array({1, 2, 3, 4, 5, 6, 7});
       },
       4 * (7 + 3)},
      {"an object gives no samples", [](RefJson& r) { r["perFrame"]["neck"] = RefJson::Object(); }, 4 * 3},
  };
  for (const Case& c : cases) {
    RefJson ref = Reference();
    c.mutate(ref);
    const MotionTrackReport r = Run(ref);
    EXPECT_EQ(r.samples.count, c.samples) << c.name;
    EXPECT_EQ(r.samples.failed, 0u) << c.name << ": " << r.samples.firstFailure;
  }
}

TEST_F(MotionTrackTest, TwoUnitsSharingANameReadTheSameEntry) {
  RefJson ref = Reference();
  // The hash still finds the arm's unit in the motion, while the name picks the perFrame list and
  // labels the text. At frame 0 the arm's 2.0 therefore meets the neck's 0.1 and is reported as
  // "neck".
  ref["bones"][1]["unit"] = "neck";
  const MotionTrackReport r = Run(ref);
  // The arm samples its translation against the neck's frames: 4 frames x 3.
  EXPECT_EQ(r.samples.count, 4u * (7 + 3));
  EXPECT_GT(r.samples.failed, 0u);
  EXPECT_TRUE(r.samples.firstFailure.starts_with("neck frame 0 t mine ")) << r.samples.firstFailure;
}

TEST_F(MotionTrackTest, TracksBeyondEitherSideAreNotCompared) {
  RefJson extra = Reference();
  RefJson track = RefJson::Object();
  // One key at frame 0 with three values, in a third track that the neck does not have.
  track["keys"] = RefJson::Array({RefJson::Array({0, RefJson::Array({1, 2, 3})})});
  extra["bones"][0]["tracks"].Push(track);
  const MotionTrackReport more = Run(extra);
  EXPECT_EQ(more.keys.failed, 0u) << more.keys.firstFailure;

  RefJson fewer = Reference();
  fewer["bones"][0]["tracks"].EraseAt(1);
  const MotionTrackReport less = Run(fewer);
  EXPECT_EQ(less.keys.failed, 0u) << less.keys.firstFailure;
  // The rotation track is gone: its key count check, two key frames and two keys of four values,
  // 11 in all, which leaves 29.
  EXPECT_EQ(less.keys.count, Run(Reference()).keys.count - (1 + 2 + 2 * 4));
}

TEST_F(MotionTrackTest, AnEventTypeWrittenAsANameComparesItsLow32Bits) {
  RefJson ref = Reference();
  // A text without "#" is hashed as a name, so it has to match the type that the fixture hashed
  // from the same word.
  ref["events"][0]["type"] = "Footstep";
  EXPECT_EQ(Run(ref).events.failed, 0u);
  ref["events"][0]["type"] = "Footstop";
  EXPECT_EQ(Run(ref).events.firstFailure, "event type");
}

// Converting a double that does not fit the integer type is undefined in C++, so NaN becomes 0 and
// values out of range stop at the nearest limit.
TEST(TruncateNumber, TowardZeroAndSaturating) {
  EXPECT_EQ(TruncateNumber(2.9), 2);
  EXPECT_EQ(TruncateNumber(-2.9), -2);
  EXPECT_EQ(TruncateNumber(std::nan("")), 0);
  EXPECT_EQ(TruncateNumber(1e300), INT64_MAX);
  EXPECT_EQ(TruncateNumber(-1e300), INT64_MIN);
}

}  // namespace
}  // namespace hv::animtest
