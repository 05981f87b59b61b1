/*
 * Feeds hand-made bind and unbind events to an AddressTrace and compares its answers, counters and
 * log lines with exact expectations. Events go in through OnAddressBinding and names through
 * LabelObject; DescribeAddress then lists live ranges first, freed ranges after them and a closing
 * remark where one applies. The trace has to be switched on first, because events and labels are
 * ignored while it is off. HV_VK_ADDRESS_TRACE belongs to the whole process and the printing tests
 * change it, so tests whose output depends on it put it in a known state before they enable their
 * trace.
 */
#include "gpu/vk/address_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>
#include <regex>
#include <thread>

#include "support/gpu/log_capture.h"

namespace hv::vk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// These are VkObjectType values; ObjectTypeName turns them into the words that the expected lines
// contain.
constexpr std::uint32_t kBuffer = 9;
constexpr std::uint32_t kImage = 10;
constexpr std::uint32_t kMemory = 8;

// The parameters start with the handle, while the event starts with address and size, so the order
// changes here. The last two members are the driver-internal flag and the flag that tells a bind
// from an unbind.
AddressBindingEvent Bind(std::uint64_t handle, std::uint64_t address, std::uint64_t size,
                         std::uint32_t type = kBuffer) {
  return AddressBindingEvent{address, size, handle, type, false, true};
}

AddressBindingEvent Unbind(std::uint64_t handle, std::uint64_t address, std::uint64_t size,
                           std::uint32_t type = kBuffer) {
  return AddressBindingEvent{address, size, handle, type, false, false};
}

// The fixed part of a description, without the times.
std::string Head(const std::string& line) { return line.substr(0, line.find(", bound at ")); }

// GoogleTest builds a new fixture object for each test, so ranges, labels and counters do not
// carry over from one test to the next.
class AddressTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("HV_VK_ADDRESS_TRACE");
    trace.SetEnabled(true);
  }
  AddressTrace trace;
};

// Numbers without a name of their own, here 18 and 0, fall back to "object".
TEST(ObjectTypeName, Table) {
  const std::pair<std::uint32_t, const char*> table[] = {
      {6, "command buffer"}, {7, "fence"},  {8, "device memory"},   {9, "buffer"},         {10, "image"},
      {11, "event"},         {12, "query pool"}, {13, "buffer view"}, {14, "image view"},  {15, "shader module"},
      {16, "pipeline cache"}, {17, "pipeline layout"}, {19, "pipeline"}, {22, "descriptor pool"},
      {23, "descriptor set"}, {25, "command pool"}, {1000029000, "CUDA module (NVX)"},
      {1000029001, "CUDA function (NVX)"}, {1000150000, "acceleration structure"}, {18, "object"}, {0, "object"},
  };
  // EXPECT_STREQ compares the text; EXPECT_EQ on two char pointers would compare addresses.
  for (const auto& [type, name] : table) EXPECT_STREQ(ObjectTypeName(type), name) << type;
}

// The precision is the size of an aligned window around the address, and a range is reported if it
// overlaps that window. With 4096, 0x10abc becomes 0x10000..0x10fff: it touches 0xa and 0xb
// although neither holds the byte itself, and 0xc at 0x11000 is just outside.
TEST_F(AddressTraceTest, WindowOfThePrecision) {
  trace.OnAddressBinding(Bind(0xA, 0x10000, 0x100));   // 0x10000..0x100ff
  trace.OnAddressBinding(Bind(0xB, 0x10F00, 0x100));   // 0x10f00..0x10fff
  trace.OnAddressBinding(Bind(0xC, 0x11000, 0x10));    // next page
  // Precision 0 or 1: exactly the byte.
  for (std::uint64_t precision : {0u, 1u}) {
    const auto lines = trace.DescribeAddress(0x10080, precision);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], StartsWith("in buffer 0xa: 0x10000 + 0x100"));
  }
  // 0x10100 is the first byte after 0xa, so the end of a range is exclusive.
  EXPECT_THAT(trace.DescribeAddress(0x10100, 1),
              ElementsAre("no range over 0x10100 was reported in this run (3 live, 0 unbound kept)"));
  // Precision 4096: the page that holds the address, both ranges in it.
  const auto page = trace.DescribeAddress(0x10abc, 4096);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_THAT(page[0], StartsWith("in buffer 0xa"));
  EXPECT_THAT(page[1], StartsWith("in buffer 0xb"));
  // The message names the start of the window, 0x12000, and not the address that was asked for.
  EXPECT_THAT(trace.DescribeAddress(0x12345, 4096),
              ElementsAre("no range over 0x12000 was reported in this run (3 live, 0 unbound kept)"));
}

TEST_F(AddressTraceTest, ZeroSizedRangesAndTheTopOfTheAddressSpace) {
  // A range of size 0 is stored but covers no byte, not even its own start.
  trace.OnAddressBinding(Bind(0xA, 0x1000, 0));
  EXPECT_THAT(trace.DescribeAddress(0x1000, 0), ElementsAre(StartsWith("no range over 0x1000")));
  // Start plus size is 2^64 here and wraps to 0, so a plain "address < start + size" would miss
  // this range. The 0x10000 window asked for below ends at the same point and wraps too.
  trace.OnAddressBinding(Bind(0xB, 0xFFFFFFFFFFFFF000ull, 0x1000));
  EXPECT_THAT(trace.DescribeAddress(0xFFFFFFFFFFFFFFFFull, 1), ElementsAre(StartsWith("in buffer 0xb")));
  EXPECT_THAT(trace.DescribeAddress(0xFFFFFFFFFFFFFFFFull, 0x10000), ElementsAre(StartsWith("in buffer 0xb")));
}

TEST_F(AddressTraceTest, SevenLiveRangesGiveSixSmallestFirstThenACount) {
  // Handle 0x100 gets 0x7000 bytes and 0x106 gets 0x1000, so the binds arrive largest first and
  // the expected order can come only from sorting by size. The range left to the count line is the
  // largest, 0x100.
  for (std::uint64_t i = 0; i < 7; ++i) trace.OnAddressBinding(Bind(0x100 + i, 0x4000, 0x1000 * (7 - i)));
  const auto lines = trace.DescribeAddress(0x4000, 0);
  ASSERT_EQ(lines.size(), 7u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(Head(lines[i]), fmt::format("in buffer {:#x}: 0x4000 + {:#x}, not made by the port's allocator (NGX, "
                                          "Streamline, a layer or the swapchain)",
                                          0x106 - i, 0x1000 * (i + 1)));
  }
  EXPECT_EQ(lines[6], "and 1 more live ranges over it");
}

// Six objects take turns at one address. The four newest, 0x205 down to 0x202, are listed; the two
// older ones are dropped without a count line, and the fifth line is the closing remark.
TEST_F(AddressTraceTest, FreedMemoryIsReportedNewestFirstAtMostFour) {
  for (std::uint64_t i = 0; i < 6; ++i) {
    trace.OnAddressBinding(Bind(0x200 + i, 0x8000, 0x100, kMemory));
    trace.OnAddressBinding(Unbind(0x200 + i, 0x8000, 0x100, kMemory));
  }
  const auto lines = trace.DescribeAddress(0x8010, 0);
  ASSERT_EQ(lines.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Head(lines[i]), fmt::format("was device memory {:#x}: 0x8000 + 0x100", 0x205 - i));
    EXPECT_THAT(lines[i], MatchesRegex(".*, bound at [0-9]+\\.[0-9]{3} s, unbound at [0-9]+\\.[0-9]{3} s"));
  }
  EXPECT_EQ(lines[4], "no live object holds it: the access went to memory freed before the fault");

  // With a live range as well, the freed ranges follow it and no closing remark.
  trace.OnAddressBinding(Bind(0x300, 0x8000, 0x100, kMemory));
  // One live range and four freed ones make five lines again, this time without the remark, since
  // a live object does hold the address.
  const auto both = trace.DescribeAddress(0x8010, 0);
  ASSERT_EQ(both.size(), 5u);
  EXPECT_THAT(both[0], StartsWith("in device memory 0x300"));
  EXPECT_THAT(both[4], StartsWith("was device memory 0x202"));
}

// An unbind without a known bind is still kept, with -1 as its bind time, and it leaves the live
// count at 0.
TEST_F(AddressTraceTest, UnbindNeverBoundGoesToTheQueueWithBindTimeMinusOne) {
  AddressBindingEvent e = Unbind(0x77, 0x9000, 0x40, kImage);
  e.internal = true;
  trace.OnAddressBinding(e);
  const auto c = trace.Counters();
  EXPECT_EQ(c.unbinds, 1u);
  EXPECT_EQ(c.unboundKept, 1u);
  EXPECT_EQ(c.liveRanges, 0u);
  const auto lines = trace.DescribeAddress(0x9000, 0);
  // The second line is the remark that no live object holds the address.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], MatchesRegex("was image 0x77 \\(driver internal\\): 0x9000 \\+ 0x40, not made by the port's "
                                     "allocator \\(NGX, Streamline, a layer or the swapchain\\), bound at -1\\.000 s, "
                                     "unbound at [0-9]+\\.[0-9]{3} s"));
}

// Labels belong to the handle and not to a range: one label shows on all ranges of the handle,
// whether it was given before or after the bind, and it goes away with the handle's last live
// range.
TEST_F(AddressTraceTest, LabelsBeforeAndAfterTheBindAndForgottenAfterTheLastUnbind) {
  trace.LabelObject(0x50, "shadow map");
  trace.OnAddressBinding(Bind(0x50, 0x1000, 0x100, kImage));
  EXPECT_EQ(Head(trace.DescribeAddress(0x1000, 0)[0]), "in image 0x50: 0x1000 + 0x100, shadow map");

  trace.OnAddressBinding(Bind(0x60, 0x2000, 0x100));
  trace.OnAddressBinding(Bind(0x60, 0x3000, 0x100));
  trace.LabelObject(0x60, "vertex pool");
  EXPECT_EQ(Head(trace.DescribeAddress(0x2000, 0)[0]), "in buffer 0x60: 0x2000 + 0x100, vertex pool");
  EXPECT_EQ(Head(trace.DescribeAddress(0x3000, 0)[0]), "in buffer 0x60: 0x3000 + 0x100, vertex pool");

  // One of two ranges unbound: the label stays for the other and later binds.
  trace.OnAddressBinding(Unbind(0x60, 0x2000, 0x100));
  trace.OnAddressBinding(Bind(0x60, 0x5000, 0x10));
  EXPECT_EQ(Head(trace.DescribeAddress(0x5000, 0)[0]), "in buffer 0x60: 0x5000 + 0x10, vertex pool");
  EXPECT_EQ(Head(trace.DescribeAddress(0x2000, 0)[0]), "was buffer 0x60: 0x2000 + 0x100, vertex pool");

  // The last ranges gone: a new bind of the handle has no label.
  trace.OnAddressBinding(Unbind(0x60, 0x3000, 0x100));
  trace.OnAddressBinding(Unbind(0x60, 0x5000, 0x10));
  // Vulkan may give the handle value of a destroyed object to a new one, so a label that outlived
  // the old object would name the wrong thing.
  trace.OnAddressBinding(Bind(0x60, 0x6000, 0x10));
  EXPECT_THAT(Head(trace.DescribeAddress(0x6000, 0)[0]), ::testing::HasSubstr("not made by the port's allocator"));

  // Device memory without a label gets no remark; handle 0 is never labelled.
  trace.LabelObject(0, "nothing");
  // Unlabelled device memory ends right after its size, so a label stored for handle 0 would show
  // up here as extra text.
  trace.OnAddressBinding(Bind(0, 0x7000, 0x10, kMemory));
  EXPECT_EQ(Head(trace.DescribeAddress(0x7000, 0)[0]), "in device memory 0x0: 0x7000 + 0x10");
}

TEST_F(AddressTraceTest, QueueKeepsTheNewest32768) {
  // One event more than the limit, each with its own 0x10 bytes, so a lookup can match one entry
  // at most and shows exactly which entry was dropped.
  for (std::uint64_t i = 0; i < AddressTrace::kMaxUnbound + 1; ++i) {
    trace.OnAddressBinding(Unbind(0x1000 + i, 0x100000 + i * 0x10, 0x10, kMemory));
  }
  const auto c = trace.Counters();
  EXPECT_EQ(c.unboundKept, AddressTrace::kMaxUnbound);
  // The counter counts events, so it includes the entry that the queue has already let go.
  EXPECT_EQ(c.unbinds, AddressTrace::kMaxUnbound + 1);
  // The oldest (handle 0x1000) is gone; the second oldest is still there.
  EXPECT_THAT(trace.DescribeAddress(0x100000, 0), ElementsAre(StartsWith("no range over 0x100000")));
  EXPECT_THAT(trace.DescribeAddress(0x100010, 0)[0], StartsWith("was device memory 0x1001"));
}

// Handle and address together form the key. 0x1180 lies inside the second size (up to 0x11ff) but
// past the first (up to 0x10ff), so finding it proves the replacement.
TEST_F(AddressTraceTest, RebindReplacesTheRangeOfTheSameKey) {
  trace.OnAddressBinding(Bind(0xA, 0x1000, 0x100));
  trace.OnAddressBinding(Bind(0xA, 0x1000, 0x200));
  EXPECT_EQ(trace.Counters().liveRanges, 1u);
  EXPECT_EQ(trace.Counters().binds, 2u);
  EXPECT_THAT(trace.DescribeAddress(0x1180, 0)[0], StartsWith("in buffer 0xa: 0x1000 + 0x200"));
}

TEST_F(AddressTraceTest, OffIgnoresEverythingAndKeepsWhatWasRecorded) {
  trace.OnAddressBinding(Bind(0xA, 0x1000, 0x100));
  trace.LabelObject(0xA, "kept");
  trace.SetEnabled(false);
  trace.OnAddressBinding(Bind(0xB, 0x2000, 0x100));
  trace.OnAddressBinding(Unbind(0xA, 0x1000, 0x100));
  trace.LabelObject(0xA, "ignored");
  // While off, the answer is an empty list and not the "no range" line; the counters can still be
  // read.
  EXPECT_THAT(trace.DescribeAddress(0x1000, 0), IsEmpty());
  const auto c = trace.Counters();
  EXPECT_EQ(c.liveRanges, 1u);
  EXPECT_EQ(c.binds, 1u);
  EXPECT_EQ(c.unbinds, 0u);
  trace.SetEnabled(true);
  // The unbind and the second label came while the trace was off, so the range is still live under
  // its first label.
  EXPECT_EQ(Head(trace.DescribeAddress(0x1000, 0)[0]), "in buffer 0xa: 0x1000 + 0x100, kept");
}

TEST(AddressTracePrinting, UnsetPrintsNothing) {
  ::unsetenv("HV_VK_ADDRESS_TRACE");
  AddressTrace trace;
  trace.SetEnabled(true);
  test::LogCapture log;
  for (int i = 0; i < 10; ++i) trace.OnAddressBinding(Bind(1, 0x1000 * i, 0x10));
  EXPECT_THAT(log.LinesStartingWith("vulkan address:"), IsEmpty());
}

TEST(AddressTracePrinting, FirstNEventsWhateverTheirKind) {
  ::setenv("HV_VK_ADDRESS_TRACE", "5", 1);
  // The variable is set before the trace is constructed and enabled, so the limit is in place
  // whichever of the two steps reads it.
  AddressTrace trace;
  trace.SetEnabled(true);
  test::LogCapture log;
  trace.OnAddressBinding(Bind(0x10, 0x1000, 0x40));
  // Same handle as the bind above but another type: the printed kind comes from the event itself.
  AddressBindingEvent internal = Unbind(0x10, 0x1000, 0x40, kImage);
  internal.internal = true;
  trace.OnAddressBinding(internal);
  // One bind, one unbind and the first three of these use up the limit of 5; handles 0x23 to 0x25
  // print nothing.
  for (int i = 0; i < 6; ++i) trace.OnAddressBinding(Bind(0x20 + i, 0x2000, 0x10, kMemory));
  ::unsetenv("HV_VK_ADDRESS_TRACE");
  EXPECT_THAT(log.LinesStartingWith("vulkan address:"),
              ElementsAre("vulkan address: bind buffer 0x10 0x1000 + 0x40",
                          "vulkan address: unbind image 0x10 internal 0x1000 + 0x40",
                          "vulkan address: bind device memory 0x20 0x2000 + 0x10",
                          "vulkan address: bind device memory 0x21 0x2000 + 0x10",
                          "vulkan address: bind device memory 0x22 0x2000 + 0x10"));
}

// A "-3" turned into an unsigned count would be a huge limit and print everything.
TEST(AddressTracePrinting, NegativeOrNonNumericCountsAsZero) {
  for (const char* value : {"-3", "abc", ""}) {
    ::setenv("HV_VK_ADDRESS_TRACE", value, 1);
    AddressTrace trace;
    trace.SetEnabled(true);
    test::LogCapture log;
    trace.OnAddressBinding(Bind(1, 0x1000, 0x10));
    EXPECT_THAT(log.LinesStartingWith("vulkan address:"), IsEmpty()) << value;
  }
  ::unsetenv("HV_VK_ADDRESS_TRACE");
}

TEST(AddressTraceThreads, EventsFromManyThreadsAreAllCounted) {
  ::unsetenv("HV_VK_ADDRESS_TRACE");
  AddressTrace trace;
  trace.SetEnabled(true);
  std::vector<std::thread> threads;
  for (std::uint64_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint64_t i = 0; i < 500; ++i) {
        // The thread number sits in the upper 32 bits, so handles differ between threads, and the
        // 0x100 byte ranges at handle * 0x100 do not overlap.
        const std::uint64_t handle = (t << 32) | i;
        trace.OnAddressBinding(Bind(handle, handle * 0x100, 0x100));
        trace.LabelObject(handle, "x");
        if (i % 2) trace.OnAddressBinding(Unbind(handle, handle * 0x100, 0x100));
        (void)trace.DescribeAddress(handle * 0x100, 0);
      }
    });
  }
  // The threads use the trace by reference, so they must end before the counters are compared and
  // before it goes out of scope.
  for (auto& th : threads) th.join();
  const auto c = trace.Counters();
  // 4 threads with 500 binds each give 2000; the odd half is unbound again, which leaves 1000 live
  // and 1000 in the queue.
  EXPECT_EQ(c.binds, 2000u);
  EXPECT_EQ(c.unbinds, 1000u);
  EXPECT_EQ(c.liveRanges, 1000u);
  EXPECT_EQ(c.unboundKept, 1000u);
}

TEST(AddressTraceInstance, IsOneObjectCreatedOff) {
  AddressTrace& a = AddressTrace::Instance();
  EXPECT_EQ(&a, &AddressTrace::Instance());
  // This holds as long as no other test in the program enables the shared instance; the tests
  // above use traces of their own.
  EXPECT_FALSE(a.Enabled());
}

}  // namespace
}  // namespace hv::vk
