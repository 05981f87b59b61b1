/*
 * Opens a QAR archive from its end: the footer locates the index, and each index record is checked
 * to lie before the footer and entered in a map from path code to record position. Read finds the
 * record through that map and loads its bytes from the source in one piece. Entries and map are
 * filled in Open and do not change afterwards.
 */
#include "vfs/qar_archive.h"

#include <new>

#include <fmt/format.h>

#include "core/data_trace.h"
#include "core/log.h"
#include "core/memory_watch.h"
#include "formats/pathcode/span_read.h"

namespace hv {

std::unique_ptr<QarArchive> QarArchive::Open(const std::filesystem::path& path, std::string* error) {
  return OpenArchiveFile<QarArchive>(path, error);
}

std::unique_ptr<QarArchive> QarArchive::Open(std::unique_ptr<ArchiveSource> source, std::string* error) {
  auto fail = [&](std::string text) -> std::unique_ptr<QarArchive> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  const std::uint64_t fileSize = source->Size();
  // Without this the subtraction below would wrap for a short file.
  if (fileSize < kFooterSize) {
    return fail(fmt::format("is shorter than its {}-byte QAR footer ({} bytes)", kFooterSize, fileSize));
  }
  const std::uint64_t footerAt = fileSize - kFooterSize;
  std::uint8_t footer[kFooterSize];
  if (!source->ReadAt(footerAt, footer, kFooterSize)) return fail("cannot be read (footer)");
  // Tested before the other footer fields, so a file of another kind is reported as lacking the
  // mark and not as having an odd version.
  if (footer[22] != 'a' || footer[23] != 'q') {
    return fail(fmt::format("has no QAR footer mark (\"aq\" expected at byte {}, found {:02x} {:02x})", footerAt + 22,
                            footer[22], footer[23]));
  }
  const std::uint64_t indexOffset = ReadU64LE(footer);
  const std::uint64_t count = ReadU32LE(footer + 8);
  const std::uint64_t recordSize = ReadU32LE(footer + 12);
  const std::uint32_t version = ReadU32LE(footer + 16);
  if (version != kVersion) {
    return fail(fmt::format("has QAR version {} (byte {}); only {} is read", version, footerAt + 16, kVersion));
  }
  // The loop below reads 24 bytes per record, so a smaller stride would overrun the last one.
  if (recordSize < kRecordSize) {
    return fail(
        fmt::format("has index records of {} bytes (byte {}), fewer than {}", recordSize, footerAt + 12, kRecordSize));
  }
  const std::uint64_t indexSize = count * recordSize;  // both below 2^32: no wrap
  // Also bounds the index buffer allocated next by the size of the file.
  if (!SpanHas(footerAt, indexOffset, indexSize)) {
    return fail(fmt::format("has an index of {} records at byte {} that runs past its footer at byte {}", count,
                            indexOffset, footerAt));
  }
  std::vector<std::uint8_t> index(indexSize);
  if (!source->ReadAt(indexOffset, index.data(), indexSize)) return fail("cannot be read (index)");

  std::unique_ptr<QarArchive> archive(new QarArchive());
  archive->entries_.resize(count);
  archive->index_.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // Steps by the file's own record size: with 32-byte records, record 2 starts at 64 and the
    // last 8 bytes of each are ignored.
    const std::uint8_t* p = index.data() + i * recordSize;
    Entry& e = archive->entries_[i];
    e.code = ReadU64LE(p);
    e.offset = ReadU64LE(p + 8);
    e.size = ReadU64LE(p + 16);
    if (!SpanHas(footerAt, e.offset, e.size)) {
      return fail(fmt::format("has entry {} (record at byte {}) with {} bytes at byte {}, past its footer at byte {}",
                              i, indexOffset + i * recordSize, e.size, e.offset, footerAt));
    }
    // emplace keeps the first record of a repeated code. The cast loses nothing, as count came
    // from a 32-bit field.
    archive->index_.emplace(e.code, static_cast<std::uint32_t>(i));
  }
  archive->source_ = std::move(source);
  return archive;
}

// The pointer leads into entries_, so it is valid only as long as the archive lives.
const QarArchive::Entry* QarArchive::Find(std::uint64_t code) const {
  const auto it = index_.find(code);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

// An unknown code returns no value without a log line; failures after that are reported.
std::optional<std::vector<std::uint8_t>> QarArchive::Read(std::uint64_t code) const {
  const Entry* e = Find(code);
  if (!e) return std::nullopt;
  // Asking first avoids formatting the code when tracing is off.
  if (DataTraceEnabled()) DataTraceFile(fmt::format("{:016x}", code));
  std::vector<std::uint8_t> bytes;
  try {
    // Open checked the size against the file, but a large entry can still exceed the memory at
    // hand.
    bytes.resize(e->size);
  } catch (const std::bad_alloc&) {
    char report[256];  // no heap use right after a failed allocation
    *fmt::format_to_n(report, sizeof report - 1, "qar: no memory for entry {:016x} of {}", code, source_->Name()).out =
        '\0';
    LogMemoryReport(report, e->size);
    return std::nullopt;
  }
  if (!source_->ReadEntryAt(e->offset, bytes.data(), e->size)) {
    LogError("qar: {}: entry {:016x} ({} bytes at byte {}) cannot be read", source_->Name(), code, e->size, e->offset);
    return std::nullopt;
  }
  return bytes;
}

}  // namespace hv
