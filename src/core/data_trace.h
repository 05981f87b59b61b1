// The data trace (HV_DATA_TRACE): which of the game's files and which entity
// properties a run uses, one line per distinct item, appended to a text file
// that successive runs extend:
//   file<TAB><name>
//   prop<TAB><entity file><TAB><class><TAB><property>
// HV_DATA_TRACE names the file, or an existing folder that then receives
// data_trace_<pid>.txt. The switch is decided once, at first use; when the
// trace is off each call costs one cached test. Any thread may write.
#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace hv {

// Whether the process-wide trace is on (opens it at the first call).
bool DataTraceEnabled();
// Reads HV_DATA_TRACE and opens the process-wide trace; true when it is on.
bool OpenDataTrace();
// Records that the game file `name` was read.
void DataTraceFile(std::string_view name);
// The index that stands for `name` in DataTraceProp; 0 while the trace is off.
unsigned DataTraceIntern(std::string_view name);
// Records a property lookup: the entity file interned as `fileIndex` (an
// unknown index gives an empty name), the class and the property.
void DataTraceProp(unsigned fileIndex, std::string_view className, std::string_view propertyName);
// Writes the line (and a line feed) when the trace is open and the line is
// new in this run; flushes at once.
void WriteDataTraceLine(std::string line);

// One trace file with its written lines and interned names. The functions
// above use one process-wide instance.
class DataTrace {
 public:
  DataTrace() = default;
  ~DataTrace();
  DataTrace(const DataTrace&) = delete;
  DataTrace& operator=(const DataTrace&) = delete;

  // The file a value of HV_DATA_TRACE names for process `pid`.
  static std::filesystem::path FileFor(const std::filesystem::path& setting, unsigned pid);
  // Opens (appending) the file that `setting` names; an empty setting or a
  // failed open leaves the trace off. Returns whether it is on.
  bool Open(std::string_view setting, unsigned pid);
  bool IsOpen() const;

  void File(std::string_view name);
  unsigned Intern(std::string_view name);
  void Prop(unsigned fileIndex, std::string_view className, std::string_view propertyName);
  void WriteLine(std::string line);

 private:
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::unordered_set<std::string> written_;
  std::vector<std::string> names_;
};

}  // namespace hv
