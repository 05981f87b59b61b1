// The voice loop over a fake microphone and recogniser: input off removes
// the recogniser in that frame, so does a closed test page while the game
// does not ask for the word, an open under way is polled until it is
// done and given up when listening stops, a failed device is retried only
// after a change, a word heard on the test page never reaches the riddle
// (not even one still being decoded when the page closes), the fallback
// key's conditions, a short test sound that loops, and the level of reads
// shorter than the level's 10 ms window.
#include "app/loop/voice_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/common/log_capture.h"

namespace hv {
namespace {

// Opens at once, or after `pendingPolls` calls of Open that answer 0 (an
// open under way, as the program's microphone answers while its opener
// thread runs); Close gives such an open up.
struct FakeMic : VoiceMicrophone {
  int openResult = 1;
  int pendingPolls = 0;
  bool open = false;
  bool openPending = false;
  int opens = 0;  // calls of Open
  int closes = 0;
  std::vector<std::int16_t> pending;
  int Open(int rate, const std::string&) override {
    EXPECT_EQ(rate, 16000);
    ++opens;
    if (pendingPolls > 0) {
      --pendingPolls;
      openPending = true;
      return 0;
    }
    openPending = false;
    open = openResult == 1;
    return openResult;
  }
  bool IsOpen() override { return open; }
  bool OpenPending() override { return openPending; }
  void Close() override {
    ++closes;
    open = openPending = false;
  }
  bool SetMonitoring(bool) override { return true; }
  void Read(std::vector<std::int16_t>& s) override {
    s.insert(s.end(), pending.begin(), pending.end());
    pending.clear();
  }
};

// Ready once started, or failed with speech files missing when `startFails`
// was set at its start. A result not yet told is dropped by a reset, as a
// decode still under way is.
struct FakeRecognizer : SpeechRecognizer {
  int* alive;
  bool* nextResult;
  std::vector<std::size_t>* fed;
  const std::string* text;  // what it has heard so far
  int* resets;
  const bool* startFails;
  int state = 0;
  FakeRecognizer(int* a, bool* r, std::vector<std::size_t>* f, const std::string* t, int* n, const bool* fails)
      : alive(a), nextResult(r), fed(f), text(t), resets(n), startFails(fails) {
    ++*alive;
  }
  ~FakeRecognizer() override { --*alive; }
  void Start(const std::string&, std::string_view word) override {
    EXPECT_EQ(word, "jack");
    state = *startFails ? kRecognizerFailed : kRecognizerReady;
  }
  void Reset() override {
    ++*resets;
    *nextResult = false;
  }
  int State() override { return state; }
  int FailureReason() override { return state == kRecognizerFailed ? 1 : 0; }
  bool Feed(std::span<const std::int16_t> s) override {
    fed->push_back(s.size());
    return std::exchange(*nextResult, false);
  }
  bool Drain() override { return false; }
  std::string LatestWord() override { return "jack"; }
  std::string HeardText() override { return *text; }
};

struct Rig {
  FakeMic mic;
  int alive = 0;
  int resets = 0;
  bool result = false;
  std::vector<std::size_t> fed;
  std::string heardText = "jack";
  std::vector<std::string> heard;
  bool startFails = false;
  int made = 0;  // recognisers made (each is started)
  VoiceLoop loop;
  explicit Rig(std::vector<std::int16_t> sound = {})
      : loop(mic,
             [this] {
               ++made;
               return std::make_unique<FakeRecognizer>(&alive, &result, &fed, &heardText, &resets, &startFails);
             },
             [this](std::string_view w) { heard.emplace_back(w); }, "voice", std::move(sound)) {}
};

VoiceFrame Listening() {
  VoiceFrame f;
  f.seconds = 0.016;
  f.window = true;
  f.devices = true;
  f.gameAsks = true;
  return f;
}

TEST(VoiceLoop, InputOffRemovesTheRecognizerThatFrame) {
  Rig rig;
  VoicePage page;
  page.inputOn = true;
  rig.loop.Frame(page, Listening());
  EXPECT_EQ(rig.alive, 1);
  EXPECT_TRUE(rig.mic.open);
  page.inputOn = false;
  rig.loop.Frame(page, Listening());
  EXPECT_EQ(rig.alive, 0);
  EXPECT_FALSE(rig.mic.open);
  EXPECT_EQ(page.status, (VoiceStatusKeys{"pc_mic_disabled", "pc_off"}));
  EXPECT_EQ(page.levelDb, -80.0f);
}

// The test page's recogniser goes with the page when the game does not ask
// for the word, so it holds no models; one that failed to start is made
// and started anew when the page opens again, and a repair shows.
TEST(VoiceLoop, TheTestPagesRecognizerGoesWithThePageWhenTheGameDoesNotAsk) {
  Rig rig;
  rig.startFails = true;
  VoicePage page;
  page.inputOn = true;
  page.testPageOpen = true;
  VoiceFrame onPage = Listening();
  onPage.gameAsks = false;
  onPage.menuOpen = onPage.menuShowsPcSettings = true;
  rig.loop.Frame(page, onPage);
  EXPECT_EQ(rig.alive, 1);
  EXPECT_EQ(page.status, (VoiceStatusKeys{"pc_mic_err_files", "pc_mic_st_files"}));

  VoiceFrame offPage = onPage;
  offPage.menuShowsPcSettings = false;
  rig.loop.Frame(page, offPage);
  EXPECT_FALSE(page.testPageOpen);
  EXPECT_EQ(rig.alive, 0) << "the recogniser outlived the page";
  EXPECT_FALSE(rig.mic.open);

  rig.startFails = false;  // the speech files were put back
  page.testPageOpen = true;
  rig.loop.Frame(page, onPage);
  EXPECT_EQ(rig.made, 2);
  EXPECT_EQ(rig.alive, 1);
  EXPECT_EQ(page.status, (VoiceStatusKeys{"pc_mic_say_jack", "pc_mic_no_word"}));

  // While the game asks, a paused game keeps it with the page closed.
  VoiceFrame paused = Listening();
  paused.paused = true;
  page.testPageOpen = false;
  rig.loop.Frame(page, paused);
  EXPECT_EQ(rig.alive, 1);
  EXPECT_EQ(rig.made, 2);
}

TEST(VoiceLoop, AnOpenUnderWayIsPolledEachFrameUntilTheMicrophoneIsOpenAndRead) {
  Rig rig;
  rig.mic.pendingPolls = 3;
  rig.mic.pending.assign(800, 2000);  // recorded since the device opened
  VoicePage page;
  page.inputOn = true;
  for (int frame = 1; frame <= 3; ++frame) {
    rig.loop.Frame(page, Listening());
    EXPECT_EQ(rig.mic.opens, frame);
    EXPECT_EQ(page.status, (VoiceStatusKeys{"pc_mic_waiting", "pc_mic_st_loading"}));
    EXPECT_TRUE(rig.fed.empty()) << "nothing to read while the open is under way";
  }
  // The fourth poll finds the device open; its samples go to the recogniser
  // in that frame, and an open microphone is not asked again.
  rig.loop.Frame(page, Listening());
  EXPECT_EQ(rig.mic.opens, 4);
  EXPECT_TRUE(rig.mic.open);
  EXPECT_EQ(page.status, (VoiceStatusKeys{"pc_mic_say_jack", "pc_mic_no_word"}));
  EXPECT_EQ(rig.fed, std::vector<std::size_t>{800});
  const int closes = rig.mic.closes;
  rig.loop.Frame(page, Listening());
  EXPECT_EQ(rig.mic.opens, 4);
  EXPECT_EQ(rig.mic.closes, closes);
}

TEST(VoiceLoop, ListeningThatStopsGivesUpTheOpenUnderWay) {
  struct Case {
    const char* name;
    void (*stop)(VoiceFrame&, VoicePage&);
  };
  const Case cases[] = {
      {"paused", [](VoiceFrame& f, VoicePage&) { f.paused = true; }},
      {"the game no longer asks", [](VoiceFrame& f, VoicePage&) { f.gameAsks = false; }},
      {"no window", [](VoiceFrame& f, VoicePage&) { f.window = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.mic.pendingPolls = 2;
    VoicePage page;
    page.inputOn = true;
    rig.loop.Frame(page, Listening());
    ASSERT_TRUE(rig.mic.openPending);
    const int closes = rig.mic.closes;
    VoiceFrame stopped = Listening();
    c.stop(stopped, page);
    rig.loop.Frame(page, stopped);
    EXPECT_EQ(rig.mic.closes, closes + 1);
    EXPECT_FALSE(rig.mic.openPending);
    EXPECT_EQ(rig.mic.opens, 1) << "nothing is opened while not listening";
    // Listening again asks for a new open.
    rig.loop.Frame(page, Listening());
    EXPECT_EQ(rig.mic.opens, 2);
  }
}

// The game frozen in the background (a minimised window, an unfocused
// headset): the idle frames close the microphone, so that it records
// nothing through the freeze, and reset the recogniser, which is kept. The
// first frame after the freeze opens the device again and feeds only what
// it records from then on.
TEST(VoiceLoop, AnIdleFrameClosesTheMicrophoneAndResetsTheRecognizer) {
  struct Case {
    const char* name;
    int pendingPolls;  // the open still under way when the freeze begins
    bool testPage;
  };
  const Case cases[] = {
      {"recording for the riddle", 0, false},
      {"an open under way", 2, false},
      {"recording for the test page", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.mic.pendingPolls = c.pendingPolls;
    VoicePage page;
    page.inputOn = true;
    page.testPageOpen = c.testPage;
    VoiceFrame f = Listening();
    f.menuOpen = f.menuShowsPcSettings = c.testPage;
    rig.loop.Frame(page, f);
    ASSERT_TRUE(rig.mic.open || rig.mic.openPending);
    const int closes = rig.mic.closes;
    const int resets = rig.resets;
    const int opens = rig.mic.opens;

    for (int frame = 0; frame < 3; ++frame) {
      rig.loop.Idle();
      // A device left open keeps recording: the word said during the freeze.
      if (rig.mic.open) rig.mic.pending.assign(16000, 9000);
    }
    EXPECT_FALSE(rig.mic.open);
    EXPECT_FALSE(rig.mic.openPending);
    EXPECT_GT(rig.mic.closes, closes);
    EXPECT_GT(rig.resets, resets);
    EXPECT_EQ(rig.alive, 1) << "the recogniser is kept";
    EXPECT_EQ(rig.mic.opens, opens) << "nothing is opened while idle";

    // The first frame after the freeze asks for a new open and reads
    // nothing of the freeze.
    rig.fed.clear();
    rig.mic.pendingPolls = 0;
    rig.loop.Frame(page, f);
    EXPECT_EQ(rig.mic.opens, opens + 1);
    EXPECT_TRUE(rig.mic.open);
    EXPECT_EQ(rig.fed, std::vector<std::size_t>{0});
  }
}

// With the test sound in place of the microphone the idle frame still
// resets the recogniser, and nothing is opened.
TEST(VoiceLoop, AnIdleFrameResetsTheRecognizerOfTheTestSound) {
  Rig rig(std::vector<std::int16_t>(100, 1000));
  VoicePage page;
  page.inputOn = true;
  rig.loop.Frame(page, Listening());
  const int resets = rig.resets;
  rig.loop.Idle();
  EXPECT_EQ(rig.resets, resets + 1);
  EXPECT_EQ(rig.alive, 1);
  EXPECT_EQ(rig.mic.opens, 0);
}

TEST(VoiceLoop, FailedDeviceIsRetriedOnlyAfterAChange) {
  test::LogCapture log;
  Rig rig;
  rig.mic.openResult = 2;
  VoicePage page;
  page.inputOn = true;
  for (int i = 0; i < 5; ++i) rig.loop.Frame(page, Listening());
  EXPECT_EQ(rig.mic.opens, 1);
  EXPECT_EQ(page.status, (VoiceStatusKeys{"pc_mic_unavailable", "pc_mic_st_nomic"}));
  EXPECT_EQ(log.LinesStartingWith("voice: no microphone to listen with").size(), 1u);
  page.device = "USB microphone";
  rig.mic.openResult = 1;
  rig.loop.Frame(page, Listening());
  EXPECT_EQ(rig.mic.opens, 2);
  EXPECT_EQ(page.status, (VoiceStatusKeys{"pc_mic_say_jack", "pc_mic_no_word"}));
}

TEST(VoiceLoop, WordHeardOnTheTestPageStaysThere) {
  Rig rig;
  VoicePage page;
  page.inputOn = true;
  page.testPageOpen = true;
  VoiceFrame f = Listening();
  f.menuOpen = true;
  f.menuShowsPcSettings = true;
  rig.loop.Frame(page, f);
  rig.result = true;
  rig.loop.Frame(page, f);
  EXPECT_TRUE(rig.heard.empty());
  EXPECT_EQ(page.text, "jack");
  // Off the page the next word reaches the riddle.
  f.menuOpen = false;
  rig.loop.Frame(page, f);
  rig.result = true;
  rig.loop.Frame(page, f);
  EXPECT_EQ(rig.heard, std::vector<std::string>{"jack"});
}

// A word said on the test page and still being decoded when the page
// closes is dropped with the page, whether the menu stays open, closes
// with the game still paused, or closes and the game goes on; the next
// word said for the riddle reaches it. The microphone's reopening resets
// the recogniser anyway; the test sound, which is never opened, relies on
// the page's closing alone.
TEST(VoiceLoop, AWordStillDecodingWhenTheTestPageClosesStaysThere) {
  struct Case {
    const char* name;
    void (*leave)(VoiceFrame&);
  };
  const Case cases[] = {
      {"the page is left, the menu still open", [](VoiceFrame& f) { f.menuShowsPcSettings = false; }},
      {"the menu closes, the game still paused", [](VoiceFrame& f) { f.menuOpen = false; }},
      {"the menu closes and the game goes on",
       [](VoiceFrame& f) {
         f.menuOpen = false;
         f.paused = false;
       }},
  };
  for (const Case& c : cases) {
    for (const bool testSound : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (testSound ? ", test sound" : ", microphone"));
      Rig rig(testSound ? std::vector<std::int16_t>(100, 1000) : std::vector<std::int16_t>{});
      VoicePage page;
      page.inputOn = true;
      page.testPageOpen = true;
      VoiceFrame f = Listening();
      f.menuOpen = f.menuShowsPcSettings = true;
      f.paused = true;
      rig.loop.Frame(page, f);
      ASSERT_EQ(rig.fed.size(), 1u);

      // The word said on the page is still being decoded as the page closes.
      rig.result = true;
      c.leave(f);
      rig.loop.Frame(page, f);
      EXPECT_FALSE(page.testPageOpen);
      EXPECT_EQ(rig.alive, 1) << "the game still asks for the word";

      rig.loop.Frame(page, Listening());
      EXPECT_TRUE(rig.heard.empty());
      rig.result = true;
      rig.loop.Frame(page, Listening());
      EXPECT_EQ(rig.heard, std::vector<std::string>{"jack"});
    }
  }
}

TEST(VoiceLoop, FallbackKeyConditions) {
  struct Case {
    const char* name;
    void (*change)(VoiceFrame&, VoicePage&);
    bool fires;
  };
  const Case cases[] = {
      {"all met", [](VoiceFrame&, VoicePage&) {}, true},
      {"no key assigned", [](VoiceFrame& f, VoicePage&) { f.keyAssigned = false; }, false},
      {"game does not ask", [](VoiceFrame& f, VoicePage&) { f.gameAsks = false; }, false},
      {"paused", [](VoiceFrame& f, VoicePage&) { f.paused = true; }, false},
      {"menu open", [](VoiceFrame& f, VoicePage&) { f.menuOpen = true; }, false},
      {"overlay", [](VoiceFrame& f, VoicePage&) { f.overlayShown = true; }, false},
      {"no devices", [](VoiceFrame& f, VoicePage&) { f.devices = false; }, false},
      {"test page", [](VoiceFrame&, VoicePage& p) { p.testPageOpen = true; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    VoicePage page;
    VoiceFrame f = Listening();
    f.keyAssigned = true;
    f.keyPressed = true;
    c.change(f, page);
    rig.loop.Frame(page, f);
    EXPECT_EQ(rig.heard.size(), c.fires ? 1u : 0u);
  }
}

TEST(VoiceLoop, ShortTestSoundLoopsAndFeedsTheFramesSamples) {
  Rig rig(std::vector<std::int16_t>(100, 1000));
  VoicePage page;
  page.inputOn = true;
  VoiceFrame f = Listening();
  f.window = false;  // a test sound listens without a window
  f.seconds = 0.02;  // 320 samples a frame
  rig.loop.Frame(page, f);
  rig.loop.Frame(page, f);
  EXPECT_EQ(rig.fed, (std::vector<std::size_t>{320, 320}));
  EXPECT_EQ(rig.mic.opens, 0);
  EXPECT_GT(page.levelDb, -80.0f);
}

// Small capture pieces at a high frame rate: every read holds fewer samples
// than one level window, and a loud voice must still show as loud and never
// as silence, with the recogniser (which hears nothing here) fed every read.
TEST(VoiceLoop, ShortReadsStillMeasureTheLevel) {
  Rig rig;
  rig.heardText.clear();
  VoicePage page;
  page.inputOn = true;
  VoiceFrame f = Listening();
  f.seconds = 1.0 / 240.0;
  for (int frame = 0; frame < 4 * 240; ++frame) {
    rig.mic.pending.assign(85, 10000);
    rig.loop.Frame(page, f);
  }
  EXPECT_GT(page.levelDb, -20.0f);
  EXPECT_LT(rig.loop.silenceSeconds(), 0.1);
  EXPECT_EQ(page.status, (VoiceStatusKeys{"pc_mic_say_jack", "pc_mic_no_word"}));
  EXPECT_EQ(rig.fed, std::vector<std::size_t>(4 * 240, 85));
}

// An unfinished window from before a device change is not measured with the
// samples of the device opened after it.
TEST(VoiceLoop, AnUnfinishedWindowEndsWithTheDevice) {
  Rig rig;
  VoicePage page;
  page.inputOn = true;
  VoiceFrame f = Listening();
  f.seconds = 1.0 / 240.0;
  rig.mic.pending.assign(85, 10000);
  rig.loop.Frame(page, f);
  EXPECT_EQ(page.levelDb, -80.0f);
  page.device = "Webcam";
  rig.mic.pending.assign(85, 0);
  rig.loop.Frame(page, f);
  EXPECT_EQ(page.levelDb, -80.0f);
}

}  // namespace
}  // namespace hv
