/*
 * Appends each distinct trace line once to a text file. The free functions test a switch cached at
 * first use and then forward to one process-wide DataTrace. File and Prop build a tab-separated
 * line and hand it to WriteLine, which drops repeats. One mutex guards the file handle, the
 * written lines and the interned names.
 */
#include "core/data_trace.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace hv {
namespace {

DataTrace& ProcessTrace() {
  // Never destroyed: readers on other threads may still trace while static
  // objects are torn down; the C runtime closes the file at exit.
  static DataTrace* const trace = new DataTrace();
  return *trace;
}

}  // namespace

DataTrace::~DataTrace() {
  if (file_) std::fclose(file_);
}

std::filesystem::path DataTrace::FileFor(const std::filesystem::path& setting, unsigned pid) {
  std::error_code ec;
  // With the error code overload a path that doesn't exist yet gives false instead of throwing, so
  // it is taken as the file to create.
  if (std::filesystem::is_directory(setting, ec)) return setting / fmt::format("data_trace_{}.txt", pid);
  return setting;
}

bool DataTrace::Open(std::string_view setting, unsigned pid) {
  std::lock_guard lock(mutex_);
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (setting.empty()) return false;
  const std::filesystem::path path = FileFor(std::filesystem::path(setting), pid);
  // Mode "a" keeps the lines of earlier runs; "e" closes the descriptor on exec, so child programs
  // don't inherit it.
  file_ = std::fopen(path.c_str(), "abe");
  return file_ != nullptr;
}

bool DataTrace::IsOpen() const {
  std::lock_guard lock(mutex_);
  return file_ != nullptr;
}

void DataTrace::File(std::string_view name) { WriteLine(fmt::format("file\t{}", name)); }

// A linear search, so a repeated name gets its first index back. The first name also gets 0, so 0
// alone doesn't tell that the trace is off.
unsigned DataTrace::Intern(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (!file_) return 0;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) return static_cast<unsigned>(i);
  }
  names_.emplace_back(name);
  return static_cast<unsigned>(names_.size() - 1);
}

void DataTrace::Prop(unsigned fileIndex, std::string_view className, std::string_view propertyName) {
  std::string file;
  {
    // The lock ends with this block because WriteLine takes the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    if (!file_) return;
    if (fileIndex < names_.size()) file = names_[fileIndex];
  }
  WriteLine(fmt::format("prop\t{}\t{}\t{}", file, className, propertyName));
}

void DataTrace::WriteLine(std::string line) {
  std::lock_guard lock(mutex_);
  if (!file_) return;
  // The line is moved into the set, so the write below must go through the iterator.
  const auto [it, fresh] = written_.insert(std::move(line));
  if (!fresh) return;
  // Write errors are ignored: the trace is a diagnostic.
  std::fwrite(it->data(), 1, it->size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

bool OpenDataTrace() {
  const char* setting = std::getenv("HV_DATA_TRACE");
  return ProcessTrace().Open(setting ? setting : "", static_cast<unsigned>(::getpid()));
}

bool DataTraceEnabled() {
  static const bool enabled = OpenDataTrace();
  return enabled;
}

void DataTraceFile(std::string_view name) {
  if (DataTraceEnabled()) ProcessTrace().File(name);
}

unsigned DataTraceIntern(std::string_view name) { return DataTraceEnabled() ? ProcessTrace().Intern(name) : 0; }

void DataTraceProp(unsigned fileIndex, std::string_view className, std::string_view propertyName) {
  if (DataTraceEnabled()) ProcessTrace().Prop(fileIndex, className, propertyName);
}

void WriteDataTraceLine(std::string line) {
  if (DataTraceEnabled()) ProcessTrace().WriteLine(std::move(line));
}

}  // namespace hv
