// Loading Init.bnk and the packages into one bank set over an in-memory file
// system (the mods' overrides stand in for the game's archives), and a mod's
// loose replacements of single media.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/banks/bank_set.h"
#include "audio/banks/sound_package.h"
#include "audio/media/media.h"
#include "mods/modset/mod_set.h"
#include "mods/modset/overrides.h"
#include "support/audio/package_writer.h"
#include "support/audio/sal3_writer.h"
#include "support/audio/test_media.h"
#include "support/common/log_capture.h"
#include "support/vfs/fake_overrides.h"
#include "vfs/vfs.h"

namespace hv::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::audio::EventBankSpec;
using test::audio::PackageFileEntry;
using test::audio::WriteEventBank;
using test::audio::WriteMediaBank;
using test::audio::WritePackage;

const std::string kInit(kInitBankPath);

// Images competing for one id get different frame counts, so FrameCount shows which one was used.
Bytes Sine(std::uint32_t frames) { return test::audio::SineWave({.frequency = 440.0, .frames = frames}); }

// Remembers every path asked for, then answers as FakeOverrides does.
class RecordingOverrides : public test::FakeOverrides {
 public:
  std::optional<std::vector<std::uint8_t>> FindOverride(std::string_view path) const override {
    {
      // The lock covers only the list and is released before the base class looks up the file.
      std::lock_guard lock(mutex_);
      asked_.emplace_back(path);
    }
    return FakeOverrides::FindOverride(path);
  }
  std::vector<std::string> Asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  // Mutable because FindOverride is const and still records the path.
  mutable std::mutex mutex_;
  mutable std::vector<std::string> asked_;
};

struct LoadFixture : ::testing::Test {
  LoadFixture() { vfs.SetOverrides(files); }
  // The current mod set may be this fixture's own modSet, so it is cleared before that member is
  // destroyed.
  ~LoadFixture() override { mods::SetCurrentModSet(nullptr); }

  // Every resident package with one bank of `media` (id -> image).
  void AddPackages() {
    const auto& paths = ResidentPackages();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // Package i gets bank and media id 10 + i with 110 + i frames, so package 1 holds media 11
      // with 111 frames.
      const auto id = static_cast<std::uint32_t>(10 + i);
      files->Set(paths[i], WritePackage({{"bnk", WriteMediaBank(id, {{id, Sine(100 + id)}})}}));
    }
  }
  // A non-empty mod set is current while the test runs.
  void LoadMods() {
    // The entry replaces nothing that a test looks for; it only keeps the set from counting as
    // empty.
    modSet.fileIndex["x"] = {};
    mods::SetCurrentModSet(&modSet);
  }

  std::shared_ptr<RecordingOverrides> files = std::make_shared<RecordingOverrides>();
  Vfs vfs;
  mods::ModSet modSet;
};

TEST_F(LoadFixture, BanksInLoadOrderNamedAfterTheirPackage) {
  files->Set(kInit, WriteMediaBank(1, {}));
  AddPackages();
  // bg_common holds two banks and a caption table between them; sfx_common a
  // table and entries that are skipped.
  files->Set(ResidentPackages()[1],
             WritePackage({{"bnk", WriteMediaBank(21, {})},
                           {"sab", test::WriteSal3({{1, "LABL", {}, "first"}})},
                           {"bnk", WriteMediaBank(22, {})}}));
  // The kinds bnkx and BNK are passed over, so an entry's kind must match exactly, case included.
  files->Set(ResidentPackages()[2], WritePackage({{"bnkx", {1}},
                                                  {"BNK", {2}},
                                                  {"sab", test::WriteSal3({{2, "LABL", {}, "second"}})},
                                                  {"bnk", WriteMediaBank(12, {{12, Sine(112)}})}}));
  BankSet set;
  std::string error;
  ASSERT_TRUE(set.LoadAll(vfs, ResidentPackages(), &error)) << error;
  std::vector<std::pair<std::string, std::uint32_t>> banks;
  for (const Bank& bank : set.banks) banks.emplace_back(bank.name, bank.bankId);
  // Both banks of one package carry its name and keep their order in the file. Init comes first.
  EXPECT_EQ(banks, (std::vector<std::pair<std::string, std::uint32_t>>{{"Init", 1},
                                                                       {"sys_resident", 10},
                                                                       {"bg_common", 21},
                                                                       {"bg_common", 22},
                                                                       {"sfx_common", 12},
                                                                       {"bgm_common", 13}}));
  EXPECT_EQ(set.BankCount(), 6u);
  // Only banks 10, 12 and 13 hold media; Init and the two banks of bg_common were written without.
  EXPECT_EQ(set.MediaCount(), 3u);
  ASSERT_EQ(set.CaptionTables().size(), 2u);
  EXPECT_EQ(set.CaptionTables()[0], test::WriteSal3({{1, "LABL", {}, "first"}}));
  EXPECT_EQ(set.CaptionTables()[1], test::WriteSal3({{2, "LABL", {}, "second"}}));
  // Files in order, each read once.
  std::vector<std::string> expected = {kInit};
  for (const std::string& p : ResidentPackages()) expected.push_back(p);
  // The list holds nothing else, so no loose media path is looked up while no mod set is current.
  EXPECT_EQ(files->Asked(), expected);
}

TEST_F(LoadFixture, MediaShareThePackageStorage) {
  files->Set(kInit, WriteMediaBank(1, {}));
  AddPackages();
  BankSet set;
  ASSERT_TRUE(set.LoadAll(vfs, ResidentPackages(), nullptr));
  const Bank& bank = set.banks[2];  // bg_common
  ASSERT_EQ(bank.media.size(), 1u);
  const std::shared_ptr<const Media> media = set.FindMedia(11);
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->FrameCount(), 111u);
  const std::span<const std::uint8_t> bytes = media->Bytes();
  // The media offset counts from the bank and the bank offset from the package's storage. Equal
  // pointers, not just equal bytes, show that nothing was copied.
  EXPECT_EQ(bytes.data(), bank.storage->data() + bank.offset + bank.media[0].offset);
  EXPECT_EQ(bytes.size(), bank.media[0].size);
}

TEST_F(LoadFixture, LaterBankReplacesObjectAndMedia) {
  EventBankSpec first{.bankId = 1, .eventId = 0x100, .actionId = 0x200, .soundId = 0x300, .busId = 0x400,
                      .mediaId = 7, .media = {{7, Sine(50)}}};
  // Keeps the object and media ids of the first bank, so that they collide.
  EventBankSpec second = first;
  second.bankId = 2;
  second.media = {{7, Sine(60)}};
  files->Set(kInit, WriteEventBank(first));
  files->Set("/p/one.sbp", WritePackage({{"bnk", WriteEventBank(second)}}));
  BankSet set;
  std::string error;
  ASSERT_TRUE(set.LoadAll(vfs, {"/p/one.sbp"}, &error)) << error;
  ASSERT_EQ(set.banks.size(), 2u);
  // Both banks hold event 0x100, so the address tells which one was found. The bank loaded last
  // wins.
  EXPECT_EQ(set.FindObject(0x100), set.banks[1].objects[0].get());
  EXPECT_EQ(set.FindMedia(7)->FrameCount(), 60u);
  EXPECT_EQ(set.banks[1].name, "one");
}

TEST_F(LoadFixture, MissingFilesStopTheLoad) {
  const std::vector<std::string> packages = {"/p/a.sbp", "/p/b.sbp", "/p/c.sbp"};
  {
    BankSet set;
    std::string error;
    // Init.bnk is missing here, so the load stops before it asks for any package.
    EXPECT_FALSE(set.LoadAll(vfs, packages, &error));
    EXPECT_EQ(error, "/Assets/qorv/sound/asset/Init.bnk not found");
    EXPECT_EQ(files->Asked(), std::vector<std::string>{kInit});
  }
  files->Set(kInit, WriteMediaBank(1, {}));
  files->Set("/p/a.sbp", WritePackage({}));
  files->Set("/p/c.sbp", WritePackage({}));
  BankSet set;
  std::string error;
  EXPECT_FALSE(set.LoadAll(vfs, packages, &error));
  EXPECT_EQ(error, "/p/b.sbp not found");
  // The record spans both loads so far. The second stopped at b.sbp, so c.sbp was not asked for
  // although it exists.
  const std::vector<std::string> asked = files->Asked();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "/p/c.sbp"), 0);
  // The error pointer is optional; failure still shows in the return value.
  EXPECT_FALSE(set.LoadAll(vfs, packages, nullptr));
}

TEST_F(LoadFixture, DamagedFilesFailWithTheReadersText) {
  files->Set(kInit, WriteMediaBank(1, {}));
  files->Set("/p/a.sbp", Bytes{'S', 'B', 'P', 'L'});
  BankSet set;
  std::string error;
  EXPECT_FALSE(set.LoadAll(vfs, {"/p/a.sbp"}, &error));
  EXPECT_EQ(error, "not a Zelk sound bank package");

  files->Set(kInit, Bytes{'X', 'Y'});
  BankSet other;
  // With no packages given, only Init.bnk can be the cause of the failure.
  EXPECT_FALSE(other.LoadAll(vfs, {}, &error));
  EXPECT_TRUE(other.banks.empty());
  EXPECT_FALSE(error.empty());
}

TEST_F(LoadFixture, MediaThatCannotBeMadeIsLeftOutAndWarnedAtTheEnd) {
  test::LogCapture log;
  files->Set(kInit, WriteMediaBank(1, {}));
  // Media 8 is a proper wave, while the three bytes of media 9 cannot be made into media; the load
  // still succeeds with 9 left out.
  files->Set("/p/a.sbp", WritePackage({{"bnk", WriteMediaBank(2, {{8, Sine(10)}, {9, Bytes{1, 2, 3}}})}}));
  BankSet set;
  ASSERT_TRUE(set.LoadAll(vfs, {"/p/a.sbp"}, nullptr));
  EXPECT_NE(set.FindMedia(8), nullptr);
  EXPECT_EQ(set.FindMedia(9), nullptr);
  ASSERT_EQ(set.mediaErrors.size(), 1u);
  // rfind with position 0 matches only at the start; the text begins with the bank's name and the
  // media id.
  EXPECT_EQ(set.mediaErrors[0].rfind("a/9: ", 0), 0u) << set.mediaErrors[0];
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{"audio: media " + set.mediaErrors[0]});

  // A load that fails later logs none of the media errors met before.
  test::LogCapture failing;
  BankSet broken;
  // The first package loads and records its media error, then the missing one ends the load. The
  // error stays in mediaErrors, but warnings are written only once every file has loaded.
  EXPECT_FALSE(broken.LoadAll(vfs, {"/p/a.sbp", "/p/missing.sbp"}, nullptr));
  EXPECT_EQ(broken.mediaErrors.size(), 1u);
  EXPECT_TRUE(failing.Lines("warn").empty());
}

TEST_F(LoadFixture, ModMediaWemFirstThenWavThenTheBanksOwn) {
  // Loose files are looked up only while a non-empty mod set is current.
  LoadMods();
  const std::string wem = "/Assets/qorv/sound/wem/7.wem";
  const std::string wav = "/Assets/qorv/sound/wem/7.wav";
  struct Case {
    const char* what;
    // nullopt leaves the file out altogether, unlike bytes that are there but get rejected.
    std::optional<Bytes> wem, wav;
    std::uint64_t frames;  // of the media found for 7
    std::vector<std::string> lines;
  };
  const std::string rejected = "not a RIFF/WAVE file";
  // Frames name the source: 20 for the wem, 30 for the wav, 40 for the bank's own image. Each
  // rejected file gives one warning, the file used gives one info line, and a wav that loses to a
  // good wem is not mentioned.
  const Case cases[] = {
      {"both files", Sine(20), Sine(30), 20, {"info mods: sound media 7 from " + wem}},
      {"wem rejected", Bytes{1}, Sine(30), 30,
       {"warn mods: " + wem + " ignored: " + rejected, "info mods: sound media 7 from " + wav}},
      {"both rejected", Bytes{1}, Bytes{2}, 40,
       {"warn mods: " + wem + " ignored: " + rejected, "warn mods: " + wav + " ignored: " + rejected}},
      {"only wav", std::nullopt, Sine(30), 30, {"info mods: sound media 7 from " + wav}},
  };
  for (const Case& c : cases) {
    // Fresh overrides and a fresh Vfs for each case, so that no file of an earlier case remains.
    auto own = std::make_shared<test::FakeOverrides>();
    if (c.wem) own->Set(wem, *c.wem);
    if (c.wav) own->Set(wav, *c.wav);
    own->Set(kInit, WriteMediaBank(1, {{7, Sine(40)}}));
    Vfs modded;
    modded.SetOverrides(own);
    test::LogCapture log;
    BankSet set;
    ASSERT_TRUE(set.LoadAll(modded, {}, nullptr)) << c.what;
    ASSERT_NE(set.FindMedia(7), nullptr) << c.what;
    EXPECT_EQ(set.FindMedia(7)->FrameCount(), c.frames) << c.what;
    std::vector<std::string> lines;
    // Other log lines are filtered out; those left must match in number and order.
    for (const std::string& line : log.LevelLines())
      if (line.find("mods: ") != std::string::npos) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

// Two mods replace one media in different kinds: the stronger mod's file is
// used whichever kind it is (mods[0] is the strongest).
TEST_F(LoadFixture, TheStrongerModsMediaWinsWhicheverKindItIs) {
  const std::string wem = "/Assets/qorv/sound/wem/7.wem";
  const std::string wav = "/Assets/qorv/sound/wem/7.wav";
  struct Case {
    // Index in set.mods of the mod that supplies each file.
    int wemMod, wavMod;
    std::uint64_t frames;  // of the media found for 7: the wem has 20, the wav 30
  };
  // In the last case one mod supplies both files, and then the wem wins.
  const Case cases[] = {{0, 1, 20}, {1, 0, 30}, {0, 0, 20}};
  for (const Case& c : cases) {
    mods::ModSet set;
    set.mods.resize(2);
    set.mods[0].folderName = "strong";
    set.mods[1].folderName = "weak";
    // The index only says which mod a file belongs to; the bytes come from own.
    set.fileIndex[mods::OverrideKey(wem)] = mods::IndexedFile{"unused", c.wemMod};
    set.fileIndex[mods::OverrideKey(wav)] = mods::IndexedFile{"unused", c.wavMod};
    mods::SetCurrentModSet(&set);
    auto own = std::make_shared<test::FakeOverrides>();
    own->Set(wem, Sine(20));
    own->Set(wav, Sine(30));
    const auto found = FindModMedia(7, own.get());
    // Cleared before the assertions: a failing ASSERT_NE returns at once, and the current set
    // would then refer to a destroyed local.
    mods::SetCurrentModSet(nullptr);
    ASSERT_NE(found, nullptr) << c.wemMod << c.wavMod;
    EXPECT_EQ(found->FrameCount(), c.frames) << c.wemMod << c.wavMod;
  }
}

// Overrides whose files come from mods of different strengths (0 the
// strongest; a path not given one is of strength 0).
class RankedOverrides : public RecordingOverrides {
 public:
  // The map has no lock, so strengths are to be set before a load starts.
  void SetStrength(const std::string& path, std::int32_t strength) { strengths_[path] = strength; }
  // A lower number is stronger. The key is built as a std::string because the map's default
  // comparison takes no string_view.
  std::int32_t OverrideStrength(std::string_view path) const override {
    const auto it = strengths_.find(std::string(path));
    return it == strengths_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, std::int32_t> strengths_;
};

// A mod's own sound package keeps its media against a weaker mod's loose
// file of one of them; a loose file at least as strong as the package
// replaces the media.
TEST_F(LoadFixture, AStrongerModsPackageKeepsItsMediaOverAWeakerModsLooseFile) {
  const std::string wem = "/Assets/qorv/sound/wem/10.wem";  // media 10 of the first package, 110 frames there
  struct Case {
    std::int32_t packageStrength, wemStrength;
    std::uint64_t frames;
  };
  // A loose file of strength 1 against a package of 0 leaves the 110 frames, while a tie or a
  // stronger loose file gives the 20.
  const Case cases[] = {{0, 1, 110}, {0, 0, 20}, {1, 0, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "package " << c.packageStrength << ", loose file " << c.wemStrength);
    auto ranked = std::make_shared<RankedOverrides>();
    Vfs own;
    own.SetOverrides(ranked);
    ranked->Set(kInit, WriteMediaBank(1, {}));
    const auto& paths = ResidentPackages();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const auto id = static_cast<std::uint32_t>(10 + i);
      ranked->Set(paths[i], WritePackage({{"bnk", WriteMediaBank(id, {{id, Sine(100 + id)}})}}));
    }
    ranked->SetStrength(paths[0], c.packageStrength);
    ranked->Set(wem, Sine(20));
    ranked->SetStrength(wem, c.wemStrength);
    // Without a current mod set the loose file would not be looked at in any case.
    LoadMods();
    BankSet set;
    std::string error;
    ASSERT_TRUE(set.LoadAll(own, paths, &error)) << error;
    const auto media = set.FindMedia(10);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->FrameCount(), c.frames);
  }
}

TEST_F(LoadFixture, ModMediaOnlyWhileAModSetIsLoaded) {
  auto own = std::make_shared<test::FakeOverrides>();
  own->Set("/Assets/qorv/sound/wem/123456.wem", Sine(20));
  EXPECT_EQ(FindModMedia(123456, own.get()), nullptr);
  // Zero lookups: the missing mod set is noticed before the overrides are asked.
  EXPECT_EQ(own->Asked(), 0);
  mods::ModSet empty;
  mods::SetCurrentModSet(&empty);  // an empty set counts as none
  EXPECT_EQ(FindModMedia(123456, own.get()), nullptr);
  // Replaces the local empty set with the fixture's own, which outlives the test body.
  LoadMods();
  EXPECT_EQ(FindModMedia(123456, nullptr), nullptr);
  const auto found = FindModMedia(123456, own.get());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Id(), 123456u);
  EXPECT_EQ(found->FrameCount(), 20u);
}

}  // namespace
}  // namespace hv::audio
