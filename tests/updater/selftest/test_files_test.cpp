// The self-test's file helpers: whole-file writes and reads, the test
// payload read back by the installer's own payload reader and extractor,
// the sorted comparison of two-text records and the folder snapshot.
#include "updater/selftest/test_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "updater/setup/payload.h"
#include "updater/update/file_hash.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// Checks the helpers that the other self-test code builds on, from single files up to whole
// payloads and folder snapshots. Payloads are built with the real file hash through this wrapper,
// then read and extracted again, so names, sizes, digests and contents must agree at both ends.
// The comparison helpers are tested for what they must tell apart, such as letter case and
// separators, because a lax comparison would let other tests pass wrongly. Permissions and links
// are covered last, since they decide what a snapshot leaves out or refuses.
std::string Hash(const fs::path& file) { return HashWholeFile(file); }

// Gives a view of the string's own bytes, not a copy, so the string must outlive the use of the
// pointer and stay unchanged meanwhile.
const std::uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

TEST(WriteTestFile, MakesFoldersAndReplacesALongerFileWhole) {
  test::ScratchDir dir;
  const fs::path file = dir / "a/b/c/file.txt";
  WriteTestFile(file, "a longer first text\n");
  EXPECT_EQ(ReadTestFile(file), "a longer first text\n");
  // Three bytes over twenty: if the file were not truncated, seventeen old bytes would remain, and
  // both the text and the size would show it.
  WriteTestFile(file, "new");
  EXPECT_EQ(ReadTestFile(file), "new");
  EXPECT_EQ(fs::file_size(file), 3u);
}

TEST(WriteTestFile, AParentThatIsAFileThrowsCreateDirectories) {
  test::ScratchDir dir;
  WriteTestFile(dir / "plain", "x");
  try {
    WriteTestFile(dir / "plain/below/file", "y");
    FAIL() << "no error";
  } catch (const fs::filesystem_error& error) {
    // The standard library's words for the operation, with the folder.
    EXPECT_NE(std::string(error.what()).find("cannot create directories"), std::string::npos) << error.what();
    // The path in the error is the parent folder that was to be made, not the file. The words
    // checked above are those of libstdc++, so another standard library may fail this test.
    EXPECT_EQ(error.path1(), dir / "plain/below");
  }
}

// An empty answer does not tell a missing file from an empty one; a caller that cares has to ask
// whether the file exists.
TEST(ReadTestFile, MissingFileOrFolderReadsEmpty) {
  test::ScratchDir dir;
  fs::create_directories(dir / "folder");
  EXPECT_EQ(ReadTestFile(dir / "missing"), "");
  EXPECT_EQ(ReadTestFile(dir / "folder"), "");
  // The length is given because the literal would otherwise end at its zero byte. The carriage
  // return must come back too, so nothing is translated on reading.
  WriteTestFile(dir / "bytes", std::string("a\0\r\nb", 5));
  EXPECT_EQ(ReadTestFile(dir / "bytes"), std::string("a\0\r\nb", 5));
}

// The folder is made even for an empty list, but hash.bin appears only once there is content to
// hash. The 12 bytes are the eight characters of the mark and four zero bytes.
TEST(BuildTestPayload, EmptyListIsTwelveBytesAndNeverHashes) {
  test::ScratchDir dir;
  int calls = 0;
  const std::string payload = BuildTestPayload(dir / "new/folder", {}, [&](const fs::path&) {
    ++calls;
    return std::string();
  });
  EXPECT_EQ(payload, std::string("HVSETUP1\0\0\0\0", 12));
  EXPECT_TRUE(fs::is_directory(dir / "new/folder"));
  EXPECT_FALSE(fs::exists(dir / "new/folder/hash.bin"));
  EXPECT_EQ(calls, 0);
}

TEST(BuildTestPayload, EmptyContentHasSizeZeroTheEmptyDigestAndACompleteStream) {
  test::ScratchDir dir;
  const std::string payload = BuildTestPayload(dir.path(), {{"empty.txt", ""}}, Hash);
  const std::vector<PayloadEntry> index = ReadPayloadIndex(Bytes(payload), payload.size());
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].path, "empty.txt");
  EXPECT_EQ(index[0].size, 0u);
  // The SHA-256 of no bytes at all, so an empty file is really hashed and does not get an empty
  // digest.
  EXPECT_EQ(index[0].sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The stream is what follows the 12-byte head and the entry's 2 + 9 + 80 bytes.
  const std::string stream = payload.substr(12 + 2 + 9 + 80);
  Bytef out[4];
  // Goes in as the room in the buffer and comes back as the number of bytes written. A zlib stream
  // of nothing still has a head and a checksum, so Z_OK with length 0 proves that it is there and
  // complete.
  uLongf length = sizeof(out);
  ASSERT_EQ(uncompress(out, &length, Bytes(stream), static_cast<uLong>(stream.size())), Z_OK);
  EXPECT_EQ(length, 0u);
}

TEST(BuildTestPayload, ReadsBackThroughTheInstallersReaderAndExtractor) {
  test::ScratchDir dir;
  // The three contents cover a short text, 5003 bytes that compress well, and bytes that include a
  // zero.
  const std::vector<TestFile> files = {
      {"hv", "new exe"}, {"shaders/a.spv", std::string(5000, 'a') + "end"}, {"voice/x.bin", std::string("\0\1\2", 3)}};
  const std::string payload = BuildTestPayload(dir / "build", files, Hash);
  // The contents go through one file, hash.bin, which is overwritten for each entry, so the last
  // one is left at the end.
  EXPECT_EQ(ReadTestFile(dir / "build/hash.bin"), files.back().content);

  const std::vector<PayloadEntry> index = ReadPayloadIndex(Bytes(payload), payload.size());
  ASSERT_EQ(index.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(index[i].path, files[i].name);
    EXPECT_EQ(index[i].size, files[i].content.size());
  }
  const std::vector<InstalledFile> written = ExtractPayload(Bytes(payload), payload.size(), dir / "out", Hash);
  ASSERT_EQ(written.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(written[i].path, files[i].name);
    // The extractor's digests must match those in the index, which ties the hash taken while
    // building to the file written out.
    EXPECT_EQ(written[i].sha256, index[i].sha256);
    EXPECT_EQ(ReadTestFile(dir / "out" / files[i].name), files[i].content);
  }
}

// The builder neither merges nor refuses a repeated name; different digests show that the two
// entries keep their own contents.
TEST(BuildTestPayload, ARepeatedNameIsWrittenTwiceInListOrder) {
  test::ScratchDir dir;
  const std::string payload = BuildTestPayload(dir.path(), {{"same", "one"}, {"same", "two"}}, Hash);
  const std::vector<PayloadEntry> index = ReadPayloadIndex(Bytes(payload), payload.size());
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].path, "same");
  EXPECT_EQ(index[1].path, "same");
  EXPECT_NE(index[0].sha256, index[1].sha256);
  EXPECT_EQ(ReadTestFile(dir / "hash.bin"), "two");
}

TEST(BuildTestPayload, AnEmptyHasherThrowsBadFunctionCall) {
  test::ScratchDir dir;
  // One entry is needed to see this, as the hasher is not called for an empty list.
  EXPECT_THROW(BuildTestPayload(dir.path(), {{"a", "b"}}, {}), std::bad_function_call);
}

// Repeated first texts are allowed: both sides sort to a 0, a 1, b 2, so the order given does not
// matter but the number of records does.
TEST(SameRecords, SortsBothThenComparesExactly) {
  const std::vector<TextPair> records = {{"b", "2"}, {"a", "1"}, {"a", "0"}};
  EXPECT_TRUE(SameRecords(records, {{"a", "0"}, {"b", "2"}, {"a", "1"}}));
  const struct {
    std::vector<TextPair> other;
    const char* why;
  } unequal[] = {
      {{{"B", "2"}, {"a", "1"}, {"a", "0"}}, "letter case"},
      {{{"b", "2"}, {"a", "1"}}, "a record fewer"},
      {{{"b", "2"}, {"a", "1"}, {"a", "9"}}, "a second text"},
  };
  for (const auto& item : unequal) EXPECT_FALSE(SameRecords(records, item.other)) << item.why;
  // A slash and a backslash are different characters here, so paths must be written with the same
  // separator on both sides.
  EXPECT_FALSE(SameRecords(std::vector<TextPair>{{"shaders/a.spv", ""}}, {{"shaders\\a.spv", ""}}));
  EXPECT_TRUE(SameRecords(std::vector<InstalledFile>{{"x", "1"}, {"y", "2"}}, {{"y", "2"}, {"x", "1"}}));
  EXPECT_FALSE(SameRecords(std::vector<InstalledFile>{{"x", "1"}}, {{"X", "1"}}));
}

TEST(SortedRecords, BytesCompareUnsignedAndPrefixesFirst) {
  // Read as a signed char, 0xC3 would be negative and come first; unsigned it is 195 and follows
  // "d", which is 100. A shorter name precedes a longer one that starts with it, and equal names
  // are ordered by their second text.
  const std::vector<TextPair> sorted =
      SortedRecords({{"data/x", ""}, {"\xC3\xA9", ""}, {"DATA/x", ""}, {"data", ""}, {"data/x", "a"}});
  const std::vector<TextPair> expected = {{"DATA/x", ""}, {"data", ""}, {"data/x", ""}, {"data/x", "a"}, {"\xC3\xA9", ""}};
  EXPECT_EQ(sorted, expected);
}

TEST(SnapshotFolder, ListsRegularFilesOnly) {
  test::ScratchDir dir;
  const fs::path root = dir / "root";
  WriteTestFile(root / "a.txt", "A");
  WriteTestFile(root / "sub/deeper/b.bin", std::string("\0b", 2));
  fs::create_directories(root / "empty");
  WriteTestFile(dir / "outside/hidden.txt", "not mine");
  // All three links must be missing from the snapshot, even the one that leads to a regular file,
  // and the folder link must not be followed to hidden.txt. The empty folder leaves no entry
  // either.
  fs::create_directory_symlink(dir / "outside", root / "folder-link");
  fs::create_symlink(root / "a.txt", root / "file-link");
  fs::create_symlink(root / "gone", root / "dangling");
  EXPECT_TRUE(SameRecords(SnapshotFolder(root), {{"a.txt", "A"}, {"sub/deeper/b.bin", std::string("\0b", 2)}}));
}

TEST(SnapshotFolder, AnUnreadableFileIsEmptyAndAnUnwalkableFolderThrows) {
  test::ScratchDir dir;
  WriteTestFile(dir / "root/secret", "hidden");
  WriteTestFile(dir / "root/open", "seen");
  fs::permissions(dir / "root/secret", fs::perms::none);
  WriteTestFile(dir / "shut/inside", "x");
  fs::permissions(dir / "shut", fs::perms::none);
  // Root reads files and folders whatever their permission bits say, so without dropping that
  // privilege neither case below would occur.
  test::RunUnprivileged(
      [&] {
        // The unreadable file keeps its entry with an empty text, so a snapshot alone does not
        // tell it from an empty file.
        EXPECT_TRUE(SameRecords(SnapshotFolder(dir / "root"), {{"open", "seen"}, {"secret", ""}}));
        try {
          (void)SnapshotFolder(dir / "shut");
          ADD_FAILURE() << "walked a folder that cannot be read";
        } catch (const fs::filesystem_error& error) {
          EXPECT_NE(std::string(error.what()).find("recursive directory iterator"), std::string::npos)
              << error.what();
          EXPECT_EQ(error.path1(), dir / "shut");
        }
      },
      {dir.path()});
  // Gives the folder back to its owner, since nobody but root could list or empty it otherwise.
  // The secret file needs no such step: deleting a file takes rights on its folder, not on the
  // file.
  fs::permissions(dir / "shut", fs::perms::owner_all);
}

// Unlike ReadTestFile, which reads a missing file as empty, a snapshot of a missing folder is an
// error, so a mistyped folder cannot pass as an empty one.
TEST(SnapshotFolder, AMissingFolderThrows) {
  test::ScratchDir dir;
  EXPECT_THROW((void)SnapshotFolder(dir / "missing"), fs::filesystem_error);
}

}  // namespace
}  // namespace hv::setup
