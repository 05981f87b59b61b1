// PromptTextures over a recording host: when the label is prepared, what is
// painted (on the main thread or a pool thread), created, remapped and
// logged as the prompt style changes frame by frame. Paints in flight are
// only ever observed through Update's zero-wait polls.
#include "game/prompt_textures/prompt_textures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "input/bindings/bindings.h"
#include "display/scoped_env.h"
#include "support/formats/label_texture.h"
#include "support/formats/log_capture.h"

namespace hv::game {
namespace {

using test::LogCapture;

// The number picks the prompt in PromptFor. The four letters are the pad's face letters and play
// no part in the prompt, though they do take part in comparing two styles.
constexpr PromptFamily kKeyboard{0, {}};
constexpr PromptFamily kPlayStation{1, {}};
constexpr PromptFamily kXbox{2, {'A', 'B', 'X', 'Y'}};
constexpr PromptFamily kNintendo{3, {'B', 'A', 'Y', 'X'}};
constexpr PromptFamily kSteam{4, {'A', 'B', 'X', 'Y'}};

// The one path RecordingHost answers for in Find and ReadFtex. Painted textures get names made
// from it, such as this path followed by "#prompt:mouse3".
const std::string kStem(PromptTextures::kLabelPath);
// Neither 0, which means not loaded, nor in the range from 100 up that Create hands out, so a
// remap pair shows at once whether the label points at itself or at a painted texture.
constexpr std::uint32_t kConsole = 42;

// Built on the first call and shared by the tests, hence const. A test that needs another format
// or level count changes the copy in its HostLog.
const FtexTexture& Bc3Label() {
  static const FtexTexture texture = test::LabelTexture(kFtexBc3);
  return texture;
}

// What the host saw. Shared with the test, which keeps it after the host
// has gone to the prompt textures.
struct HostLog {
  std::uint32_t consoleIndex = 0;  // Find's answer for the label; 0: not loaded
  // When false, ReadFtex fails although Find still reports the label as loaded.
  bool readable = true;
  FtexTexture texture = Bc3Label();
  bool refuseCreate = false;  // Create answers 0
  // Counted on entry, so lookups of other names and failed reads are included.
  int finds = 0, reads = 0;
  // One call of Create as the host received it. The extent is that of level 0, or 0 by 0 when no
  // levels came.
  struct Created {
    std::string name;
    gpu::Format format;
    std::size_t levels;
    std::uint32_t width, height;
  };
  // Holds refused calls too, so its size tells how many uploads were tried, not how many
  // succeeded.
  std::vector<Created> created;
  // Pairs of from and to, in call order. A pair with both equal takes the slot's remap away.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> remaps;
  std::map<std::string, std::uint32_t> byName;
};

// Answers from the shared HostLog and writes each call into it. The prompt textures own the host,
// so a test steers and inspects it through the log alone.
class RecordingHost final : public PromptTextureHost {
 public:
  explicit RecordingHost(std::shared_ptr<HostLog> log) : log_(std::move(log)) {}
  std::uint32_t Find(std::string_view name) override {
    ++log_->finds;
    return name == kStem ? log_->consoleIndex : 0;
  }
  // The call is recorded before a refusal is answered, which lets a test count the attempts that
  // returned 0.
  std::uint32_t Create(std::string_view name, gpu::Format format, std::span<const TextureLevel> levels) override {
    log_->created.push_back({std::string(name), format, levels.size(), levels.empty() ? 0 : levels[0].width,
                             levels.empty() ? 0 : levels[0].height});
    if (log_->refuseCreate) return 0;
    // The first name gets 100, the second 101 and so on. A name created again keeps its index,
    // because try_emplace leaves an existing entry alone.
    auto [it, inserted] = log_->byName.try_emplace(std::string(name), 100 + log_->byName.size());
    return it->second;
  }
  void Remap(std::uint32_t from, std::uint32_t to) override { log_->remaps.emplace_back(from, to); }
  bool ReadFtex(std::string_view path, FtexTexture& out) override {
    ++log_->reads;
    // A failed read leaves out untouched.
    if (!log_->readable || path != kStem) return false;
    out = log_->texture;
    return true;
  }

 private:
  std::shared_ptr<HostLog> log_;
};

// A painter that waits for the test's go before it paints for real.
struct GatedPainter {
  // May be set once per object, since a second set_value throws. A test that needs a closed gate
  // again makes a new GatedPainter.
  std::promise<void> go;
  // Shared, so that several paints can wait on the same gate; once open it stays open and later
  // paints pass straight through. It is initialised from go and must be declared after it.
  std::shared_future<void> gate = go.get_future().share();
  // Raised on the painting thread and read by the test's thread, hence atomic.
  std::atomic<int> finished{0};

  // The returned function holds a pointer to this object, which must therefore outlive the paints
  // that use it.
  PromptTextures::Painter Painter() {
    return [this](const FtexTexture& first, std::string_view path, std::size_t count, std::string_view prompt) {
      gate.wait();
      PromptTextures::Painted painted = PaintPrompt(first, path, count, prompt);
      // Counted after PaintPrompt has returned, so this is the number of finished paints and not
      // of started ones.
      finished.fetch_add(1);
      return painted;
    };
  }
};

// Gives each test default bindings, a log capture, a host log and prompt textures not yet
// initialised. A test calls Start, then drives frames with Update and compares the host's calls
// and the log lines.
class PromptTexturesTest : public testing::Test {
 protected:
  // The bindings are shared by the whole process, so a test's Rebind would otherwise reach the
  // tests that follow.
  void TearDown() override { ResetBindings(); }

  // Can be called again within a test: Init then takes a new host and begins with no painted
  // prompts. It loads the label in the current host_, so a test that swaps host_ does so before
  // this call, and one that wants another index sets it afterwards.
  void Start(bool worker, PromptTextures::Painter painter = {}) {
    host_->consoleIndex = kConsole;
    prompts_.Init(std::make_unique<RecordingHost>(host_), worker, std::move(painter));
  }
  // Frames with `style` until no paint is in flight.
  void UpdateUntilIdle(const PromptFamily& style) {
    // The body runs before the check because it is Update that starts a paint; checking first
    // would end the loop with nothing begun. Without a worker one pass is enough. Needs an
    // initialised prompts_, as labels() is empty after Shutdown.
    do {
      prompts_.Update(style);
      std::this_thread::yield();
    } while (prompts_.labels().front().pending.valid());
  }
  // Covers the whole test, including runs before a second Start, so tests that loop compare
  // against an earlier count.
  std::vector<std::string> PromptLines() const { return log_.LinesStartingWith("prompt textures: "); }
  // Gives 0xFFFFFFFF for a prompt that is not cached. That keeps it apart from 0, the builtin
  // white texture, and from the console's index, which is cached for a prompt that cannot be
  // painted.
  std::uint32_t PaintedIndex(const std::string& prompt) const {
    const auto& painted = prompts_.labels().front().textures.front().painted;
    const auto it = painted.find(prompt);
    return it != painted.end() ? it->second : 0xFFFFFFFFu;
  }

  // The variable can turn the worker on even when Start is given false, so it is cleared to let
  // the argument decide.
  void SetUp() override {
    ResetBindings();
    env_.Unset("HV_PROMPT_TEXTURE_WORKER");
  }

  test::ScopedEnv env_;
  LogCapture log_;
  // Replaced by some tests to start with empty records; the earlier host keeps its own log alive
  // through its pointer.
  std::shared_ptr<HostLog> host_ = std::make_shared<HostLog>();
  // Declared last and so destroyed first: its destructor waits for a paint in flight, which ends
  // while the members above still exist.
  PromptTextures prompts_;
};

// An empty prompt stands for the data's own button. Family 9, which none of the constants use,
// gets "rs" like Xbox.
TEST(PromptFor, FollowsTheFamilyAndTheZoomBinding) {
  ResetBindings();
  const std::pair<PromptFamily, std::string> cases[] = {
      {kKeyboard, "mouse3"}, {kPlayStation, ""}, {kXbox, "rs"}, {kNintendo, "stick"}, {kSteam, ""}, {{9, {}}, "rs"},
  };
  for (const auto& [style, prompt] : cases) EXPECT_EQ(PromptTextures::PromptFor(style), prompt) << int(style.family);
  // The second argument is a key and the third a mouse button; here 0 means no key, and button 5
  // gives "mouse5".
  ASSERT_TRUE(Rebind(action::kZoom, 0, 5));
  EXPECT_EQ(PromptTextures::PromptFor(kKeyboard), "mouse5");
  ASSERT_TRUE(Rebind(action::kZoom, 20, 0));  // a key: the console drawing
  EXPECT_EQ(PromptTextures::PromptFor(kKeyboard), "");
  ResetBindings();
}

TEST_F(PromptTexturesTest, NothingHappensUntilTheGameHasLoadedTheLabel) {
  prompts_.Init(std::make_unique<RecordingHost>(host_), false);
  for (int frame = 0; frame < 3; ++frame) prompts_.Update(kKeyboard);
  EXPECT_EQ(host_->finds, 3);  // tried every frame
  EXPECT_EQ(host_->reads, 0);
  EXPECT_TRUE(host_->remaps.empty());
  EXPECT_TRUE(PromptLines().empty());
  EXPECT_FALSE(prompts_.labels().front().prepared);

  host_->consoleIndex = kConsole;  // the game loads it; the style stays the same
  prompts_.Update(kKeyboard);
  EXPECT_TRUE(prompts_.labels().front().prepared);
  ASSERT_EQ(host_->created.size(), 1u);
  // The late load is noticed although the style did not change, and 100 is the first index the
  // host hands out.
  EXPECT_EQ(host_->remaps.back(), std::make_pair(kConsole, 100u));
}

// The failure is remembered in failed, so four frames with style changes cause one read and one
// warning. No remap is sent either, as the slot already shows the console's texture.
TEST_F(PromptTexturesTest, AnUnreadableLabelWarnsOnceAndStaysOnTheConsoleTexture) {
  host_->readable = false;
  Start(false);
  for (const PromptFamily& style : {kKeyboard, kXbox, kKeyboard, kNintendo}) prompts_.Update(style);
  EXPECT_EQ(PromptLines(), std::vector<std::string>{"prompt textures: " + kStem + " not readable"});
  EXPECT_EQ(log_.Lines("warn").size(), 1u);
  EXPECT_EQ(host_->reads, 1);
  EXPECT_TRUE(host_->created.empty());
  EXPECT_TRUE(host_->remaps.empty());
  EXPECT_TRUE(prompts_.labels().front().failed);
}

TEST_F(PromptTexturesTest, PlayStationAndSteamShowTheDataButton) {
  for (const auto& [style, name] : {std::pair{kPlayStation, "PlayStation"}, std::pair{kSteam, "Steam"}}) {
    host_ = std::make_shared<HostLog>();
    Start(false);
    // log_ spans both runs of the loop while host_ is new in each, so only the lines are counted
    // from a starting value.
    const std::size_t before = PromptLines().size();
    prompts_.Update(style);
    EXPECT_TRUE(host_->created.empty());
    ASSERT_EQ(host_->remaps.size(), 1u);
    EXPECT_EQ(host_->remaps[0], std::make_pair(kConsole, kConsole));  // the remap removed
    const std::vector<std::string> lines = PromptLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), fmt::format("prompt textures: the fallen frame's R3 shows the data's button ({})", name));
  }
}

TEST_F(PromptTexturesTest, KeyboardPaintsTheMouseOnTheMainThread) {
  Start(false);
  prompts_.Update(kKeyboard);
  ASSERT_EQ(host_->created.size(), 1u);
  const HostLog::Created& c = host_->created[0];
  EXPECT_EQ(c.name, kStem + "#prompt:mouse3");
  EXPECT_EQ(c.format, Bc3Label().GpuFormat());
  EXPECT_EQ(c.levels, Bc3Label().mipCount);
  EXPECT_EQ(c.width, 1024u);
  EXPECT_EQ(host_->remaps, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kConsole, 100}}));
  const std::vector<std::string> lines = PromptLines();
  // One Update paints, uploads, remaps and logs, in that order for the two lines: first the paint
  // with its time, then what is shown.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("prompt textures: the fallen frame's R3 painted with mouse3 in ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" ms")) << lines[0];
  EXPECT_EQ(lines[1], "prompt textures: the fallen frame's R3 shows mouse3 (keyboard)");
  EXPECT_FALSE(prompts_.worker());
}

TEST_F(PromptTexturesTest, ALabelClaimingMoreThan32LevelsIsPaintedWith32) {
  // Levels past the 32nd would halve the extent by 32 bits or more.
  host_->texture.mipCount = 40;
  // Adds levels of 16 zero bytes, the size of one BC3 block, up to 40; the levels already there
  // keep their data.
  host_->texture.mips.resize(40, std::vector<std::uint8_t>(16, 0));
  Start(false);
  prompts_.Update(kKeyboard);
  ASSERT_EQ(host_->created.size(), 1u);
  EXPECT_EQ(host_->created[0].levels, 32u);
  EXPECT_EQ(host_->created[0].width, 1024u);
}

TEST_F(PromptTexturesTest, TheWorkerPaintsOnAPoolThreadAndShowsInTheFrameThatTakesTheResult) {
  GatedPainter painter;
  Start(true, painter.Painter());
  // Starts the paint and returns without waiting, as the gate is still closed.
  prompts_.Update(kKeyboard);
  ASSERT_TRUE(prompts_.labels().front().pending.valid());
  for (int frame = 0; frame < 3; ++frame) prompts_.Update(kKeyboard);  // still painting: nothing changes
  EXPECT_TRUE(host_->remaps.empty());
  EXPECT_TRUE(PromptLines().empty());
  painter.go.set_value();
  UpdateUntilIdle(kKeyboard);
  const std::vector<std::string> lines = PromptLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(" ms (worker)")) << lines[0];
  EXPECT_EQ(lines[1], "prompt textures: the fallen frame's R3 shows mouse3 (keyboard)");
  EXPECT_EQ(host_->remaps, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kConsole, 100}}));
  EXPECT_EQ(host_->created.size(), 1u);
  // Once shown, the same style costs nothing.
  for (int frame = 0; frame < 3; ++frame) prompts_.Update(kKeyboard);
  EXPECT_EQ(PromptLines().size(), 2u);
  EXPECT_EQ(host_->remaps.size(), 1u);
  // The three frames spent waiting did not start further paints of the same prompt.
  EXPECT_EQ(painter.finished.load(), 1);
}

TEST_F(PromptTexturesTest, AWorkerThreadThatCannotStartPaintsOnTheMainThreadFromThenOn) {
  Start(true);
  int attempts = 0;
  // Stands in for the call that launches a paint and throws what std::async throws when no thread
  // can be started.
  prompts_.SetAsyncStartForTesting([&attempts](std::function<PromptTextures::Painted()>)
                                       -> std::future<PromptTextures::Painted> {
    ++attempts;
    throw std::system_error(EAGAIN, std::generic_category(), "thread start");
  });
  ASSERT_NO_THROW(prompts_.Update(kKeyboard));
  EXPECT_FALSE(prompts_.labels().front().pending.valid());
  EXPECT_FALSE(prompts_.worker());
  // Painted and shown in the same frame, as without the worker.
  EXPECT_EQ(host_->remaps, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kConsole, 100}}));
  ASSERT_NO_THROW(prompts_.Update(kNintendo));
  // The first failure switched the worker off, so the second prompt was painted without trying a
  // thread again.
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(host_->remaps.back(), std::make_pair(kConsole, PaintedIndex("stick")));
  // The text in brackets is what() of the system_error: the given words followed by the platform's
  // message for EAGAIN.
  EXPECT_EQ(log_.Lines("warn"), (std::vector<std::string>{"prompt textures: paints go on the main thread: the "
                                                          "worker's thread cannot start (thread start: Resource "
                                                          "temporarily unavailable)"}));
}

TEST_F(PromptTexturesTest, SwitchingBackToAPaintedPromptRepointsAtOnce) {
  Start(true);
  UpdateUntilIdle(kXbox);
  UpdateUntilIdle(kKeyboard);
  ASSERT_EQ(host_->created.size(), 2u);
  const std::size_t lines = PromptLines().size();
  // "rs" is already cached, so this one frame sends a remap and logs one "shows" line, with no
  // paint and no upload.
  prompts_.Update(kXbox);
  EXPECT_FALSE(prompts_.labels().front().pending.valid());
  EXPECT_EQ(host_->created.size(), 2u);
  EXPECT_EQ(host_->remaps.back(), std::make_pair(kConsole, PaintedIndex("rs")));
  const std::vector<std::string> after = PromptLines();
  ASSERT_EQ(after.size(), lines + 1);
  EXPECT_EQ(after.back(), "prompt textures: the fallen frame's R3 shows rs (Xbox)");
}

TEST_F(PromptTexturesTest, AStyleChangeWaitsForThePaintInFlight) {
  GatedPainter painter;
  Start(true, painter.Painter());
  prompts_.Update(kXbox);  // "rs" starts
  prompts_.Update(kNintendo);
  prompts_.Update(kPlayStation);
  EXPECT_TRUE(host_->remaps.empty());
  EXPECT_TRUE(PromptLines().empty());
  painter.go.set_value();
  UpdateUntilIdle(kPlayStation);
  // "rs" is cached, and in the same frame the current style's prompt shows.
  EXPECT_NE(PaintedIndex("rs"), 0xFFFFFFFFu);
  const std::vector<std::string> lines = PromptLines();
  // Nintendo's style came and went during the paint, so "stick" was neither painted nor logged.
  // When the result is taken, the style of that frame decides what shows.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("prompt textures: the fallen frame's R3 painted with rs in ")) << lines[0];
  EXPECT_EQ(lines[1], "prompt textures: the fallen frame's R3 shows the data's button (PlayStation)");
  EXPECT_EQ(host_->remaps, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kConsole, kConsole}}));

  // A change to a style not painted yet starts its paint in the taking frame.
  GatedPainter second;
  // Init drops the cached "rs", so it is painted anew here; with "stick" that makes the two paints
  // counted at the end.
  Start(true, second.Painter());
  prompts_.Update(kXbox);
  prompts_.Update(kNintendo);
  second.go.set_value();
  while (PaintedIndex("rs") == 0xFFFFFFFFu) prompts_.Update(kNintendo);
  EXPECT_TRUE(prompts_.labels().front().pending.valid());  // "stick" started in that frame
  UpdateUntilIdle(kNintendo);
  EXPECT_EQ(host_->remaps.back(), std::make_pair(kConsole, PaintedIndex("stick")));
  EXPECT_EQ(second.finished.load(), 2);
}

// Both letter sets lead to "rs", which is already shown, so the changed style ends without a remap
// or a line.
TEST_F(PromptTexturesTest, OtherFaceLettersCountAsAChangeButPaintAndLogNothing) {
  Start(false);
  prompts_.Update(kXbox);
  const std::size_t lines = PromptLines().size(), remaps = host_->remaps.size();
  prompts_.Update(PromptFamily{2, {'B', 'A', 'Y', 'X'}});
  prompts_.Update(kXbox);
  EXPECT_EQ(PromptLines().size(), lines);
  EXPECT_EQ(host_->remaps.size(), remaps);
  EXPECT_EQ(host_->created.size(), 1u);
}

// A rebind or a reset of the bindings in the settings changes the mouse
// prompt while the style stays keyboard and mouse.
TEST_F(PromptTexturesTest, ANewZoomBindingUnderTheSameStyleShowsAtOnce) {
  ASSERT_TRUE(Rebind(action::kZoom, 0, 4));
  Start(false);
  prompts_.Update(kKeyboard);
  ASSERT_EQ(prompts_.labels().front().shown, "mouse4");
  // Kept to prove later that the cached texture is used again. The indices here run mouse4 100,
  // mouse5 101, mouse3 102.
  const std::uint32_t mouse4 = PaintedIndex("mouse4");
  ASSERT_TRUE(Rebind(action::kZoom, 0, 5));
  prompts_.Update(kKeyboard);
  EXPECT_EQ(prompts_.labels().front().shown, "mouse5");
  ASSERT_EQ(host_->created.size(), 2u);
  EXPECT_EQ(host_->created.back().name, kStem + "#prompt:mouse5");
  EXPECT_EQ(host_->remaps.back(), std::make_pair(kConsole, PaintedIndex("mouse5")));
  EXPECT_NE(PaintedIndex("mouse5"), mouse4);
  prompts_.Update(kKeyboard);  // nothing more while the binding stays
  EXPECT_EQ(host_->created.size(), 2u);

  ResetBindings();  // back to mouse 3, painted afresh
  prompts_.Update(kKeyboard);
  EXPECT_EQ(prompts_.labels().front().shown, "mouse3");
  EXPECT_EQ(host_->remaps.back(), std::make_pair(kConsole, PaintedIndex("mouse3")));
  ASSERT_TRUE(Rebind(action::kZoom, 0, 4));  // painted before: only remapped
  const std::size_t created = host_->created.size();
  prompts_.Update(kKeyboard);
  EXPECT_EQ(host_->created.size(), created);
  EXPECT_EQ(host_->remaps.back(), std::make_pair(kConsole, mouse4));
}

TEST_F(PromptTexturesTest, APromptThatCannotBePaintedIsCachedWithTheConsoleIndex) {
  host_->texture = test::LabelTexture(kFtexBc1);
  host_->texture.format = kFtexBc2;  // decodes, but is not re-encoded
  Start(true);
  UpdateUntilIdle(kXbox);
  EXPECT_TRUE(host_->created.empty());
  // Caching the label's own index marks the prompt as dealt with, so it is not painted again, and
  // showing it simply becomes a remap of the slot to itself.
  EXPECT_EQ(PaintedIndex("rs"), kConsole);
  EXPECT_EQ(host_->remaps.back(), std::make_pair(kConsole, kConsole));
  ASSERT_EQ(PromptLines().size(), 2u);
  EXPECT_TRUE(PromptLines()[0].starts_with("prompt textures: the fallen frame's R3 painted with rs in "));
  UpdateUntilIdle(kKeyboard);
  prompts_.Update(kXbox);  // never painted again
  EXPECT_FALSE(prompts_.labels().front().pending.valid());
  EXPECT_EQ(log_.LinesStartingWith("prompt textures: the fallen frame's R3 painted with rs").size(), 1u);
}

// The game frees the label's texture and loads it again at another index:
// the old slot is no longer remapped (the next texture there is drawn as
// itself) and the new one shows the prompt, without painting it again.
TEST_F(PromptTexturesTest, ALabelLoadedAgainAtAnotherIndexIsRemappedThere) {
  using Remaps = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  Start(false);
  // Overrides the index that Start set, before the first Update has looked for the label.
  host_->consoleIndex = 7;
  prompts_.Update(kXbox);
  const std::uint32_t rs = PaintedIndex("rs");
  ASSERT_EQ(host_->remaps, (Remaps{{7, rs}}));
  host_->consoleIndex = 9;  // freed and loaded again between two frames
  prompts_.Update(kXbox);
  // The old slot is cleared before the new one is pointed at the same painted texture, which is
  // still cached from index 7.
  EXPECT_EQ(host_->remaps, (Remaps{{7, rs}, {7, 7}, {9, rs}}));
  EXPECT_EQ(PromptLines().back(), "prompt textures: the fallen frame's R3 shows rs (Xbox)");

  // Freed for some frames: the old slot's remap goes at once, nothing else
  // is remapped until the label is back.
  host_->remaps.clear();
  host_->consoleIndex = 0;
  // Three frames and two style changes without the label: slot 9 is cleared in the first, and the
  // later ones send nothing more.
  for (const PromptFamily& style : {kXbox, kNintendo, kXbox}) prompts_.Update(style);
  EXPECT_EQ(host_->remaps, (Remaps{{9, 9}}));
  host_->consoleIndex = 11;
  prompts_.Update(kXbox);
  // A second frame at index 11 must not repeat the remap.
  prompts_.Update(kXbox);
  EXPECT_EQ(host_->remaps, (Remaps{{9, 9}, {11, rs}}));
  EXPECT_EQ(prompts_.labels().front().textures.front().index, 11u);
  EXPECT_EQ(host_->created.size(), 1u);
  prompts_.Update(kPlayStation);
  EXPECT_EQ(host_->remaps.back(), std::make_pair(11u, 11u));
}

TEST_F(PromptTexturesTest, APromptThatCouldNotBePaintedFollowsTheLabelToItsNewIndex) {
  host_->texture = test::LabelTexture(kFtexBc1);
  host_->texture.format = kFtexBc2;  // decodes, but is not re-encoded
  Start(false);
  prompts_.Update(kXbox);
  ASSERT_EQ(PaintedIndex("rs"), kConsole);
  host_->consoleIndex = 9;
  prompts_.Update(kXbox);
  // The cached entry was the label's old index, 42, and has to move with it. Left as it was, slot
  // 9 would be remapped to a slot the label has given up.
  EXPECT_EQ(PaintedIndex("rs"), 9u);
  EXPECT_EQ(host_->remaps.back(), std::make_pair(9u, 9u));
  EXPECT_TRUE(host_->created.empty());
  EXPECT_EQ(log_.LinesStartingWith("prompt textures: the fallen frame's R3 painted with rs").size(), 1u);
}

// Index 0 is the builtin white texture: a refused upload must not send the
// label there, nor be cached, nor be painted again every frame.
TEST_F(PromptTexturesTest, ARefusedUploadKeepsTheConsoleDrawingAndIsTriedAgainLater) {
  for (const bool worker : {false, true}) {
    host_ = std::make_shared<HostLog>();
    host_->refuseCreate = true;
    Start(worker);
    UpdateUntilIdle(kNintendo);
    // The style stays the same, so these frames must not retry the upload.
    for (int frame = 0; frame < 3; ++frame) prompts_.Update(kNintendo);
    ASSERT_EQ(host_->created.size(), 1u) << worker;  // no paint every frame
    EXPECT_EQ(PaintedIndex("stick"), 0xFFFFFFFFu) << worker;  // not cached
    EXPECT_EQ(host_->remaps.back(), std::make_pair(kConsole, kConsole)) << worker;
    for (const auto& [from, to] : host_->remaps) EXPECT_NE(to, 0u) << worker;
    EXPECT_EQ(log_.LinesStartingWith("prompt textures: the fallen frame's R3 with stick could not be uploaded").size(),
              worker ? 2u : 1u);  // once per run of the loop

    host_->refuseCreate = false;  // the next time it is asked for
    // Changing to another prompt and back is what asks for "stick" again; "rs" comes first for
    // that reason alone.
    UpdateUntilIdle(kXbox);
    UpdateUntilIdle(kNintendo);
    EXPECT_EQ(host_->created.back().name, kStem + "#prompt:stick") << worker;
    EXPECT_NE(PaintedIndex("stick"), 0u) << worker;
    EXPECT_NE(PaintedIndex("stick"), 0xFFFFFFFFu) << worker;
    EXPECT_EQ(host_->remaps.back(), std::make_pair(kConsole, PaintedIndex("stick"))) << worker;
  }
}

TEST_F(PromptTexturesTest, AThrowingPaintIsLoggedOnceAndKeepsTheConsoleDrawing) {
  for (const bool worker : {false, true}) {
    host_ = std::make_shared<HostLog>();
    // With the worker the exception is thrown on another thread and comes out when Update takes
    // the result. Both ways must end in the same log line and the same cached console index.
    Start(worker, [](const FtexTexture&, std::string_view, std::size_t, std::string_view) -> PromptTextures::Painted {
      throw std::runtime_error("out of chalk");
    });
    UpdateUntilIdle(kXbox);
    UpdateUntilIdle(kKeyboard);
    UpdateUntilIdle(kXbox);
    EXPECT_EQ(log_.LinesStartingWith("prompt textures: the fallen frame's R3 painting rs failed: out of chalk").size(),
              worker ? 2u : 1u);  // once per run of the loop
    EXPECT_EQ(PaintedIndex("rs"), kConsole);
    EXPECT_EQ(host_->remaps.back(), std::make_pair(kConsole, kConsole));
    EXPECT_TRUE(host_->created.empty());
  }
}

TEST_F(PromptTexturesTest, TheEnvironmentTurnsTheWorkerOn) {
  // "10" counts as on as well as "1", while "yes" and an empty value count as off.
  const std::pair<std::optional<std::string>, bool> cases[] = {{std::nullopt, false}, {"1", true},    {"10", true},
                                                               {"0", false},          {"yes", false}, {"", false}};
  for (const auto& [value, worker] : cases) {
    if (value) {
      env_.Set("HV_PROMPT_TEXTURE_WORKER", *value);
    } else {
      env_.Unset("HV_PROMPT_TEXTURE_WORKER");
    }
    Start(false);
    EXPECT_EQ(prompts_.worker(), worker) << value.value_or("(unset)");
  }
  // The variable can only add the worker: "0" does not overrule a caller that asks for it.
  env_.Set("HV_PROMPT_TEXTURE_WORKER", "0");
  Start(true);
  EXPECT_TRUE(prompts_.worker());
}

TEST_F(PromptTexturesTest, DestroyingWaitsForThePaintInFlightAndDiscardsIt) {
  GatedPainter painter;
  {
    // A local object, so that the end of the block destroys it while the painter and the host's
    // log remain to be checked.
    PromptTextures prompts;
    host_->consoleIndex = kConsole;
    prompts.Init(std::make_unique<RecordingHost>(host_), true, painter.Painter());
    prompts.Update(kKeyboard);
    ASSERT_TRUE(prompts.labels().front().pending.valid());
    // The gate has to open before the block ends, or the destructor would wait for ever. Joining
    // ensures only that it is open; the paint itself may still be running.
    std::thread opener([&] { painter.go.set_value(); });
    opener.join();
  }
  // Read right after the block, so the count of 1 shows that the destructor waited. The result was
  // never taken by an Update, hence no upload, remap or line.
  EXPECT_EQ(painter.finished.load(), 1);
  EXPECT_TRUE(host_->created.empty());
  EXPECT_TRUE(host_->remaps.empty());
  EXPECT_TRUE(PromptLines().empty());
}

TEST_F(PromptTexturesTest, ShutdownStopsTheUpdates) {
  Start(false);
  prompts_.Shutdown();
  prompts_.Update(kKeyboard);
  EXPECT_TRUE(prompts_.labels().empty());
  // Update returns before it asks the host anything. With labels() empty, front() must not be
  // called after Shutdown.
  EXPECT_EQ(host_->finds, 0);
}

}  // namespace
}  // namespace hv::game
