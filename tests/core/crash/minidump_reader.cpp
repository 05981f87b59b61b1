/*
 * Turns the bytes of a dump file into a Minidump by walking its stream directory and decoding the
 * stream types the tests look at. Integer reads go through a Cursor, which checks the range first,
 * yields 0 when it lies outside the file and keeps the first fault in the caller's error text.
 * Decoding may therefore run on after a bad field, because ReadMinidump refuses the whole file at
 * the end if an error was recorded. The places that touch the bytes directly rely on an earlier
 * Has for the same range.
 */
#include "minidump_reader.h"

#include <cstring>

namespace hv::test {
namespace {

// Holds references only, so the byte vector and the error string must outlive it.
class Cursor {
 public:
  Cursor(const std::vector<unsigned char>& bytes, std::string& error) : bytes_(bytes), error_(error) {}

  // Callers pass 64-bit sums of 32-bit file values, so at + size cannot wrap. The first message is
  // kept, since later faults often follow from it.
  bool Has(std::uint64_t at, std::uint64_t size, const char* what) {
    if (at + size <= bytes_.size()) return true;
    if (error_.empty()) error_ = std::string(what) + " lies past the end of the file";
    return false;
  }
  std::uint16_t U16(std::uint64_t at) { return static_cast<std::uint16_t>(U(at, 2)); }
  std::uint32_t U32(std::uint64_t at) { return static_cast<std::uint32_t>(U(at, 4)); }
  std::uint64_t U64(std::uint64_t at) { return U(at, 8); }

  // A MINIDUMP_STRING: a 32-bit byte count and UTF-16LE units.
  std::string String(std::uint32_t rva) {
    if (!Has(rva, 4, "a string")) return {};
    const std::uint32_t size = U32(rva);
    if (!Has(std::uint64_t{rva} + 4, size, "a string's text")) return {};
    std::string text;
    // An odd trailing byte is dropped: a size of 5 reads the units at 0 and 2 and stops at 4.
    for (std::uint32_t i = 0; i + 1 < size; i += 2) {
      const std::uint16_t unit = U16(std::uint64_t{rva} + 4 + i);
      text += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return text;
  }

 private:
  std::uint64_t U(std::uint64_t at, int size) {
    if (!Has(at, static_cast<std::uint64_t>(size), "a field")) return 0;
    std::uint64_t value = 0;
    // Little-endian, so the highest byte goes in first: 34 12 gives 0x12, then 0x1234.
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes_[at + static_cast<std::uint64_t>(i)];
    return value;
  }

  const std::vector<unsigned char>& bytes_;
  std::string& error_;
};

constexpr std::uint32_t kThreadList = 3, kModuleList = 4, kMemoryList = 5, kException = 6, kSystemInfo = 7,
                        kMiscInfo = 15, kLinuxMaps = 0x47670009;

}  // namespace

std::optional<Minidump> ReadMinidump(const std::vector<unsigned char>& bytes, std::string& error) {
  // A message left over from an earlier call would make the last check refuse a good file.
  error.clear();
  Cursor c(bytes, error);
  Minidump dump;
  // This has to come before memcmp, which reads the bytes without the cursor.
  if (!c.Has(0, 32, "the header")) return std::nullopt;
  if (std::memcmp(bytes.data(), "MDMP", 4) != 0) {
    error = "no MDMP signature";
    return std::nullopt;
  }
  dump.version = c.U32(4);
  const std::uint32_t count = c.U32(8);
  const std::uint32_t directory = c.U32(12);
  if (count > 1000 || !c.Has(directory, std::uint64_t{count} * 12, "the stream directory")) return std::nullopt;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = directory + std::uint64_t{i} * 12;
    const std::uint32_t type = c.U32(entry);
    const std::uint32_t size = c.U32(entry + 4);
    const std::uint32_t rva = c.U32(entry + 8);
    dump.streamTypes.push_back(type);
    // Covers the whole stream whatever its type; the raw copy of the maps text below depends on
    // it.
    if (!c.Has(rva, size, "a stream")) return std::nullopt;
    if (type == kSystemInfo && size >= 56) {
      dump.architecture = c.U16(rva);
      dump.platform = c.U32(rva + 20);
    } else if (type == kMiscInfo && size >= 12) {
      // Without bit 0 the process id field is not valid, and processId stays empty.
      if (c.U32(rva + 4) & 1) dump.processId = c.U32(rva + 8);
    } else if (type == kException && size >= 168) {
      DumpException e;
      e.threadId = c.U32(rva);
      e.code = c.U32(rva + 8);
      e.address = c.U64(rva + 24);
      e.contextSize = c.U32(rva + 160);
      dump.exception = e;
    } else if (type == kThreadList && size >= 4) {
      const std::uint32_t n = c.U32(rva);
      // Computed in 64 bits: a count of 0x10000000 times 48 would wrap to 0 in 32 bits and pass.
      if (std::uint64_t{n} * 48 + 4 > size) {
        error = "the thread list is longer than its stream";
        return std::nullopt;
      }
      for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint64_t t = rva + 4 + std::uint64_t{k} * 48;
        DumpThread thread;
        thread.id = c.U32(t);
        thread.stackStart = c.U64(t + 24);
        thread.stackSize = c.U32(t + 32);
        if (!c.Has(c.U32(t + 36), thread.stackSize, "a thread's stack")) return std::nullopt;
        thread.contextSize = c.U32(t + 40);
        const std::uint32_t context = c.U32(t + 44);
        if (!c.Has(context, thread.contextSize, "a thread's context")) return std::nullopt;
        // A smaller context is no full AMD64 record, so rsp and rip stay 0.
        if (thread.contextSize >= 1232) {
          thread.rsp = c.U64(context + 152);
          thread.rip = c.U64(context + 248);
        }
        dump.threads.push_back(thread);
      }
    } else if (type == kModuleList && size >= 4) {
      const std::uint32_t n = c.U32(rva);
      if (std::uint64_t{n} * 108 + 4 > size) {
        error = "the module list is longer than its stream";
        return std::nullopt;
      }
      for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint64_t m = rva + 4 + std::uint64_t{k} * 108;
        DumpModule module;
        module.base = c.U64(m);
        module.size = c.U32(m + 8);
        module.name = c.String(c.U32(m + 20));
        const std::uint32_t cvSize = c.U32(m + 76);
        const std::uint32_t cv = c.U32(m + 80);
        // The order matters: Has must cover the record before the loop indexes bytes directly. A
        // record of another kind leaves buildId empty, while one outside the file fails the whole
        // read.
        if (cvSize >= 4 && c.Has(cv, cvSize, "a CodeView record") && c.U32(cv) == 0x4270454c) {
          static const char kHex[] = "0123456789abcdef";
          // Starts after the 4-byte signature; a byte 0xAB adds "ab".
          for (std::uint32_t b = 4; b < cvSize; ++b) {
            module.buildId += kHex[bytes[cv + b] >> 4];
            module.buildId += kHex[bytes[cv + b] & 15];
          }
        }
        dump.modules.push_back(module);
      }
    } else if (type == kMemoryList && size >= 4) {
      dump.memoryRanges = c.U32(rva);
      for (std::uint32_t k = 0; k < dump.memoryRanges; ++k) {
        const std::uint64_t d = rva + 4 + std::uint64_t{k} * 16;
        if (!c.Has(c.U32(d + 12), c.U32(d + 8), "a memory range")) return std::nullopt;
      }
    } else if (type == kLinuxMaps) {
      dump.maps.assign(reinterpret_cast<const char*>(bytes.data()) + rva, size);
    }
  }
  // Catches faults in fields and strings that did not return at once.
  if (!error.empty()) return std::nullopt;
  return dump;
}

}  // namespace hv::test
