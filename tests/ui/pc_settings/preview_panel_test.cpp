// The preview panel beside the museum pages over the fakes: the hall
// pictures, the exhibit panel by kind, the voice transcripts with their
// current line, the music position, the pictures the menu loads ahead, and
// the museum thumbnails' capture, whose program is our capture stub.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/common/log_capture.h"
#include "ui/pc_settings/page_rig.h"

namespace hv::test {
namespace {

using Row = game::PcSettingsSource::Row;

// Indices into Exhibits().
enum : int {
  // The order must match the list in Exhibits() entry for entry: the values index `archiveEntries`
  // and `archiveOpen` and are added to 4000 for the row id. A new exhibit goes into both at the
  // same place.
  kNoise,      // hall 0, kind 0
  kSub,        // hall 0, kind 1
  kCrash,      // hall 1, kind 2
  kRadio,      // hall 6, kind 7: the radio model
  kRadioVoice, // hall 2, kind 3, pictured by the radio
  kBagVoice,   // hall 3, kind 4
  kPiece,      // hall 4, kind 5
  kComplete,   // hall 4, kind 5 without a model: the completed photo
  kDoor,       // hall 5, kind 6
  kStand,      // hall 6, kind 7: hall 6's representative
  kXmark,      // hall 6, kind 7
  kSong,       // hall 7, kind 9
  kDate,       // hall 9, kind 8
  // One past the last index, so the number of exhibits: 13 here.
  kEntries,
};

// Only the fields that a kind needs are filled; the rest keep their defaults. The picture or model
// path of an exhibit stands in `firstSound`, while a voice keeps its sound there and its subtitle
// id in `secondSound`.
std::vector<PcArchiveEntry> Exhibits() {
  return {
      {.id = "noise", .hall = 0, .kind = 0, .firstSound = "tex/noise.ftex"},
      {.id = "sub01", .hall = 0, .kind = 1, .firstSound = "tex/sub01.ftex"},
      {.id = "crash_4", .hall = 1, .kind = 2, .firstSound = "tex/crash4.ftex"},
      {.id = "radio", .hall = 6, .kind = 7, .firstSound = "model/radio.fmdl"},
      {.id = "radio_news", .hall = 2, .kind = 3, .firstSound = "Play_radio_news", .secondSound = "rn_01"},
      {.id = "bag", .hall = 3, .kind = 4, .firstSound = "pab", .secondSound = "clip_1", .unlockKey = "voice:bag_v"},
      {.id = "photo_tree", .hall = 4, .kind = 5, .firstSound = "model/tree.fmdl"},
      {.id = "photo_complete", .hall = 4, .kind = 5},
      {.id = "door", .hall = 5, .kind = 6},
      {.id = "nerith_stand", .hall = 6, .kind = 7, .firstSound = "model/stand.fmdl"},
      {.id = "xmark_photo", .hall = 6, .kind = 7, .firstSound = "model/xmark.fmdl"},
      {.id = "music_f110", .hall = 7, .kind = 9, .firstSound = "media:110"},
      {.id = "date", .hall = 9, .kind = 8},
  };
}

class PreviewPanel : public ::testing::Test, public PageRig {
 protected:
  // Every exhibit starts open, with one flag for each entry; a test locks single ones with Close.
  // The voice "radio_news" borrows the picture of the exhibit "radio".
  PreviewPanel() {
    game.archiveEntries = Exhibits();
    game.archiveOpen.assign(kEntries, true);
    game.voicePictures["radio_news"] = "radio";
  }
  // The same folder name is spelled out again in the test of the skipped captures, which uses rigs
  // of its own.
  std::filesystem::path Thumbs() { return app.dataDir / "museum-previews-v3"; }
  std::string Thumb(std::string_view id) { return PathUtf8(Thumbs() / (std::string(id) + ".png")); }
  // Turns to page 11 and to the exhibit's own hall before asking for row 4000 + index. kBagVoice,
  // index 5, gives hall 3 and row 4005.
  Row Exhibit(int index) {
    pc.currentPage = 11;
    pc.archiveEntry = game.archiveEntries[static_cast<std::size_t>(index)].hall;
    return pc.RowPreview(4000 + index);
  }
  // Hall rows count from 3000 on page 10, so hall 6 is row 3006.
  Row Hall(int hall) {
    pc.currentPage = 10;
    return pc.RowPreview(3000 + hall);
  }
  void Close(int index) { game.archiveOpen[static_cast<std::size_t>(index)] = false; }
};

TEST_F(PreviewPanel, HallPictures) {
  // These halls hold only voices or the song, and a hall without any picture is still not a locked
  // one.
  for (int hall : {2, 3, 7}) {
    const Row row = Hall(hall);
    EXPECT_TRUE(row.texture.empty() && row.model.empty() && row.exhibitPicture.empty() && !row.locked) << hall;
  }
  // Hall 0 lists "noise" before "sub01", both open, so the picture is not simply that of the first
  // entry.
  EXPECT_EQ(Hall(0).texture, "tex/sub01.ftex");
  EXPECT_EQ(Hall(6).exhibitPicture, Thumb("nerith_stand"));
  // With the stand locked the search goes through hall 6 in list order: "radio" at index 3 comes
  // before "xmark_photo" at index 10.
  Close(kStand);
  EXPECT_EQ(Hall(6).exhibitPicture, Thumb("radio")) << "the first open exhibit of the hall with a picture";
  Close(kRadio);
  // Now all three exhibits of hall 6 are closed, and only that makes the hall itself locked.
  Close(kXmark);
  EXPECT_TRUE(Hall(6).locked);
  // Row 3010 would be hall 10, to which no exhibit belongs; it must give an empty picture.
  EXPECT_TRUE(pc.RowPreview(3010).texture.empty());
}

TEST_F(PreviewPanel, ExhibitPanelByKind) {
  // The expected fields of the panel. An empty string means that the kind must leave this field
  // alone, and an aspect of 0 that none is set.
  struct Case {
    int index;
    std::string texture;
    bool alphaText;
    float aspect;
    std::string model;
    std::string exhibitPicture;
  };
  // The less plain cases: kComplete has no path and still names the model "complete"; kDoor has
  // none either and falls to its thumbnail; kXmark shows its model, not a thumbnail; kDate takes a
  // picture from the pack. Of the textures only kCrash sets an aspect and only kSub sets
  // `alphaText`.
  const Case cases[] = {
      {kNoise, "tex/noise.ftex", false, 0.0f, "", ""},
      {kSub, "tex/sub01.ftex", true, 0.0f, "", ""},
      {kCrash, "tex/crash4.ftex", false, 16.0f / 9.0f, "", ""},
      {kRadioVoice, "", false, 0.0f, "", Thumb("radio")},
      {kBagVoice, "", false, 0.0f, "", ""},
      {kPiece, "", false, 0.0f, "model/tree.fmdl", ""},
      {kComplete, "", false, 0.0f, "complete", ""},
      {kDoor, "", false, 0.0f, "", Thumb("door")},
      {kXmark, "", false, 0.0f, "model/xmark.fmdl", ""},
      {kDate, "", false, 0.0f, "", "pack:museum.png"},
      {kSong, "", false, 0.0f, "", ""},
  };
  for (const Case& c : cases) {
    const Row row = Exhibit(c.index);
    const std::string id(game.archiveEntries[static_cast<std::size_t>(c.index)].id);
    EXPECT_EQ(row.texture, c.texture) << id;
    EXPECT_EQ(row.alphaText, c.alphaText) << id;
    EXPECT_FLOAT_EQ(row.aspect, c.aspect) << id;
    EXPECT_EQ(row.model, c.model) << id;
    EXPECT_EQ(row.exhibitPicture, c.exhibitPicture) << id;
    EXPECT_EQ(row.title, "label " + id + " 0") << id;
    EXPECT_EQ(row.source, "source " + id) << id;
    EXPECT_FALSE(row.locked) << id;
  }
  // The radio's voice keeps the radio's thumbnail while the radio is locked.
  Close(kRadio);
  // The voice itself is still open. Its picture is looked up through `voicePictures`, and the lock
  // of the exhibit it points to plays no part.
  EXPECT_EQ(Exhibit(kRadioVoice).exhibitPicture, Thumb("radio"));
  // A locked exhibit shows nothing but "???".
  Close(kSub);
  // The same exhibit gave a texture, a source and `alphaText` in the loop above, so each empty
  // field here comes from the lock.
  const Row locked = Exhibit(kSub);
  EXPECT_EQ(locked.title, "???");
  EXPECT_TRUE(locked.locked);
  EXPECT_TRUE(locked.texture.empty());
  EXPECT_TRUE(locked.source.empty());
  EXPECT_FALSE(locked.alphaText);
}

TEST_F(PreviewPanel, MusicPositionWhileHeldAndStoredLengthOtherwise) {
  // `entry` names the exhibit whose music is held. As it is kSong, position, length and loop come
  // from this state.
  game.music = {.entry = kSong, .hasPlayingId = true, .paused = false, .loop = true, .position = 12.5, .duration = 80.0};
  Row row = Exhibit(kSong);
  EXPECT_TRUE(row.isMusic);
  EXPECT_FLOAT_EQ(row.position, 12.5f);
  EXPECT_FLOAT_EQ(row.length, 80.0f);
  EXPECT_TRUE(row.playing);
  EXPECT_TRUE(row.looping);
  // The music is still held and has its playing id, so pausing alone must turn `playing` off.
  game.music.paused = true;
  EXPECT_FALSE(Exhibit(kSong).playing);
  // No entry is held now. The position falls back to 0 and the length comes from `trackLength`, 95
  // s instead of the 80 s of before.
  game.music = {.entry = -1, .loop = false};
  game.trackLength = 95.0;
  row = Exhibit(kSong);
  EXPECT_FLOAT_EQ(row.position, 0.0f);
  EXPECT_FLOAT_EQ(row.length, 95.0f);
  EXPECT_FALSE(row.playing);
  EXPECT_FALSE(row.looping);
}

TEST_F(PreviewPanel, ComposedTranscriptLines) {
  // A composed transcript mixes two sorts of parts: a line of a subtitle id, counted from 0, and a
  // text key with or without a text of its own.
  game.transcripts["radio_news"] = {
      {.start = 0.0f, .subtitleId = "rn_x", .line = 1},
      {.start = 1.0f, .textKey = "pc_archive_sermon", .text = "Hear me"},
      {.start = 2.0f, .textKey = "pc_archive_sermon"},
      {.start = 3.0f, .subtitleId = "rn_x", .line = 7},  // outside the lines: left out
      {.start = 4.0f, .subtitleId = "rn_x", .line = 0},
  };
  game.subtitles["rn_x"] = {{0.0f, "first"}, {0.5f, "second"}};
  const Row row = Exhibit(kRadioVoice);
  EXPECT_TRUE(row.isVoice);
  const std::string sermon(Localize("pc_archive_sermon", 0));
  EXPECT_EQ(row.lines, (std::vector<std::string>{"second", "Hear me\n(" + sermon + ")", sermon, "first"}));
  EXPECT_EQ(row.currentLine, -1) << "not previewing";
  int fetches = 0;
  for (const std::string& call : game.calls) fetches += call == "subtitles rn_x" ? 1 : 0;
  EXPECT_EQ(fetches, 1) << "one id's lines are fetched once";
}

TEST_F(PreviewPanel, CurrentLineFollowsThePreviewingVoice) {
  // `framesIn` counts frames since the preview began, at 48000 to the second: 24000 is 0.5 s and
  // 96000 is 2 s.
  struct Case {
    std::vector<PcSubtitleLine> lines;
    std::uint64_t framesIn;
    int current;
  };
  const Case cases[] = {
      {{{1.0f, "a"}, {2.0f, "b"}}, 24000, 0},        // 0.5 s, before the first line
      {{{0.0f, "a"}, {1.5f, "b"}}, 96000, 1},        // 2 s
      {{{0.0f, "a"}, {1.5f, ""}, {1.8f, "c"}}, 96000, 1},  // an empty line is left out
  };
  pc.previewEntry = kRadioVoice;
  // A start other than 0 shows that the position is the clock minus this value and not the clock
  // itself.
  pc.previewStartFrames = 1000;
  for (const Case& c : cases) {
    // There is no composed transcript in this test, so the lines come from "rn_01", the
    // `secondSound` of the voice.
    game.subtitles["rn_01"] = c.lines;
    game.frameClock = 1000 + c.framesIn;
    // Before the first line starts, the first is current all the same. In the last case "c" has
    // index 1, not 2, because the index counts the lines shown and the empty one is not among
    // them.
    EXPECT_EQ(Exhibit(kRadioVoice).currentLine, c.current) << c.framesIn;
  }
  // A frame clock that started again counts as the preview's start, not as
  // a wrapped-around time that jumps to the last line.
  game.subtitles["rn_01"] = {{0.0f, "a"}, {1.5f, "b"}};
  game.frameClock = 10;
  // The clock reads 10 and the start is 1000. Taken as 0 s, that leaves "b", which starts at 1.5
  // s, still to come.
  EXPECT_EQ(Exhibit(kRadioVoice).currentLine, 0);
  EXPECT_FLOAT_EQ(pc.PlayingVoicePosition(), 0.0f);
  // By the clock the preview would be 2 s in, but without sound the position must stay 0.
  game.soundUp = false;
  game.frameClock = 1000 + 96000;
  EXPECT_FLOAT_EQ(pc.PlayingVoicePosition(), 0.0f);
}

TEST_F(PreviewPanel, VoiceTranscriptIdAndMissingSubtitles) {
  game.subtitles["bag_v"] = {{0.0f, "from the key"}};
  game.subtitles["clip_1"] = {{0.0f, "from the sound"}};
  // The unlock key "voice:bag_v" names the transcript after its prefix, and that id goes before
  // the sound's "clip_1" although both have lines.
  EXPECT_EQ(Exhibit(kBagVoice).lines, std::vector<std::string>{"from the key"});
  EXPECT_EQ(pc.VoiceTranscriptId(kRadioVoice), "rn_01");
  // A key without the "voice:" prefix names no transcript, so the `secondSound` is used.
  game.archiveEntries[kBagVoice].unlockKey = "bag";
  EXPECT_EQ(Exhibit(kBagVoice).lines, std::vector<std::string>{"from the sound"});
  // Without subtitles the row is still a voice; it only has no lines to show.
  game.subtitlesAvailable = false;
  const Row row = Exhibit(kBagVoice);
  EXPECT_TRUE(row.isVoice);
  EXPECT_TRUE(row.lines.empty());
}

TEST_F(PreviewPanel, PreviewPicturesOnTheMuseumPagesListEachPathOnce) {
  pc.currentPage = 10;
  // Hall 9's representative is missing: its first open exhibit, the date.
  EXPECT_EQ(pc.PreviewPictures(3006),
            (std::vector<std::string>{Thumb("nerith_stand"), Thumb("door"), "pack:museum.png"}));
  // In hall 6 the focused stand comes first although "radio" precedes it in the list. The open
  // "xmark_photo" adds nothing, since its panel shows a model.
  pc.currentPage = 11;
  pc.archiveEntry = 6;
  EXPECT_EQ(pc.PreviewPictures(4000 + kStand), (std::vector<std::string>{Thumb("nerith_stand"), Thumb("radio")}));
  // The row id is the same as on page 10, so the empty list comes from the page alone.
  pc.currentPage = 15;
  EXPECT_TRUE(pc.PreviewPictures(3006).empty());
}

TEST_F(PreviewPanel, ThumbnailCaptureStartsOnceWithTheRunningProgram) {
  // The capture of the log has to exist before the row is pressed, or the start message would be
  // missed.
  LogCapture log;
  app.programPath = HV_PC_CAPTURE_STUB;
  app.gameFolder = "/games/hv game";
  std::filesystem::create_directories(Thumbs());
  // Three of the four thumbnails that the museum needs are there; the one left out is the reason
  // to start. Their content is not a real picture, so being present is enough.
  for (const char* id : {"radio", "door", "nerith_stand"}) std::ofstream(Thumbs() / (std::string(id) + ".png")) << "p";
  // Row 113 is pressed on page 8 and leads to the museum's page 10, starting the capture on the
  // way.
  pc.currentPage = 8;
  pc.ActivateRow(113);
  EXPECT_EQ(pc.currentPage, 10);
  ASSERT_TRUE(log.Contains("museum: thumbnail capture started (" + PathUtf8(Thumbs()) + ")")) << "xmark_photo's is missing";
  // Keeps asking for the pictures, as an open museum page would, until the end of the capture is
  // logged; reading its output sooner could find an unfinished file.
  while (log.LinesStartingWith("museum: thumbnail capture finished").empty()) {
    pc.PreviewPictures(3000);
    std::this_thread::yield();
  }
  EXPECT_TRUE(log.Contains("museum: thumbnail capture finished (exit 0)"));
  std::ifstream written(Thumbs() / "capture.log");
  std::vector<std::string> arguments;
  // The file holds the arguments one to a line, the program's own path first.
  for (std::string line; std::getline(written, line);) arguments.push_back(line);
  // The game folder has a space in its name and must arrive as one argument, not as two.
  const std::vector<std::string> expected = {HV_PC_CAPTURE_STUB,     "--game", "/games/hv game",
                                             "--make-museum-previews", PathUtf8(Thumbs()),
                                             "--log",                  PathUtf8(Thumbs() / "capture.log")};
  EXPECT_EQ(arguments, expected);
  // Once started in this run, later presses check nothing.
  std::filesystem::remove(Thumbs() / "capture.log");
  // "xmark_photo" may still be missing, but a second press in the same run must not start another
  // capture: the count of start messages stays 1.
  pc.ActivateRow(113);
  EXPECT_EQ(log.LinesStartingWith("museum: thumbnail capture started").size(), 1u);
}

TEST_F(PreviewPanel, ThumbnailCaptureIsSkippedOrRetried) {
  // Each case changes one condition of a setup that would otherwise start a capture.
  struct Case {
    const char* name;
    bool headless;
    bool option;
    bool allPresent;
  };
  for (const Case& c : {Case{"headless", true, false, false}, Case{"--museum-previews given", false, true, false},
                        Case{"nothing missing", false, false, true}}) {
    // A rig of its own for each case, so that `museumCaptureStarted` and the files of one cannot
    // decide the next.
    PageRig rig;
    rig.game.archiveEntries = Exhibits();
    rig.app.headless = c.headless;
    if (c.option) rig.app.museumPreviewsOption = rig.app.dir.path() / "given";
    if (c.allPresent) {
      const std::filesystem::path folder = rig.app.dataDir / "museum-previews-v3";
      std::filesystem::create_directories(folder);
      // The full set, with "xmark_photo" added to the three of the test above. Leaving out one
      // would make this case start a capture.
      for (const char* id : {"radio", "door", "nerith_stand", "xmark_photo"})
        std::ofstream(folder / (std::string(id) + ".png")) << "p";
    }
    rig.app.programPath = HV_PC_CAPTURE_STUB;
    LogCapture log;
    rig.pc.ActivateRow(113);
    // The text is the common beginning of the started, finished and failed messages, so none of
    // them may appear.
    EXPECT_FALSE(log.Contains("museum: thumbnail capture")) << c.name;
    EXPECT_FALSE(rig.pc.museumCaptureStarted) << c.name;
  }
  // A start that fails is tried again at the next press.
  LogCapture log;
  // The fixture's own model is used from here on, with no thumbnails written for it, so there is
  // something to capture.
  app.programPath = app.dir.path() / "no such program";
  pc.ActivateRow(113);
  EXPECT_EQ(log.Lines("warn").size(), 1u);
  EXPECT_TRUE(log.Contains("museum: thumbnail capture could not start (" + PathUtf8(app.programPath) + ")"));
  // Nothing but the program path changes. The failed start must have left `museumCaptureStarted`
  // false, or this press would do nothing.
  app.programPath = HV_PC_CAPTURE_STUB;
  pc.ActivateRow(113);
  EXPECT_TRUE(log.Contains("museum: thumbnail capture started"));
  EXPECT_TRUE(pc.museumCaptureStarted);
}

}  // namespace
}  // namespace hv::test
