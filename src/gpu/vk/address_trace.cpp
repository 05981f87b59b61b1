/*
 * Keeps a history of GPU address ranges and turns it into text for a faulting address. A bind
 * event enters a range in the live map; an unbind moves it to a bounded queue of past ranges.
 * Labels are held apart by object handle, so they can arrive before or after the bind, and are
 * dropped with the object's last live range. DescribeAddress searches the live map first, then the
 * queue from its newest end. One mutex guards all of this state.
 */
#include "gpu/vk/address_trace.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "core/env_number.h"
#include "core/log.h"

namespace hv::vk {
namespace {

// Decimal value of HV_VK_ADDRESS_TRACE; unset, not a number or negative: 0.
std::int64_t ReadPrintLimit() {
  return std::max<long long>(0, DecimalPrefixValue(std::getenv("HV_VK_ADDRESS_TRACE")));
}

// Whether [address, address + size) meets [low, low + length), without
// overflow at the top of the address space.
bool Overlaps(const AddressRange& r, std::uint64_t low, std::uint64_t length) {
  // Without this test an empty range or window lying inside the other would count as a meeting.
  if (r.size == 0 || length == 0) return false;
  if (r.address >= low) return r.address - low < length;
  // Comparing distances avoids computing an end address: for a range 0x1000 + 0x100 and low
  // 0x10F0, the distance 0xF0 is below 0x100, so they meet.
  return low - r.address < r.size;
}

}  // namespace

const char* ObjectTypeName(std::uint32_t objectType) {
  switch (objectType) {
    case 6: return "command buffer";
    case 7: return "fence";
    case 8: return "device memory";
    case 9: return "buffer";
    case 10: return "image";
    case 11: return "event";
    case 12: return "query pool";
    case 13: return "buffer view";
    case 14: return "image view";
    case 15: return "shader module";
    case 16: return "pipeline cache";
    case 17: return "pipeline layout";
    case 19: return "pipeline";
    case 22: return "descriptor pool";
    case 23: return "descriptor set";
    case 25: return "command pool";
    case 1000029000: return "CUDA module (NVX)";
    case 1000029001: return "CUDA function (NVX)";
    case 1000150000: return "acceleration structure";
    default: return "object";
  }
}

AddressTrace& AddressTrace::Instance() {
  // Never deleted, so an event delivered while the process is shutting down still finds a valid
  // mutex.
  static AddressTrace* trace = new AddressTrace;
  return *trace;
}

void AddressTrace::SetEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

bool AddressTrace::Enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

// The caller must already hold mutex_, which is not recursive. Address 0 gives the smallest
// possible key of the handle, so lower_bound lands on its first range if it has one.
bool AddressTrace::HasLiveRange(std::uint64_t objectHandle) const {
  auto it = live_.lower_bound(Key{objectHandle, 0});
  return it != live_.end() && it->first.first == objectHandle;
}

void AddressTrace::OnAddressBinding(const AddressBindingEvent& event) {
  // Read before locking, so time spent waiting for the mutex does not shift the recorded time.
  const double now = LogSeconds();
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  // Negative means not read yet; ReadPrintLimit never returns a negative value, so the environment
  // is consulted once.
  if (printLimit_ < 0) printLimit_ = ReadPrintLimit();
  // The counters rise only after this test: with a limit of 2, the events seen at totals 0 and 1
  // are printed.
  if (binds_ + unbinds_ < static_cast<std::uint64_t>(printLimit_)) {
    LogInfo("vulkan address: {} {} {:#x}{} {:#x} + {:#x}", event.bind ? "bind" : "unbind",
            ObjectTypeName(event.objectType), event.objectHandle, event.internal ? " internal" : "", event.address,
            event.size);
  }
  const Key key{event.objectHandle, event.address};
  if (event.bind) {
    ++binds_;
    // A repeated bind of the same object and address overwrites its entry, so binds_ can grow
    // while the live count does not.
    AddressRange& r = live_[key];
    r.address = event.address;
    r.size = event.size;
    r.objectHandle = event.objectHandle;
    r.objectType = event.objectType;
    r.internal = event.internal;
    r.bind = true;
    r.bindTime = now;
    r.unbindTime = -1.0;
    auto label = labels_.find(event.objectHandle);
    r.label = label == labels_.end() ? std::string() : label->second;
    return;
  }
  ++unbinds_;
  AddressRange r;
  if (auto it = live_.find(key); it != live_.end()) {
    // Moving the live record keeps its bind time and label for later reports.
    r = std::move(it->second);
    live_.erase(it);
  } else {
    // The bind was not recorded, for instance because recording was off then, so the range is
    // built from the unbind event alone.
    r.address = event.address;
    r.size = event.size;
    r.objectHandle = event.objectHandle;
    r.objectType = event.objectType;
    r.internal = event.internal;
    r.bindTime = -1.0;
  }
  if (auto label = labels_.find(event.objectHandle); label != labels_.end()) {
    if (r.label.empty()) r.label = label->second;
    // The range must already be out of live_ here, or it would count as live and keep the label.
    // Dropping the label with the last range stops a later object with a reused handle from
    // inheriting it.
    if (!HasLiveRange(event.objectHandle)) labels_.erase(label);
  }
  r.bind = false;
  r.unbindTime = now;
  unbound_.push_back(std::move(r));
  // New entries go to the back, so the oldest one is dropped.
  if (unbound_.size() > kMaxUnbound) unbound_.pop_front();
}

void AddressTrace::LabelObject(std::uint64_t objectHandle, std::string label) {
  std::lock_guard lock(mutex_);
  if (objectHandle == 0 || !enabled_) return;
  for (auto it = live_.lower_bound(Key{objectHandle, 0}); it != live_.end() && it->first.first == objectHandle; ++it) {
    it->second.label = label;
  }
  // The move comes last because the loop above still copies from label.
  labels_[objectHandle] = std::move(label);
}

AddressTraceCounters AddressTrace::Counters() const {
  std::lock_guard lock(mutex_);
  return AddressTraceCounters{live_.size(), unbound_.size(), binds_, unbinds_};
}

std::string AddressTrace::DescribeRange(const AddressRange& r) {
  std::string text = fmt::format("{} {:#x}{}: {:#x} + {:#x}", ObjectTypeName(r.objectType), r.objectHandle,
                                 r.internal ? " (driver internal)" : "", r.address, r.size);
  if (!r.label.empty()) {
    text += ", ";
    text += r.label;
  } else if (r.objectType == 9 || r.objectType == 10) {
    text += ", not made by the port's allocator (NGX, Streamline, a layer or the swapchain)";
  }
  text += fmt::format(", bound at {:.3f} s", r.bindTime);
  if (r.unbindTime >= 0.0) text += fmt::format(", unbound at {:.3f} s", r.unbindTime);
  return text;
}

std::vector<std::string> AddressTrace::DescribeAddress(std::uint64_t address, std::uint64_t precision) const {
  // The largest multiple of the precision not above the address.
  const std::uint64_t low = precision >= 2 ? address - address % precision : address;
  // For address 0x12345 and precision 0x1000 the window starts at 0x12000 and is 0x1000 bytes
  // long.
  const std::uint64_t length = precision >= 2 ? precision : 1;

  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  if (!enabled_) return lines;

  // These pointers lead into live_ and are valid only while the lock is held.
  std::vector<const AddressRange*> over;
  for (const auto& [key, range] : live_) {
    if (Overlaps(range, low, length)) over.push_back(&range);
  }
  // Smallest first, so the most specific ranges survive the limit on lines; equal sizes stay in
  // map order.
  std::stable_sort(over.begin(), over.end(),
                   [](const AddressRange* a, const AddressRange* b) { return a->size < b->size; });
  for (std::size_t i = 0; i < over.size() && i < kMaxLiveLines; ++i) lines.push_back("in " + DescribeRange(*over[i]));
  if (over.size() > kMaxLiveLines) {
    lines.push_back(fmt::format("and {} more live ranges over it", over.size() - kMaxLiveLines));
  }
  // Must be taken before the past ranges add their lines, since the closing message depends on
  // live matches alone.
  const bool anyLive = !lines.empty();

  std::size_t was = 0;
  // Walks from the most recent unbind backwards; the limit counts matches, not entries looked at.
  for (auto it = unbound_.rbegin(); it != unbound_.rend() && was < kMaxUnboundLines; ++it) {
    if (!Overlaps(*it, low, length)) continue;
    lines.push_back("was " + DescribeRange(*it));
    ++was;
  }
  if (lines.empty()) {
    lines.push_back(fmt::format("no range over {:#x} was reported in this run ({} live, {} unbound kept)", low,
                                live_.size(), unbound_.size()));
  } else if (!anyLive) {
    lines.push_back("no live object holds it: the access went to memory freed before the fault");
  }
  return lines;
}

}  // namespace hv::vk
