/*
 * Turns the time stamps of drawn frames into rows of milliseconds and writes them out at process
 * exit. The first RecordFrameParts call decides for the whole process whether rows are kept. The
 * recorder, the exit writer and FramePartsRows share the one static object behind File().
 */
#include "app/loop/parts_recorder.h"

#include <cstdlib>

#include "settings/settings.h"

namespace hv {
namespace {

struct PartsFile {
  bool started = false;
  bool on = false;
  std::optional<std::uint64_t> lastRowNs;
  std::vector<PartsRow> rows;
};

PartsFile& File() {
  static PartsFile file;
  return file;
}

bool Wanted(const char* path) { return path != nullptr && *path != '\0'; }

// The variable is read again: a run that cleared it writes nothing.
void WritePartsFile() {
  PartsFile& file = File();
  const char* path = std::getenv("HV_PARTS_CSV");
  if (Wanted(path) && !file.rows.empty()) (void)WriteTextFile(path, PartsTableText(file.rows));
  file.rows.clear();
  file.rows.shrink_to_fit();
}

float Ms(std::uint64_t from, std::uint64_t to) {
  // The test keeps the unsigned difference from wrapping to a huge value when stamps are missing
  // or reversed; 2,500,000 ns give 2.5.
  return to > from ? static_cast<float>(static_cast<double>(to - from) / 1e6) : 0.0f;
}

}  // namespace

PartsRow MakePartsRow(const FramePartStamps& s, std::optional<std::uint64_t> lastRowNs) {
  PartsRow row;
  row.waitMs = Ms(s.beforeBegin, s.afterBegin);
  row.buildMs = Ms(s.afterBegin, s.afterBuild);
  row.vfxMs = Ms(s.afterBuild, s.afterVfx);
  row.renderMs = Ms(s.afterVfx, s.beforeEnd);
  row.submitMs = Ms(s.beforeEnd, s.stored);
  row.frame = static_cast<float>(s.frame);
  row.loopMs = lastRowNs ? Ms(*lastRowNs, s.beforeBegin) : 0.0f;
  return row;
}

void RecordFrameParts(const FramePartStamps& stamps) {
  PartsFile& file = File();
  if (!file.started) {
    file.started = true;
    file.on = Wanted(std::getenv("HV_PARTS_CSV"));
    // File() has already built its static above, so at exit this handler runs before that object
    // is destroyed.
    std::atexit(WritePartsFile);
  }
  if (!file.on) return;
  file.rows.push_back(MakePartsRow(stamps, file.lastRowNs));
  // Set after the row is made, which needs the previous frame's stamp.
  file.lastRowNs = stamps.stored;
}

const std::vector<PartsRow>& FramePartsRows() { return File().rows; }

}  // namespace hv
