// The speedrun timer: times a run of the hallway loop from the moment the
// player gets control to the ending, in real time and in game time at once.
//
//   real time  the monotonic clock from the run start, everything included
//              except the date mini-game, which PauseRealTime and
//              ResumeRealTime cut out;
//   game time  the sum of the game ticks handed to AddGameTime while the run
//              runs, less the ticks marked excluded (loading steps).
//
// The mode (off, real time, game time) chooses which measure is shown, which
// decides a new personal best and which best is compared against; both are
// always kept. A split is taken each time the player goes on to the next
// floor; Finish closes the run at the ending.
//
// Only full runs (started in the start room on its first pass with no puzzle
// solved; the game session decides) count for records. The records live in
// the records folder, the folder of hv.ini:
//   speedrun.ini          counters, the best run in each measure with its
//                         splits, the best segment of every split key;
//                         rewritten whole (durably) at the start and the end
//                         of every full run; read at the first run start
//                         after the folder was set, and again at a run's
//                         start or a full run's finish when the file is not
//                         as this timer last read or wrote it (another copy
//                         of the game wrote it), so that no copy writes its
//                         stale records over another's;
//   speedrun_history.txt  one line appended per finished run, full or not.
// An empty folder means no file is read or written.
//
// LiveSplit is reached only through the client's Send and Pump; the client
// is not owned and may be null. The clock is injected (nanoseconds of a
// monotonic clock) so that tests can drive it.
//
// Operations called in the wrong state do nothing. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_stamp.h"

namespace hv {
class LiveSplitClient;
}

namespace hv::game {

enum class SpeedrunMode : std::int32_t { Off = 0, RealTime = 1, GameTime = 2 };
enum class SpeedrunRunState : std::int32_t { Idle = 0, Running = 1, Finished = 2 };

// One split of a run: the floor it closes, that floor's pass, and the times.
struct SpeedrunSplit {
  std::string name;             // "f010", "f050", "ending", ...
  std::int32_t occurrence = 1;  // at least 1
  double segmentReal = 0.0;     // the segment's length in each measure, seconds
  double segmentGame = 0.0;
  double splitReal = 0.0;       // the run's time at this split, seconds
  double splitGame = 0.0;

  // The name on the first pass, "name#occurrence" on later ones ("f010#2").
  std::string Key() const;
};

// A personal best: total 0 or less means none yet.
struct SpeedrunBest {
  double total = 0.0;
  std::vector<SpeedrunSplit> splits;
};

// The best segment ever seen for a split key, in one measure.
struct SpeedrunGold {
  std::string key;
  double seconds = 0.0;
};

class SpeedrunTimer {
 public:
  using Clock = std::function<std::int64_t()>;

  // The standard monotonic clock.
  SpeedrunTimer();
  explicit SpeedrunTimer(Clock clock);
  void SetClock(Clock clock) { clock_ = std::move(clock); }

  // Below 1 is off, 2 and above game time. Turning the timer off abandons a
  // running run and forgets a finished one. Logs the mode when it changes.
  void SetMode(int mode);
  // Sets the folder of the records files; they are read again at the next
  // run start.
  void SetRecordsFolder(std::filesystem::path folder);
  void SetLiveSplit(LiveSplitClient* client) { liveSplit = client; }

  // Starts a run on `place`; nothing while off or running.
  void StartRun(std::string_view place, bool fromStart);
  // A split closing floor `name` on its `pass`; only while running.
  void Split(std::string_view name, int pass);
  // Ends the run at floor `name`; at "ending" with splits taken, the time
  // since the last floor change is folded into the last split.
  void Finish(std::string_view name, int pass);
  // Ends a running run without a result; no file is written.
  void Abandon(std::string_view reason);
  // One game tick of `dt` seconds; true when it was left out (excluded, or
  // no run running).
  bool AddGameTime(float dt, bool excluded);
  // The real-time freeze around the date mini-game, whatever the run state.
  void PauseRealTime();
  void ResumeRealTime();
  // Once per frame after the game ticks: the game time to LiveSplit at most
  // every 0.5 s while running, then the client's own pump.
  void PumpLiveSplit();

  // The run's real time, seconds: frozen while paused and after the run.
  double CurrentRealTime() const;
  // Real seconds since the last split (or the run start).
  double SinceLastSplit() const;
  // The personal best in the mode's measure, 0 when there is none.
  double Best() const;
  // In the mode's measure: the best before the last finish (0 when there was
  // none, or the records could not be read), and whether that finish beat it.
  // Both measures are kept, so that a change between real and game time
  // after the finish never compares a time with the other measure's best.
  double PreviousBest() const { return GameTimeMeasure() ? previousBestGame : previousBestReal; }
  bool NewBest() const { return GameTimeMeasure() ? newBestGame : newBestReal; }
  // The signed difference to the personal best in the mode's measure: after
  // the finish the whole run's, while running the last split's against the
  // best's split at the same place (only when their keys match).
  std::optional<double> DeltaToBest() const;

  // Records file and run log (speedrun_records.cpp).
  void LoadRecords();
  // Whether the records file (its being there, its identity, size or
  // modification time) differs from this timer's last read or write of it.
  bool RecordsChangedOnDisk() const;
  // Replaces the records with those of a records file's text.
  void ReadRecordsText(std::string_view text);
  void SaveRecords();
  void AppendHistory();
  // "key segReal / segGame" per split, joined by " | ".
  std::string SplitsSummary() const;
  // The whole records text as SaveRecords writes it.
  std::string RecordsText() const;
  static void WriteBestSection(std::string& out, std::string_view name, const SpeedrunBest& best);
  // LiveSplit's splits file of the personal best in the mode's measure
  // (speedrun_lss.cpp): speedrun_pb.lss in the records folder, written after
  // every finished full run. Nothing is written, and an older file stays,
  // when there is no folder or the best has no split; a failed write keeps
  // the older file and logs a warning.
  void WriteLiveSplitFile() const;
  // The file's whole text; empty when the best has no split.
  std::string LiveSplitFileText() const;

  // Whether the mode's measure (shown, compared, deciding a new best) is the
  // game time; else it is the real time.
  bool GameTimeMeasure() const { return mode == SpeedrunMode::GameTime; }

  SpeedrunMode mode = SpeedrunMode::Off;
  SpeedrunRunState runState = SpeedrunRunState::Idle;
  bool fromStart = false;       // the current or last run is a full run
  std::int64_t runStart = 0;    // ns of the clock
  std::int64_t splitBase = 0;   // ns: the last split, or the run start
  std::int64_t pauseStart = 0;  // ns
  bool paused = false;
  double finalRealTime = 0.0;
  double gameTime = 0.0;
  double lastSplitReal = 0.0;
  double lastSplitGame = 0.0;
  std::string startPlace;  // emptied at the finish
  std::vector<SpeedrunSplit> splits;
  std::filesystem::path recordsFolder;
  bool recordsLoaded = false;
  // False while the records file stands but could not be read: this run then
  // writes none over it.
  bool recordsWritable = true;
  // The records file as this timer last read or wrote it. Each write puts a
  // new file in place, so the file's identity tells two writes apart even
  // within one tick of the file system's clock.
  FileStamp recordsStamp;
  SpeedrunBest bestReal;
  SpeedrunBest bestGame;
  std::vector<SpeedrunGold> goldReal;  // first-seen order
  std::vector<SpeedrunGold> goldGame;
  std::int32_t attempts = 0;  // full runs started
  std::int32_t finished = 0;  // full runs finished
  // Each measure's best before the last finish and whether it was beaten.
  double previousBestReal = 0.0;
  double previousBestGame = 0.0;
  bool newBestReal = false;
  bool newBestGame = false;
  LiveSplitClient* liveSplit = nullptr;  // not owned
  std::int64_t lastGameTimeSend = 0;     // ns

 private:
  std::int64_t Now() const { return clock_(); }
  void TakeSplit(std::string_view name, int pass);
  void SendGameTime();
  FileStamp StampRecords() const;

  Clock clock_;
};

// The key of `name` on its `occurrence` (below 2 counts as 1).
std::string SpeedrunKey(std::string_view name, int occurrence);

// The label of a place for the screen and LiveSplit: "Start room",
// "Loop 7", "Loop 1 (2)", or the name itself for a floor outside the run's
// table. Texts in `language`, English where it has none.
std::string SpeedrunPlaceLabel(std::string_view name, int pass, int language);
std::string SpeedrunSplitLabel(const SpeedrunSplit& split, int language);

// "m:ss.hh" below an hour, "h:mm:ss.hh" from an hour on; hundredths
// truncated; negative, infinite and not-a-number times are 0.
std::string FormatRunTime(double seconds);
// A time as the records keep it, in memory and in speedrun.ini: whole
// milliseconds, cut off like the shown hundredths, so a best never shows more
// than the run did, reads back as it was, and a run that shows the same is
// no new best whether or not the game was restarted. The nudge keeps a time
// held exactly in milliseconds from losing one.
double RecordSeconds(double seconds);
// "h:mm:ss.mmm", LiveSplit's game-time form; negative times are 0.
std::string FormatLiveSplitTime(double seconds);
// "hh:mm:ss.fffffff", the splits file's time: whole 100 ns units, rounded
// to the nearest (ties to even); negative and not-a-number times are 0.
std::string FormatLssTime(double seconds);
// The text with "&", "<", ">" and the double quote as XML entities; every
// other byte, the apostrophe too, as it is.
std::string XmlEscape(std::string_view text);

}  // namespace hv::game
