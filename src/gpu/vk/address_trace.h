// The record of GPU virtual address bindings for device-loss reports.
//
// When the device has the address binding report, the driver tells the
// program through the debug messenger each time a range of GPU addresses is
// bound to an object or unbound from it. The trace keeps the live ranges, the
// last 32768 unbound ones and the labels the allocator gave objects, so that
// a device-lost report can say which object's memory lay at a faulting
// address, or which object had been freed there shortly before. With
// HV_VK_ADDRESS_TRACE=N the first N events of the run are printed.
//
// Threads: the driver delivers events on any thread that binds or frees
// memory; every operation takes the trace's one mutex. A printed event is
// logged while that mutex is held, so the order is always the trace's mutex,
// then the log's.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hv::vk {

struct AddressBindingEvent {
  std::uint64_t address = 0;
  std::uint64_t size = 0;
  std::uint64_t objectHandle = 0;  // first object the message names; 0 when none
  std::uint32_t objectType = 0;    // VkObjectType
  bool internal = false;           // the driver's own allocation
  bool bind = true;                // false: unbind
};

struct AddressRange {
  std::uint64_t address = 0;
  std::uint64_t size = 0;
  std::uint64_t objectHandle = 0;
  std::uint32_t objectType = 0;
  bool internal = false;
  bool bind = true;
  std::string label;
  double bindTime = -1.0;    // log seconds; -1 when the bind was never recorded
  double unbindTime = -1.0;  // -1 while live
};

struct AddressTraceCounters {
  std::uint64_t liveRanges = 0;
  std::uint64_t unboundKept = 0;
  std::uint64_t binds = 0;
  std::uint64_t unbinds = 0;
};

// Short name of a VkObjectType ("buffer", "image", ...); "object" otherwise.
const char* ObjectTypeName(std::uint32_t objectType);

class AddressTrace {
 public:
  static constexpr std::size_t kMaxUnbound = 32768;
  static constexpr std::size_t kMaxLiveLines = 6;
  static constexpr std::size_t kMaxUnboundLines = 4;

  // The process-wide trace, created off on first use, never destroyed.
  static AddressTrace& Instance();

  // A trace of its own (tests); created off.
  AddressTrace() = default;
  AddressTrace(const AddressTrace&) = delete;
  AddressTrace& operator=(const AddressTrace&) = delete;

  // Switches recording on or off; nothing recorded is cleared.
  void SetEnabled(bool enabled);
  bool Enabled() const;
  // Records one event; nothing while off.
  void OnAddressBinding(const AddressBindingEvent& event);
  // Names an object's live ranges and the ranges bound to it later; nothing
  // for handle 0 or while off.
  void LabelObject(std::uint64_t objectHandle, std::string label);
  AddressTraceCounters Counters() const;
  // Lines about the ranges over the address (the window of `precision` bytes
  // that holds it when precision is 2 or more, else the byte itself); empty
  // while off.
  std::vector<std::string> DescribeAddress(std::uint64_t address, std::uint64_t precision) const;
  // One range as a line.
  static std::string DescribeRange(const AddressRange& range);

 private:
  using Key = std::pair<std::uint64_t, std::uint64_t>;  // (objectHandle, address)

  bool HasLiveRange(std::uint64_t objectHandle) const;

  mutable std::mutex mutex_;
  bool enabled_ = false;
  std::map<Key, AddressRange> live_;
  std::deque<AddressRange> unbound_;
  std::unordered_map<std::uint64_t, std::string> labels_;
  std::uint64_t binds_ = 0;
  std::uint64_t unbinds_ = 0;
  std::int64_t printLimit_ = -1;  // read from HV_VK_ADDRESS_TRACE at the first recorded event
};

}  // namespace hv::vk
