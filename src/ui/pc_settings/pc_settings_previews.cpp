// The loop browser (page 6) with its preview pictures, and the preview panel
// beside the loop browser and the museum pages (10, 11): the record that
// feeds it, the pictures the menu loads ahead, and the museum thumbnails.
//
// The pictures are PNG shots made by a headless copy of the program: the
// loop previews when the loop browser is opened (at most two captures a
// run), the museum thumbnails when the museum is opened (at most one
// capture a run). The model only starts and polls those copies and hands
// the menu paths; the files appear while the copies run.
//
// Main thread only.
#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/files.h"
#include "ui/pc_settings/pc_settings.h"

namespace hv {
namespace {

// Builds the loop browser page and works out, from a row id and the page being shown, which
// picture path or preview record the menu gets. Both capture starters first look for absent
// pictures and start a helper process when one is needed; the loop process is polled while its
// page is built, the museum process while the picture list is built. Paths are returned before
// their files need to exist. Museum rows check the lock first and then go through ExhibitPreview,
// where a voice can borrow the picture of a linked exhibit. currentPage, archiveEntry and
// previewEntry decide how a row id is read.
constexpr std::int32_t kLoopRows = 1000;
constexpr int kLoopEntries = 18;
constexpr std::int32_t kStreetRow = 79;  // the extras page's street row stands for entry 17
// Part of the cache folder name and also the number expected in version.txt. Raising it to 6 turns
// capture to a new folder, rejects shipped folders marked 5, and makes the clean-up loop remove v2
// to v5.
constexpr int kLoopPreviewsVersion = 5;
constexpr int kMuseumPreviewsVersion = 3;
// Counts captures that really started; a failed start does not use one up.
constexpr int kMaxLoopCaptures = 2;
constexpr std::int32_t kExhibitRows = 4000;
// Turns sound clock frames into seconds: 24000 frames are 0.5 s.
constexpr double kFramesPerSecond = 48000.0;

struct LoopEntry {
  std::string_view label;
  std::string_view note;
};
// The position in this table is the entry number everywhere: row id 1000 + n, file loop-n.png and
// bit n of LoopsReached(). The order is not by label (f005 stands after f010), so sorting it would
// pair rows with the wrong pictures and locks.
constexpr LoopEntry kLoopTable[kLoopEntries] = {
    {"pc_loop_f000", "pc_note_loop_opening"},   {"pc_loop_f010", "pc_note_loop_hallway"},
    {"pc_loop_f005", "pc_note_loop_hallway"},   {"pc_loop_f020", "pc_note_loop_hallway"},
    {"pc_loop_f030", "pc_note_loop_hallway"},   {"pc_loop_f040", "pc_note_loop_hallway"},
    {"pc_loop_f060", "pc_note_loop_hallway"},   {"pc_loop_f050a", "pc_note_loop_hallway"},
    {"pc_loop_f050b", "pc_note_loop_hallway"},  {"pc_loop_f070", "pc_note_loop_hallway"},
    {"pc_loop_f080", "pc_note_loop_hallway"},   {"pc_loop_f090", "pc_note_loop_hallway"},
    {"pc_loop_f100", "pc_note_loop_hallway"},   {"pc_loop_f110", "pc_note_loop_hallway"},
    {"pc_loop_f120", "pc_note_loop_hallway"},   {"pc_loop_f160", "pc_note_loop_hallway"},
    {"pc_loop_ending", "pc_note_loop_ending"},  {"pc_loop_street", "pc_note_loop_street"},
};

// Each hall's representative exhibit; halls 2, 3 and 7 (radio, voices,
// music) show no picture.
constexpr std::string_view kHallExhibits[kArchiveHalls] = {"sub01", "crash_4",      "radio_news",     "phone",
                                                    "photo_complete", "door", "nerith_stand", "music_f110",
                                                    "bathtub_nerith", "coffee_nerith"};

// These values are compared with the kind the game services report for an archive entry, so the
// numbers are fixed from outside and must not be renumbered here.
enum Kind : int {
  kPicture = 0,
  kSubliminalText = 1,
  kCrashScreen = 2,
  kVoiceByName = 3,
  kVoiceByArguments = 4,
  kPhotoPiece = 5,
  kCutscene = 6,
  kModel = 7,
  kDate = 8,
  kMusic = 9,
};

std::string LoopPictureName(int entry) { return fmt::format("loop-{}.png", entry); }

// The error_code form does not throw; a path that cannot be examined counts as absent.
bool FileExists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error) && !error;
}

// True when at least one of the four picture sources is set. The hall preview uses it to pass over
// exhibits such as music, for which ExhibitPreview fills in nothing.
bool HasPicture(const PcSettings::Row& row) {
  return !row.texture.empty() || !row.model.empty() || !row.picture.empty() || !row.exhibitPicture.empty();
}

// The entry index with this id; -1 when there is none.
int FindEntry(PcGameServices& game, std::string_view id) {
  const int count = game.ArchiveEntryCount();
  for (int i = 0; i < count; ++i) {
    if (game.ArchiveEntryAt(i).id == id) return i;
  }
  return -1;
}

// Keeps the order of first insertion, so the selected row's picture, added first, stays at the
// front when the loop over the page meets it again. Empty paths, as locked entries give, are
// dropped.
void AddOnce(std::vector<std::string>& list, std::string text) {
  if (text.empty() || std::find(list.begin(), list.end(), text) != list.end()) return;
  list.push_back(std::move(text));
}

}  // namespace

// Reads one leading integer and ignores what follows it, so "5" with a line end passes, while "15"
// or an empty text fails.
bool IsLoopPreviewsVersionText(std::string_view text) {
  std::istringstream version{std::string(text)};
  int number = 0;
  return (version >> number) && number == kLoopPreviewsVersion;
}

// An empty path means there is no usable shipped set: the version has to match and all 18 pictures
// have to be present, otherwise the whole folder is refused.
std::filesystem::path ShippedLoopPreviewsIn(const std::filesystem::path& folder) {
  const std::filesystem::path shipped = folder / "loop-previews";
  const std::optional<std::string> text = ReadWholeFileText(shipped / "version.txt");
  if (!text || !IsLoopPreviewsVersionText(*text)) return {};
  // A capture writes version.txt before its first shot: a run cut short, or
  // one that dropped shots, leaves a folder that only every picture proves
  // whole. The browser never captures into a shipped folder.
  for (int n = 0; n < kLoopEntries; ++n) {
    if (!FileExists(shipped / LoopPictureName(n))) return {};
  }
  return shipped;
}

// ---------------------------------------------------------------- the loop browser

bool PcSettings::LoopEntryOpen(int entry) {
  if (entry < 0 || entry >= kLoopEntries) return false;
  // With release locks off, every entry in range is open, whatever the save says.
  if (!app_.ReleaseLocks()) return true;
  // Entry 4 needs bit 4 (value 16) as well as a finished game. The range check above keeps the
  // shift between 0 and 17.
  return game_.FinishedOnce() && ((game_.LoopsReached() >> entry) & 1u) != 0;
}

std::filesystem::path PcSettings::LoopPreviewsDir() {
  // A shipped set takes precedence over the versioned folder in the data directory, which is the
  // one a capture fills.
  std::filesystem::path shipped = app_.LoopPreviewsShippedDir();
  if (!shipped.empty()) return shipped;
  return app_.DataDir() / fmt::format("loop-previews-v{}", kLoopPreviewsVersion);
}

std::filesystem::path PcSettings::MuseumPreviewsDir() {
  std::filesystem::path given = app_.MuseumPreviewsOption();
  if (!given.empty()) return given;
  return app_.DataDir() / fmt::format("museum-previews-v{}", kMuseumPreviewsVersion);
}

void PcSettings::StartLoopPreviewCapture() {
  // The running flag blocks a second start until BuildLoopBrowserPage has seen the process end and
  // cleared it; the counter then limits the run to two captures.
  if (loopCaptureRunning || loopCaptureAttempts >= kMaxLoopCaptures) return;
  if (app_.Headless()) {
    // A headless run is itself what a capture would start; it says so once.
    if (!loopCaptureHeadlessLogged) {
      loopCaptureHeadlessLogged = true;
      LogInfo("loop browser: preview generation could not start (headless run)");
    }
    return;
  }
  if (!app_.LoopPreviewsShippedDir().empty()) return;

  const std::filesystem::path data = app_.DataDir();
  std::error_code error;
  // Removal errors are ignored on purpose of order: the same error variable is set afresh by
  // create_directories below, and that result alone decides whether to go on.
  std::filesystem::remove_all(data / "loop-previews", error);
  for (int version = 2; version < kLoopPreviewsVersion; ++version) {
    std::filesystem::remove_all(data / fmt::format("loop-previews-v{}", version), error);
  }

  // The shipped case has already returned, so this is the versioned folder in the data directory.
  const std::filesystem::path folder = LoopPreviewsDir();
  std::filesystem::create_directories(folder, error);
  if (error) return;
  // Pictures left by an earlier capture are kept and counted as present; a complete folder starts
  // no process.
  int missing = 0;
  for (int n = 0; n < kLoopEntries; ++n) {
    if (!FileExists(folder / LoopPictureName(n))) ++missing;
  }
  if (missing == 0) return;
  std::string reason;
  // A failed start returns before the flag and the counter change, so a later call may try again.
  if (!app_.StartLoopCapture(folder, missing, loopCapture, reason)) {
    LogWarn("loop browser: preview generation could not start ({})", reason);
    return;
  }
  loopCaptureRunning = true;
  ++loopCaptureAttempts;
  LogInfo("loop browser: generating {} preview(s)", missing);
}

void PcSettings::BuildLoopBrowserPage(std::vector<Page>& out) {
  bool capturing = false;
  // An audit build must not disturb the capture: it neither polls nor restarts it and just asks
  // whether a process is held.
  if (!BuildingForAudit() && loopCapture.Holds()) {
    int exitCode = 0;
    if (loopCapture.Poll(&exitCode)) {
      capturing = true;
    } else {
      LogInfo("loop browser: preview generation finished (exit {})", exitCode);
      if (loopCaptureAttempts < kMaxLoopCaptures) {
        // The flag has to be cleared before the call, which returns at once while it is set. The
        // second capture starts only if pictures are still absent after the first.
        loopCaptureRunning = false;
        StartLoopPreviewCapture();
        capturing = loopCapture.Holds();
      } else {
        loopCaptureRunning = false;
      }
    }
  } else if (BuildingForAudit()) {
    capturing = loopCapture.Holds();
  }

  const std::filesystem::path folder = LoopPreviewsDir();
  Page entries;
  entries.title = "pc_loop_choose";
  for (int n = 0; n < kLoopEntries; ++n) {
    const bool open = LoopEntryOpen(n);
    std::string note;
    // The lock note wins over the generating note. The file is looked for again at each build, so
    // a row returns to its ordinary note as soon as its picture has appeared, even while the
    // capture goes on.
    if (!open) {
      note = "pc_note_loop_locked";
    } else if (capturing && !FileExists(folder / LoopPictureName(n))) {
      note = "pc_note_loop_generating";
    } else {
      note = std::string(kLoopTable[n].note);
    }
    // An action row has no values to step through, so it carries a single empty choice at index 0.
    Item row(kLoopRows + n, std::string(kLoopTable[n].label), {std::string()}, 0, std::move(note));
    row.isAction = true;
    row.enabled = open;
    entries.items.push_back(std::move(row));
  }
  out.push_back(std::move(entries));
  // The second column is a page without rows; it gives the preview panel its title and place.
  Page preview;
  preview.title = "pc_loop_preview";
  preview.column = 1;
  out.push_back(std::move(preview));
}

std::string PcSettings::LoopPreviewPath(std::int32_t rowId) {
  if (currentPage != 6) return {};
  // Row 1003 is entry 3. The street row 79 would give -921 by the same subtraction, so it is
  // mapped to entry 17 by itself.
  const std::int32_t entry = rowId == kStreetRow ? kLoopEntries - 1 : rowId - kLoopRows;
  // A locked entry gives an empty path, so its picture is neither shown nor loaded ahead.
  if (entry < 0 || entry >= kLoopEntries || !LoopEntryOpen(entry)) return {};
  return PathUtf8(LoopPreviewsDir() / LoopPictureName(entry));
}

// Lists what the menu should load ahead: the selected row's picture first, then the others of the
// same page. Pages other than 6, 10 and 11 give an empty list. For the museum just exhibitPicture
// is collected, not textures or models.
std::vector<std::string> PcSettings::PreviewPictures(std::int32_t rowId) {
  std::vector<std::string> list;
  if (currentPage == 6) {
    AddOnce(list, LoopPreviewPath(rowId));
    for (int n = 0; n < kLoopEntries; ++n) AddOnce(list, LoopPreviewPath(kLoopRows + n));
    return list;
  }
  if (currentPage != 10 && currentPage != 11) return list;

  if (museumCapture.Holds()) {
    int exitCode = 0;
    if (!museumCapture.Poll(&exitCode)) LogInfo("museum: thumbnail capture finished (exit {})", exitCode);
  }
  AddOnce(list, RowPreview(rowId).exhibitPicture);
  if (currentPage == 10) {
    for (int hall = 0; hall < kArchiveHalls; ++hall) AddOnce(list, RowPreview(kArchiveHallRows + hall).exhibitPicture);
  } else {
    const int count = game_.ArchiveEntryCount();
    for (int i = 0; i < count; ++i) {
      // The hall is compared before the row record is built, which spares the transcript and label
      // work for exhibits of other halls.
      if (game_.ArchiveEntryAt(i).hall == archiveEntry) AddOnce(list, RowPreview(kExhibitRows + i).exhibitPicture);
    }
  }
  return list;
}

// ---------------------------------------------------------------- the museum thumbnails

void PcSettings::CheckMuseumThumbnails() {
  // The flag is set when a start succeeds and is not cleared here, which gives one capture a run.
  // A folder given by option is used as it is and not filled.
  if (museumCaptureStarted || app_.Headless() || !app_.MuseumPreviewsOption().empty()) return;
  const std::filesystem::path folder = MuseumPreviewsDir();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return;

  bool missing = false;
  const int count = game_.ArchiveEntryCount();
  for (int i = 0; i < count && !missing; ++i) {
    const PcArchiveEntry entry = game_.ArchiveEntryAt(i);
    // Cutscenes and models are the kinds ExhibitPreview can show from a PNG in this folder; the
    // others need no file here.
    if (entry.kind != kCutscene && entry.kind != kModel) continue;
    std::error_code statusError;
    const std::filesystem::file_status status =
        std::filesystem::symlink_status(folder / fmt::format("{}.png", entry.id), statusError);
    // An error and a plain "not found" both count as absent. symlink_status does not follow links,
    // so a link whose target is gone still counts as present.
    if (statusError || status.type() == std::filesystem::file_type::not_found) missing = true;
  }
  if (!missing) return;

  // The running program itself, never a program found in the working folder.
  const std::filesystem::path program = app_.ProgramPath();
  const std::vector<std::string> arguments = {"--game",
                                              PathUtf8(app_.GameFolder()),
                                              "--make-museum-previews",
                                              PathUtf8(folder),
                                              "--log",
                                              PathUtf8(folder / "capture.log")};
  museumCaptureStarted = museumCapture.Start(program, arguments, {});
  if (museumCaptureStarted) {
    LogInfo("museum: thumbnail capture started ({})", PathUtf8(folder));
  } else {
    LogWarn("museum: thumbnail capture could not start ({})", PathUtf8(program));
  }
}

// ---------------------------------------------------------------- the preview panel

PcSettings::Row PcSettings::ExhibitPreview(int index) {
  // Fills in the picture fields alone and does not look at the lock; MuseumRowPreview checks that
  // the exhibit is open before it calls this.
  Row row;
  const PcArchiveEntry entry = game_.ArchiveEntryAt(index);
  switch (entry.kind) {
    // For picture kinds, firstSound carries the texture name, in spite of the field's name.
    case kPicture: row.texture = std::string(entry.firstSound); break;
    case kSubliminalText:
      row.texture = std::string(entry.firstSound);
      row.alphaText = true;
      break;
    case kCrashScreen:
      row.texture = std::string(entry.firstSound);
      row.aspect = 16.0f / 9.0f;
      break;
    case kVoiceByName:
    case kVoiceByArguments: {
      // The linked exhibit pictures the voice whether or not it is open.
      const std::string_view pictured = game_.ArchiveVoicePicture(index);
      const int linked = pictured.empty() ? -1 : FindEntry(game_, pictured);
      const int linkedKind = linked < 0 ? -1 : game_.ArchiveEntryAt(linked).kind;
      // A link to another voice is refused, so the call below goes one level deep at most and two
      // voices that name each other cannot recurse forever.
      if (linked >= 0 && linkedKind != kVoiceByName && linkedKind != kVoiceByArguments) {
        row = ExhibitPreview(linked);
      }
      break;
    }
    case kPhotoPiece:
      // An empty name stands for the whole photo, model "complete".
      row.model = entry.firstSound.empty() ? std::string("complete") : std::string(entry.firstSound);
      break;
    case kCutscene:
    case kModel:
      // This one exhibit is drawn from its model, while the rest of these two kinds use a captured
      // thumbnail.
      if (entry.id == "xmark_photo") {
        row.model = std::string(entry.firstSound);
      } else {
        row.exhibitPicture = PathUtf8(MuseumPreviewsDir() / fmt::format("{}.png", entry.id));
      }
      break;
    case kDate: row.exhibitPicture = "pack:museum.png"; break;
    default: break;
  }
  return row;
}

float PcSettings::PlayingVoicePosition() {
  if (!game_.GameSoundUp()) return 0.0f;
  // The render clock, not the game's audio clock: the museum is open only
  // under the option menu's pause of everything, through which the game's
  // clock stands while the voice plays. The clock starts again when the
  // output is reopened: a count below the start counts as the start, not as
  // a wrapped-around huge time.
  const std::int64_t played =
      static_cast<std::int64_t>(game_.SoundFrameClock()) - static_cast<std::int64_t>(previewStartFrames);
  // With a start of 96000 and a clock of 144000 the result is 1.0 s. With the clock back at 4800
  // the difference is -91200, which is raised to 0.
  return static_cast<float>(static_cast<double>(std::max<std::int64_t>(played, 0)) / kFramesPerSecond);
}

std::string PcSettings::VoiceTranscriptId(int index) {
  const PcArchiveEntry entry = game_.ArchiveEntryAt(index);
  constexpr std::string_view kVoiceKey = "voice:";
  // An unlock key "voice:abc" gives the transcript id "abc". Voices of the other kind, and keys
  // without the prefix, use secondSound.
  if (entry.kind == kVoiceByArguments && std::string_view(entry.unlockKey).starts_with(kVoiceKey)) {
    return entry.unlockKey.substr(kVoiceKey.size());
  }
  return std::string(entry.secondSound);
}

PcSettings::Row PcSettings::MuseumRowPreview(std::int32_t rowId) {
  if (currentPage == 10) {
    const std::int32_t hall = rowId - kArchiveHallRows;
    if (hall < 0 || hall >= kArchiveHalls || hall == 2 || hall == 3 || hall == 7) return {};
    const int representative = FindEntry(game_, kHallExhibits[hall]);
    // A hall shows its representative if that is open and has a picture, otherwise the first open
    // exhibit of the hall that has one, otherwise the locked record. A closed representative
    // therefore gives nothing away.
    if (representative >= 0 && game_.ArchiveEntryOpen(representative)) {
      Row row = ExhibitPreview(representative);
      if (HasPicture(row)) return row;
    }
    const int count = game_.ArchiveEntryCount();
    for (int i = 0; i < count; ++i) {
      if (game_.ArchiveEntryAt(i).hall != hall || !game_.ArchiveEntryOpen(i)) continue;
      Row row = ExhibitPreview(i);
      if (HasPicture(row)) return row;
    }
    Row locked;
    locked.locked = true;
    return locked;
  }
  if (currentPage != 11) return {};
  const int index = rowId - kExhibitRows;
  if (rowId < kExhibitRows || index >= game_.ArchiveEntryCount()) return {};

  Row row;
  if (!game_.ArchiveEntryOpen(index)) {
    // A closed exhibit returns before its label, source and picture are read, so the panel cannot
    // reveal them.
    row.title = "???";
    row.locked = true;
    return row;
  }
  const int language = ArchiveLanguage();
  const PcArchiveEntry entry = game_.ArchiveEntryAt(index);
  // A voice may take these fields from its linked exhibit while title and source stay its own. A
  // picture field newly set in ExhibitPreview has to be copied here too.
  const Row picture = ExhibitPreview(index);
  row.texture = picture.texture;
  row.alphaText = picture.alphaText;
  row.aspect = picture.aspect;
  row.model = picture.model;
  row.exhibitPicture = picture.exhibitPicture;
  row.scale = picture.scale;
  row.title = game_.ArchiveEntryLabel(index, language);
  row.source = game_.ArchiveSourceText(index);

  if (entry.kind == kVoiceByName || entry.kind == kVoiceByArguments) {
    row.isVoice = true;
    if (game_.SubtitlesAvailable()) {
      // -1 means this voice is not the one being previewed; no line is then marked as current.
      const float now = index == previewEntry ? PlayingVoicePosition() : -1.0f;
      std::vector<PcSubtitleLine> lines;
      const std::vector<PcTranscriptSegment> segments = game_.ComposedTranscript(index);
      if (!segments.empty()) {
        std::string_view fetchedId;
        std::vector<PcSubtitleLine> fetched;
        for (const PcTranscriptSegment& segment : segments) {
          PcSubtitleLine line;
          line.start = segment.start;
          if (!segment.subtitleId.empty()) {
            // Neighbouring segments often share a subtitle id, so the lines are fetched again only
            // when the id changes. The remembered id may point into segments, which outlives the
            // loop.
            if (segment.subtitleId != fetchedId) {
              fetchedId = segment.subtitleId;
              fetched = game_.SubtitleLines(segment.subtitleId, language);
            }
            // A line number outside the fetched list leaves the text empty, and the loop below
            // drops it.
            if (segment.line >= 0 && static_cast<std::size_t>(segment.line) < fetched.size()) {
              line.text = fetched[static_cast<std::size_t>(segment.line)].text;
            }
          } else {
            line.text = std::string(segment.text);
            if (!segment.textKey.empty()) {
              const std::string_view localized = Localize(segment.textKey, language);
              if (line.text.empty()) {
                line.text = std::string(localized);
              } else {
                // A text "A" with a localized "B" becomes "A" with "(B)" on the line under it;
                // without a text of its own the localized one stands alone.
                line.text = fmt::format("{}\n({})", line.text, localized);
              }
            }
          }
          lines.push_back(std::move(line));
        }
      } else {
        lines = game_.SubtitleLines(VoiceTranscriptId(index), language);
      }
      for (PcSubtitleLine& line : lines) {
        if (line.text.empty()) continue;
        // The size before the push is this line's index among the lines kept, so skipped empty
        // lines do not shift the mark. The last line already started wins: starts 0, 2 and 5 at
        // time 3 mark index 1.
        if (now >= 0.0f && line.start <= now) row.currentLine = static_cast<std::int32_t>(row.lines.size());
        row.lines.push_back(std::move(line.text));
      }
      // Before the first line's start time the first line is marked, so a playing voice has a
      // current line whenever it has lines.
      if (now >= 0.0f && row.currentLine < 0 && !row.lines.empty()) row.currentLine = 0;
    }
  } else if (entry.kind == kMusic) {
    row.isMusic = true;
    const PcMuseumMusic music = game_.MuseumMusicState();
    row.looping = music.loop;
    // Position and play state belong to the one track the player holds; any other row shows just
    // its length.
    if (music.entry == index) {
      row.position = static_cast<float>(music.position);
      row.length = static_cast<float>(music.duration);
      row.playing = music.hasPlayingId && !music.paused;
    } else {
      row.length = static_cast<float>(game_.MusicTrackLength(index));
    }
  }
  return row;
}

}  // namespace hv
