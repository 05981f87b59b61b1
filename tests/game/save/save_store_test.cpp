/*
 * Checks the two-slot save store on real files in a scratch folder: which slot loads, where the
 * next write goes, and what survives a failure. A test either writes through the store or plants
 * raw slot bytes, then loads, often through a second store that knows nothing but what is on disk.
 * Planted slots must be loaded before a write, because Load is what tells the store its current
 * slot and sequence. Failures come in two ways: a fail plan that the stores share by pointer, and
 * file layers that override single calls of SaveFiles.
 */
#include "game/save/save_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/common/log_capture.h"
#include "platform/files.h"
#include "support/common/scratch.h"

namespace hv::game {
namespace {

using test::LogCapture;
namespace fs = std::filesystem;

// A missing file yields an empty vector, the same as an empty file, because the stream that failed
// to open is at its end at once.
std::vector<std::uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes in place and behind the store's back, so a store that has already loaded does not notice
// the change until it loads again.
void WriteBytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

SaveData Floor(std::string floor) {
  SaveData d;
  d.floor = std::move(floor);
  return d;
}

class SaveStoreTest : public ::testing::Test {
 protected:
  // Each call gives a store with no memory of earlier ones but with the same folder, which is how
  // the tests act out a restart. The store keeps a pointer to the fixture's plan, so all stores of
  // one test draw on the same forced failures.
  SaveStore Store(SaveFiles& files = SystemSaveFiles()) {
    SaveStore store(files, &plan);
    store.folder = dir.path() / "saves";
    return store;
  }
  // The store loads `floor` from `slot`, whose sequence it takes.
  static void ExpectLoads(SaveStore& store, const char* floor, int slot, std::uint32_t sequence) {
    const SaveLoadResult loaded = store.Load();
    // The assertion leaves this helper, not the calling test; it has to come first because data is
    // empty for any other status.
    ASSERT_EQ(loaded.status, SaveStatus::Ok);
    EXPECT_EQ(loaded.data->floor, floor);
    EXPECT_EQ(store.currentSlot, slot);
    EXPECT_EQ(store.sequence, sequence);
  }
  // A save of `floor` goes to `slot` with `sequence` in its header.
  static void ExpectWrites(SaveStore& store, const std::string& floor, int slot, std::uint32_t sequence) {
    ASSERT_TRUE(store.Write(Floor(floor)));
    EXPECT_EQ(store.currentSlot, slot);
    // The sequence is read back from the file, so a store that only counted in memory would not
    // pass.
    EXPECT_EQ(ReadSlotHeader(store.SlotPath(slot)).sequence, sequence);
  }
  test::ScratchDir dir;
  SaveFailPlan plan;  // no forced failures
};

TEST_F(SaveStoreTest, SlotsAlternateAndLoadTakesTheNewest) {
  SaveStore store = Store();
  // An absent save is a status of its own and not an error; the writes that follow still start at
  // slot 0 with sequence 1.
  EXPECT_EQ(store.Load().status, SaveStatus::Missing);
  struct Expect {
    int slot;
    std::uint32_t sequence;
  };
  const Expect writes[] = {{0, 1}, {1, 2}, {0, 3}};
  for (const Expect& e : writes) ExpectWrites(store, "f0" + std::to_string(e.sequence) + "0", e.slot, e.sequence);
  // A new store has to choose from the headers alone: slot 0 holds sequence 3 and slot 1 holds 2,
  // so slot 0 wins.
  SaveStore again = Store();
  ExpectLoads(again, "f030", 0, 3);
}

TEST_F(SaveStoreTest, Sequence7And8LoadSlot1AndTheNextWriteIsSlot0Sequence9) {
  SaveStore store = Store();
  fs::create_directories(store.folder);
  // Planting the slots allows any pair of sequences. The load takes 8 over 7, and the write then
  // goes to the other slot with 8 + 1 = 9, so the save just loaded is never the one overwritten.
  WriteBytes(store.SlotPath(0), EncodeSlot(Floor("f010"), 7));
  WriteBytes(store.SlotPath(1), EncodeSlot(Floor("f020"), 8));
  ExpectLoads(store, "f020", 1, 8);
  ExpectWrites(store, "f030", 0, 9);
}

// Two good slots with the same sequence: slot 0 is taken, and the next
// write goes to slot 1.
TEST_F(SaveStoreTest, ASequenceTieKeepsSlot0) {
  SaveStore store = Store();
  fs::create_directories(store.folder);
  WriteBytes(store.SlotPath(0), EncodeSlot(Floor("f010"), 5));
  WriteBytes(store.SlotPath(1), EncodeSlot(Floor("f020"), 5));
  ExpectLoads(store, "f010", 0, 5);
  ExpectWrites(store, "f030", 1, 6);
  // The write replaced the slot that lost the tie; the save that was loaded is still whole.
  EXPECT_EQ(ReadSlotHeader(store.SlotPath(0)).data->floor, "f010");
}

// The sequence wraps from 0xFFFFFFFF to 0: the save written after the wrap
// is still the newest.
TEST_F(SaveStoreTest, TheSaveAfterTheSequenceWrapsIsTheNewest) {
  SaveStore store = Store();
  fs::create_directories(store.folder);
  // The next sequence is 0xFFFFFFFF + 1 = 0 in 32 bits. A plain greater-than would then rank the
  // new save below the old one and load f010 again.
  WriteBytes(store.SlotPath(0), EncodeSlot(Floor("f010"), 0xFFFFFFFFu));
  ExpectLoads(store, "f010", 0, 0xFFFFFFFFu);
  ExpectWrites(store, "f020", 1, 0);

  SaveStore again = Store();
  ExpectLoads(again, "f020", 1, 0);
  // This replaces the 0xFFFFFFFF slot, so from here the comparison is the ordinary one of 1
  // against 0.
  ExpectWrites(again, "f030", 0, 1);
  EXPECT_EQ(Store().Load().data->floor, "f030");
}

TEST_F(SaveStoreTest, DamagedSlots) {
  SaveStore store = Store();
  fs::create_directories(store.folder);
  WriteBytes(store.SlotPath(0), EncodeSlot(Floor("f010"), 1));
  std::array<std::uint8_t, kSlotBytes> later = EncodeSlot(Floor("f020"), 2);
  // Only 100 of the 128 bytes reach the disk, as after a torn write. Its sequence 2 would win if
  // the slot were whole, so loading f010 shows that damage is judged before age.
  WriteBytes(store.SlotPath(1), std::span(later).first(100));
  {
    LogCapture log;
    const SaveLoadResult loaded = store.Load();
    EXPECT_EQ(loaded.status, SaveStatus::Ok);
    EXPECT_EQ(loaded.data->floor, "f010");
    // The whole list is compared, so the good slot must not cause a warning and the bad one must
    // cause exactly one.
    EXPECT_EQ(log.Lines("warn"),
              std::vector<std::string>{"save: " + PathUtf8(store.SlotPath(1)) + " is broken (cannot read 128 bytes)"});
  }
  // Both damaged: the status of the file written last, without data.
  std::array<std::uint8_t, kSlotBytes> old = EncodeSlot(Floor("f010"), 1);
  // Byte 8 is the version. With 2 there, slot 0 reports OldVersion while the short slot 1 reports
  // Broken, so the status tells which file was chosen.
  old[8] = 2;
  WriteBytes(store.SlotPath(0), old);
  const auto now = fs::file_time_type::clock::now();
  // The times are set by hand because two writes in quick succession can get the same timestamp.
  fs::last_write_time(store.SlotPath(1), now - std::chrono::hours(1));
  fs::last_write_time(store.SlotPath(0), now);
  SaveLoadResult both = store.Load();
  EXPECT_EQ(both.status, SaveStatus::OldVersion);
  EXPECT_FALSE(both.data.has_value());
  fs::last_write_time(store.SlotPath(1), now + std::chrono::hours(1));
  EXPECT_EQ(store.Load().status, SaveStatus::Broken);
}

TEST_F(SaveStoreTest, HeaderChecks) {
  struct Case {
    std::size_t offset;
    std::uint8_t value;
    SaveStatus status;
  };
  // Each case changes one byte of a good slot. Versions below the current 3 are old, while 4 is a
  // bad header, since a newer layout cannot be read. The magic is case-sensitive, and the byte
  // after its five letters must stay zero. The last case writes the value already there and shows
  // that the method itself does no damage.
  const Case cases[] = {
      {8, 2, SaveStatus::OldVersion}, {8, 0, SaveStatus::OldVersion}, {8, 4, SaveStatus::BadHeader},
      {0, 'H', SaveStatus::BadHeader}, {5, 'x', SaveStatus::BadHeader}, {8, 3, SaveStatus::Ok},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, kSlotBytes> bytes = EncodeSlot(SaveData{}, 1);
    bytes[c.offset] = c.value;
    // The cast makes the byte print as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(DecodeSlot(bytes, "slot").status, c.status) << c.offset << " " << int{c.value};
  }
}

// Each value goes through encode and decode together, so the limits hold for the round trip,
// whichever side applies them.
TEST_F(SaveStoreTest, FieldLimits) {
  SaveData d;
  d.floor = "f12345678";
  d.finished = true;
  d.finishes = 70000;
  d.tier = 300;
  SaveLoadResult r = DecodeSlot(EncodeSlot(d, 1), "slot");
  // The nine characters are cut to the seven that fit.
  EXPECT_EQ(r.data->floor, "f123456");
  // Large numbers stop at the field's maximum and do not wrap: 70000 would wrap to 4464 in 16
  // bits, and a tier of 300 to 44 in 8 bits.
  EXPECT_EQ(r.data->finishes, 65535u);
  EXPECT_EQ(r.data->tier, 255u);
  d.finishes = 0;
  d.tier = 2;
  r = DecodeSlot(EncodeSlot(d, 1), "slot");
  // The flag and the count are made to agree: a finished game has at least one finish, and below
  // an unfinished one has none even though 5 was passed in.
  EXPECT_EQ(r.data->finishes, 1u);
  EXPECT_EQ(r.data->tier, 2u);
  d.finished = false;
  d.finishes = 5;
  r = DecodeSlot(EncodeSlot(d, 1), "slot");
  EXPECT_FALSE(r.data->finished);
  EXPECT_EQ(r.data->finishes, 0u);
}

// A record laid out by hand from the format table.
TEST_F(SaveStoreTest, GoldenImage) {
  // Starts all zero, so any byte not set below must also come out of EncodeSlot as zero, padding
  // included.
  std::array<std::uint8_t, kSlotBytes> golden{};
  const char magic[] = "hvwin";
  std::memcpy(golden.data(), magic, 5);
  golden[8] = 3;
  golden[44] = 1;   // invertVertical
  golden[45] = 0;   // invertHorizontal
  golden[46] = 13;  // Polish
  golden[47] = 1;   // subtitles
  golden[56] = 7;   // brightness
  std::memcpy(&golden[64], "f160", 4);
  // Low byte first: 0x34 then 0x12 is the photoBits value 0x1234.
  golden[92] = 0x34;
  golden[93] = 0x12;
  // The cleared flags take one byte each from 104 to 108; 105 and 107 stay zero for the two that
  // are not cleared.
  golden[104] = 1;
  golden[106] = 1;
  golden[108] = 1;
  std::memcpy(&golden[112], "NGP1", 4);
  golden[116] = 3;  // finishes 3
  golden[118] = 4;  // tier 4
  // The sequence 42, low byte first, with its upper bytes left at zero.
  golden[120] = 0x2A;
  SaveData d;
  d.options.invertVertical = true;
  d.options.language = 13;
  d.options.subtitles = true;
  d.options.brightness = 7;
  d.floor = "f160";
  d.photoBits = 0x1234;
  d.cleared = {1, 0, 1, 0, 1};
  d.finished = true;
  d.finishes = 3;
  d.tier = 4;
  // Encoding and decoding are each held against the fixed bytes. A round trip alone would miss a
  // field moved in both functions at once, which would make existing saves unreadable.
  EXPECT_EQ(EncodeSlot(d, 42), golden);
  const SaveLoadResult r = DecodeSlot(golden, "golden");
  ASSERT_EQ(r.status, SaveStatus::Ok);
  EXPECT_EQ(*r.data, d);
  EXPECT_EQ(r.sequence, 42u);
}

TEST_F(SaveStoreTest, ForcedFailures) {
  struct Case {
    const char* value;
    SaveError kind;
    long long count;
  };
  // The part before the colon picks the error and the number after it how many writes fail.
  // Without a colon one write fails; a colon with no number after it gives 0, so none does.
  const Case cases[] = {{"", SaveError::Failed, 1},         {"nospace:2", SaveError::NoSpace, 2},
                        {"nospace", SaveError::NoSpace, 1}, {"error:3", SaveError::Failed, 3},
                        {"nospace:", SaveError::NoSpace, 0}};
  for (const Case& c : cases) {
    const SaveFailPlan parsed = ParseSaveFail(c.value);
    EXPECT_EQ(parsed.kind, c.kind) << c.value;
    EXPECT_EQ(parsed.count, c.count) << c.value;
  }
  // An unset variable arrives as a null pointer and forces nothing.
  EXPECT_EQ(ParseSaveFail(nullptr).count, 0);

  // Each failed write uses up one of the two counts, so the third write goes through and clears
  // lastError.
  plan = ParseSaveFail("nospace:2");
  SaveStore store = Store();
  LogCapture log;
  EXPECT_FALSE(store.Write(Floor("f010")));
  EXPECT_EQ(store.lastError, SaveError::NoSpace);
  EXPECT_FALSE(store.Write(Floor("f010")));
  // A failed write must not move the sequence or leave a file; otherwise a retry would skip a
  // number or aim at the wrong slot.
  EXPECT_EQ(store.sequence, 0u);
  EXPECT_FALSE(fs::exists(store.SlotPath(0)));
  EXPECT_TRUE(store.Write(Floor("f010")));
  EXPECT_EQ(store.lastError, SaveError::None);
  EXPECT_EQ(log.LinesStartingWith("save: write failed").size(), 2u);
}

// A file layer whose writes fail, with a set amount of free space.
class FailingFiles : public SaveFiles {
 public:
  // The error is always ENOSPC, whatever space says, so the tests can tell whether the store goes
  // by errno or by the free space it asks for.
  ssize_t Write(int, const std::uint8_t*, std::size_t) override {
    errno = ENOSPC;
    return -1;
  }
  // No value stands for a file system that cannot tell its free space.
  std::optional<std::uintmax_t> SpaceAvailable(const fs::path&) override { return space; }
  std::optional<std::uintmax_t> space;
};

TEST_F(SaveStoreTest, AFailedWriteKeepsThePreviousSlotAndTellsWhy) {
  SaveStore good = Store();
  ASSERT_TRUE(good.Write(Floor("f010")));
  const std::vector<std::uint8_t> before = FileBytes(good.SlotPath(0));
  struct Case {
    std::optional<std::uintmax_t> space;
    SaveError error;
  };
  // Every write fails with ENOSPC, yet only the case with 10 KiB free is reported as NoSpace. With
  // 64 KiB free, or with the space unknown, the error is plain Failed, so the player is not told
  // to make room when that may not help.
  for (const Case& c : {Case{10 * 1024, SaveError::NoSpace}, Case{65536, SaveError::Failed},
                        Case{std::nullopt, SaveError::Failed}}) {
    // Declared before the store, which goes on using it through a reference.
    FailingFiles files;
    files.space = c.space;
    SaveStore store = Store(files);
    ASSERT_EQ(store.Load().status, SaveStatus::Ok);
    LogCapture log;
    EXPECT_FALSE(store.Write(Floor("f020")));
    EXPECT_EQ(store.lastError, c.error);
    // The store still stands at slot 0 with sequence 1, so the next attempt aims at slot 1 again
    // and never at the only good save.
    EXPECT_EQ(store.currentSlot, 0);
    EXPECT_EQ(store.sequence, 1u);
    EXPECT_TRUE(log.Contains("save: slot 0 written (floor f020, cleared 00000, photo 0x0, game+ 0 finishes 0) FAILED"));
    EXPECT_FALSE(fs::exists(store.SlotPath(1)));
    // The search is by prefix, so a temporary file with anything added after .tmp is found too.
    EXPECT_TRUE(test::NamesStartingWith(store.folder, store.SlotPath(1).filename().string() + ".tmp").empty());
    EXPECT_EQ(FileBytes(good.SlotPath(0)), before);
  }
}

// A slot marked read-only is not replaced: the write fails as any other
// failed write does, and the slot keeps its save.
TEST_F(SaveStoreTest, ASlotMarkedReadOnlyIsNotReplaced) {
  SaveStore store = Store();
  ASSERT_TRUE(store.Write(Floor("f010")));  // slot 0
  ASSERT_TRUE(store.Write(Floor("f020")));  // slot 1
  const std::vector<std::uint8_t> before = FileBytes(store.SlotPath(0));
  // POSIX rename asks for write permission on the folder, not on the file it replaces, so the mode
  // alone would not stop it. The store has to look at the mode itself for this write to fail.
  ASSERT_EQ(::chmod(store.SlotPath(0).c_str(), 0444), 0);
  LogCapture log;
  EXPECT_FALSE(store.Write(Floor("f030")));
  EXPECT_EQ(store.lastError, SaveError::Failed);
  // Slot 1 stays current, so a later write tries slot 0 again with sequence 3.
  EXPECT_EQ(store.currentSlot, 1);
  EXPECT_EQ(store.sequence, 2u);
  EXPECT_EQ(FileBytes(store.SlotPath(0)), before);
  EXPECT_TRUE(log.Contains("save: cannot write " + PathUtf8(store.SlotPath(0)) + " (rename failed: "));
  EXPECT_TRUE(test::NamesStartingWith(store.folder, store.SlotPath(0).filename().string() + ".tmp").empty());
  ExpectLoads(store, "f020", 1, 2);
}

// Stops the process at a chosen point: after `budget` steps (each byte
// written is one step, each other call one) every call fails, as if the
// process had died there; nothing is cleaned up.
class KillingFiles : public SaveFiles {
 public:
  explicit KillingFiles(int budget) : budget_(budget) {}
  int Open(const fs::path& path, int flags, mode_t mode) override {
    return Take() ? SaveFiles::Open(path, flags, mode) : Dead();
  }
  // Writes as many bytes as the budget allows and reports a short count, as a real write may. With
  // 9 steps left and 128 bytes asked for, 9 bytes reach the file and the next call fails.
  ssize_t Write(int fd, const std::uint8_t* bytes, std::size_t size) override {
    std::size_t n = 0;
    while (n < size && Take()) ++n;
    if (n == 0) return Dead();
    return SaveFiles::Write(fd, bytes, n);
  }
  int Fsync(int fd) override { return Take() ? SaveFiles::Fsync(fd) : Dead(); }
  int Close(int fd) override {
    // The descriptor goes with the process in any case.
    const bool alive = Take();
    // Closed even after the simulated death, because the test process lives on and would otherwise
    // leak one descriptor per round.
    SaveFiles::Close(fd);
    return alive ? 0 : Dead();
  }
  int Rename(const fs::path& from, const fs::path& to) override {
    return Take() ? SaveFiles::Rename(from, to) : Dead();
  }
  // Takes no step, but fails once the budget is gone, so a temporary file is left behind just as a
  // dead process would leave it.
  int Unlink(const fs::path& path) override { return budget_ > 0 ? SaveFiles::Unlink(path) : Dead(); }
  int SyncFolder(const fs::path& folder) override { return Take() ? SaveFiles::SyncFolder(folder) : Dead(); }
  // Also true when the last step was just used and nothing failed. If a write needs N steps, the
  // budget N still counts as killed and N + 1 is the first that does not.
  bool killed() const { return budget_ <= 0; }

 private:
  // The budget goes on falling below zero, so once a call has failed no later one succeeds.
  bool Take() { return budget_-- > 0; }
  static int Dead() {
    errno = EIO;
    return -1;
  }
  int budget_;
};

TEST_F(SaveStoreTest, AKilledWriteLeavesThePreviousSaveOrTheNewOne) {
  bool reachedTheEnd = false;
  // Tries every point of death in turn, one more step each round, until a write finishes with
  // steps to spare. Each round has its own folder so that leftovers cannot reach the next.
  for (int budget = 0; !reachedTheEnd; ++budget) {
    SCOPED_TRACE(budget);
    const fs::path folder = dir.path() / ("kill" + std::to_string(budget));
    SaveStore setup(SystemSaveFiles(), &plan);
    setup.folder = folder;
    // Two saves fill both slots, so the write under test has to replace slot 0 while slot 1 holds
    // the newest save.
    ASSERT_TRUE(setup.Write(Floor("f010")));
    ASSERT_TRUE(setup.Write(Floor("f020")));

    KillingFiles files(budget);
    SaveStore store(files, &plan);
    store.folder = folder;
    // Has to succeed even with a budget of 0, so loading must not depend on any of the counted
    // calls.
    ASSERT_EQ(store.Load().data->floor, "f020");
    const bool written = store.Write(Floor("f030"));
    reachedTheEnd = !files.killed();

    SaveStore next(SystemSaveFiles(), &plan);
    next.folder = folder;
    const SaveLoadResult loaded = next.Load();
    ASSERT_EQ(loaded.status, SaveStatus::Ok);
    if (written) {
      EXPECT_EQ(loaded.data->floor, "f030");
    } else {
      // Either save is right here: a death after the rename but before the last step reports a
      // failure although the new file is already in place.
      EXPECT_TRUE(loaded.data->floor == "f020" || loaded.data->floor == "f030") << loaded.data->floor;
    }
    // A write costs 128 steps for its bytes plus a few calls, so 200 is ample; the limit keeps a
    // write that can never finish from looping forever.
    ASSERT_LT(budget, 200) << "the write never ran to its end";
  }
}

TEST_F(SaveStoreTest, ADamagedSlotIsKeptBeforeItIsOverwritten) {
  SaveStore store = Store();
  fs::create_directories(store.folder);
  WriteBytes(store.SlotPath(0), EncodeSlot(Floor("f010"), 1));
  const std::vector<std::uint8_t> torn(100, 0x5A);
  WriteBytes(store.SlotPath(1), torn);
  // Makes slot 0 current, which sends the next write to the damaged slot 1. Without it the store
  // would begin at slot 0 and overwrite the good save.
  ASSERT_EQ(store.Load().status, SaveStatus::Ok);
  LogCapture log;
  ASSERT_TRUE(store.Write(Floor("f020")));  // into slot 1
  fs::path kept = store.SlotPath(1);
  // Appends to the file name without a separator, where the slash operator would name a file
  // inside the slot.
  kept += ".damaged";
  EXPECT_EQ(FileBytes(kept), torn);
  EXPECT_TRUE(log.Contains("kept as " + PathUtf8(kept)));
  EXPECT_EQ(ReadSlotHeader(store.SlotPath(1)).data->floor, "f020");

  // Damaged again later: the first kept copy stays, the second gets a name of
  // its own.
  const std::vector<std::uint8_t> again(60, 0xA5);
  WriteBytes(store.SlotPath(1), again);
  // Sequence 9 makes slot 0 the one to load, so the write below goes to slot 1, which is damaged
  // for the second time.
  WriteBytes(store.SlotPath(0), EncodeSlot(Floor("f030"), 9));
  SaveStore later = Store();
  ASSERT_EQ(later.Load().status, SaveStatus::Ok);
  ASSERT_TRUE(later.Write(Floor("f040")));
  fs::path second = store.SlotPath(1);
  second += ".damaged.2";
  EXPECT_EQ(FileBytes(kept), torn);
  EXPECT_EQ(FileBytes(second), again);
  EXPECT_EQ(ReadSlotHeader(store.SlotPath(1)).data->floor, "f040");
}

// With every kept name held, no earlier copy is replaced: the last one keeps
// its bytes and the save is still written.
TEST_F(SaveStoreTest, WithEveryKeptNameHeldNoCopyIsReplacedAndTheSaveIsWritten) {
  SaveStore store = Store();
  fs::create_directories(store.folder);
  WriteBytes(store.SlotPath(0), EncodeSlot(Floor("f010"), 1));
  std::vector<fs::path> copies;
  // Takes all the names the store may use, from .damaged and .damaged.2 up to .damaged.20. Each
  // copy is filled with its own number, so an overwritten or swapped one shows.
  for (int n = 1; n <= 20; ++n) {
    fs::path copy = store.SlotPath(1);
    copy += n == 1 ? std::string(".damaged") : ".damaged." + std::to_string(n);
    WriteBytes(copy, std::vector<std::uint8_t>(10, static_cast<std::uint8_t>(n)));
    copies.push_back(copy);
  }
  WriteBytes(store.SlotPath(1), std::vector<std::uint8_t>(100, 0x5A));
  ASSERT_EQ(store.Load().status, SaveStatus::Ok);
  LogCapture log;
  ExpectWrites(store, "f020", 1, 2);
  for (int n = 1; n <= 20; ++n) {
    EXPECT_EQ(FileBytes(copies[n - 1]), std::vector<std::uint8_t>(10, static_cast<std::uint8_t>(n))) << n;
  }
  fs::path past = store.SlotPath(1);
  past += ".damaged.21";
  EXPECT_FALSE(fs::exists(past));
  // Saving comes before keeping the damaged bytes: with no name free they are given up, and the
  // log says so.
  EXPECT_TRUE(log.Contains("is not kept"));
  ExpectLoads(store, "f020", 1, 2);
}

// Something that is not a regular file at a slot's name is a damaged slot:
// it is never opened for a read (a pipe would block the game for good), it
// is moved aside before the slot is written, and the slot becomes a regular
// file with the new save.
TEST_F(SaveStoreTest, ASlotThatIsNotARegularFileIsRefusedAndMovedAside) {
  // The makers return void because the gtest ASSERT macros need that; a failed one leaves only the
  // maker.
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
  };
  const Case cases[] = {
      {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << std::strerror(errno); }},
      {"folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
      {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir.path() / c.name;
    SaveStore store(SystemSaveFiles(), &plan);
    store.folder = folder;
    fs::create_directories(folder);
    // The good save is in slot 1, so it is the one loaded and the next write is aimed at the odd
    // entry in slot 0.
    WriteBytes(store.SlotPath(1), EncodeSlot(Floor("f010"), 1));
    c.make(store.SlotPath(0));
    LogCapture log;
    const SaveLoadResult loaded = store.Load();
    ASSERT_EQ(loaded.status, SaveStatus::Ok);
    EXPECT_EQ(loaded.data->floor, "f010");
    EXPECT_EQ(log.Lines("warn"),
              std::vector<std::string>{"save: " + PathUtf8(store.SlotPath(0)) + " is broken (cannot read 128 bytes)"});
    // Alone in its folder, it is the damaged candidate.
    fs::path aloneSlot = folder / "alone";
    fs::create_directories(aloneSlot);
    SaveStore alone(SystemSaveFiles(), &plan);
    alone.folder = aloneSlot;
    c.make(alone.SlotPath(1));
    EXPECT_EQ(alone.Load().status, SaveStatus::Broken);

    // Looks at the entry itself and does not follow links; otherwise the link case would compare
    // the type of the device.
    const fs::file_status before = fs::symlink_status(store.SlotPath(0));
    ASSERT_TRUE(store.Write(Floor("f020")));  // into slot 0
    fs::path kept = store.SlotPath(0);
    kept += ".damaged";
    EXPECT_EQ(fs::symlink_status(kept).type(), before.type());
    EXPECT_EQ(fs::symlink_status(store.SlotPath(0)).type(), fs::file_type::regular);
    EXPECT_EQ(ReadSlotHeader(store.SlotPath(0)).data->floor, "f020");
  }
}

// A damaged slot of any size is renamed aside, not copied: the kept file is
// the same file (its inode), and nothing of its size is written again.
TEST_F(SaveStoreTest, ALargeDamagedSlotIsRenamedAsideNotCopied) {
  SaveStore store = Store();
  fs::create_directories(store.folder);
  WriteBytes(store.SlotPath(0), EncodeSlot(Floor("f010"), 1));
  const std::vector<std::uint8_t> junk(kSlotBytes, 0x5A);
  WriteBytes(store.SlotPath(1), junk);
  // 256 << 20 is 268435456 bytes, enough to make a copy of the file plainly different from a
  // rename.
  fs::resize_file(store.SlotPath(1), std::uintmax_t{256} << 20);  // sparse: no disk used
  struct stat st {};
  ASSERT_EQ(::stat(store.SlotPath(1).c_str(), &st), 0);
  // A rename keeps the inode and a copy gets a new one, so an equal number proves that no data was
  // moved.
  const ino_t inode = st.st_ino;
  ASSERT_EQ(store.Load().status, SaveStatus::Ok);
  ASSERT_TRUE(store.Write(Floor("f020")));  // into slot 1
  fs::path kept = store.SlotPath(1);
  kept += ".damaged";
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(fs::file_size(kept), std::uintmax_t{256} << 20);
  EXPECT_EQ(fs::file_size(store.SlotPath(1)), kSlotBytes);
}

// A link planted at a slot's temporary name: the write neither follows it
// nor turns the slot into a link.
TEST_F(SaveStoreTest, ALinkAtTheTemporaryNameIsNotFollowed) {
  SaveStore store = Store();
  fs::create_directories(store.folder);
  // Lies outside the save folder, so any change to it means that the write went through the link.
  const fs::path victim = dir.path() / "victim.txt";
  const std::vector<std::uint8_t> text = {'m', 'i', 'n', 'e'};
  WriteBytes(victim, text);
  fs::path temp = store.SlotPath(0);
  temp += ".tmp";
  fs::create_symlink(victim, temp);
  ASSERT_TRUE(store.Write(Floor("f010")));
  EXPECT_EQ(FileBytes(victim), text);
  EXPECT_EQ(fs::symlink_status(store.SlotPath(0)).type(), fs::file_type::regular);
  EXPECT_EQ(ReadSlotHeader(store.SlotPath(0)).data->floor, "f010");
  // Asks about the link itself. A plain exists would follow it to the victim and could not tell
  // whether the temporary name is free.
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
}

// A file layer that removes everything but slot 1.
class StuckSlot1Files : public SaveFiles {
 public:
  // Matches the bare slot name only; names with a suffix such as .damaged or .reset are removed as
  // usual.
  bool Remove(const fs::path& path, std::error_code& error) override {
    if (path.filename() != "HV_Save_Data1") return SaveFiles::Remove(path, error);
    error = std::make_error_code(std::errc::permission_denied);
    return false;
  }
};

// A reset that cannot remove slot 1 keeps slot 0 as well: the player is told
// the reset failed, and no save is gone.
TEST_F(SaveStoreTest, AResetThatCannotRemoveSlot1KeepsSlot0) {
  struct Case {
    const char* name;
    bool folderAtSlot1;
  };
  // Removal is blocked in two ways: by a file layer that refuses, and by a real folder with
  // something in it, which a plain remove cannot delete.
  for (const Case& c : {Case{"removal fails", false}, Case{"a folder at slot 1", true}}) {
    SCOPED_TRACE(c.name);
    // Both cases use the same folder, so the second would otherwise start with the slots of the
    // first.
    fs::remove_all(dir.path() / "saves");
    StuckSlot1Files stuck;
    SaveFiles& files = c.folderAtSlot1 ? SystemSaveFiles() : static_cast<SaveFiles&>(stuck);
    SaveStore store = Store(files);
    ASSERT_TRUE(store.Write(Floor("f010")));
    if (c.folderAtSlot1) {
      fs::create_directories(store.SlotPath(1) / "held");
    } else {
      ASSERT_TRUE(store.Write(Floor("f020")));
    }
    LogCapture log;
    EXPECT_FALSE(store.Reset());
    EXPECT_TRUE(log.Contains("save: cannot reset " + PathUtf8(store.SlotPath(1)) + ": "));
    // The folder is cleared only by a reset that worked; while it is set, saving stays on.
    EXPECT_FALSE(store.folder.empty());
    const SaveLoadResult kept = ReadSlotHeader(store.SlotPath(0));
    ASSERT_EQ(kept.status, SaveStatus::Ok);
    EXPECT_EQ(kept.data->floor, "f010");
    EXPECT_TRUE(fs::exists(store.SlotPath(1)));
    // Slot 0 must be under its own name, with nothing left under the .reset name.
    EXPECT_FALSE(fs::exists(fs::path(store.SlotPath(0)) += ".reset"));
  }
}

TEST_F(SaveStoreTest, ResetDeletesBothSlotsOrStopsAtTheFirstFailure) {
  SaveStore store = Store();
  ASSERT_TRUE(store.Write(Floor("f010")));
  // Something that cannot be removed stands at slot 1's path.
  fs::create_directories(store.SlotPath(1) / "held");
  LogCapture log;
  EXPECT_FALSE(store.Reset());
  EXPECT_TRUE(log.Contains("save: cannot reset " + PathUtf8(store.SlotPath(1)) + ": "));
  EXPECT_FALSE(store.folder.empty());
  // With the obstacle gone, the same store can try again, so a failed reset leaves it usable.
  fs::remove_all(store.SlotPath(1));
  EXPECT_TRUE(store.Reset());
  EXPECT_TRUE(store.folder.empty());
  // The paths are built from the scratch folder because the reset has cleared store.folder.
  EXPECT_FALSE(fs::exists(dir.path() / "saves" / "HV_Save_Data0"));
  EXPECT_FALSE(fs::exists(dir.path() / "saves" / "HV_Save_Data0.reset"));
  EXPECT_FALSE(store.Write(Floor("f020")));  // saving is off
  EXPECT_EQ(store.Load().status, SaveStatus::Missing);
}

}  // namespace
}  // namespace hv::game

namespace hv::game {
namespace {

TEST(SavedLanguageTest, TheNewestGoodSlotsLanguage) {
  test::ScratchDir dir;
  // A folder without saves and an empty path both give no language, not a default one.
  EXPECT_EQ(NewestSavedLanguage(dir.path()), std::nullopt);
  EXPECT_EQ(NewestSavedLanguage({}), std::nullopt);
  SaveFailPlan plan;
  SaveStore store(SystemSaveFiles(), &plan);
  store.folder = dir.path();
  SaveData d;
  d.options.language = 3;
  ASSERT_TRUE(store.Write(d));
  d.options.language = 10;
  // The first save is in slot 0 with sequence 1 and this one in slot 1 with sequence 2, so 10 is
  // the newer language.
  ASSERT_TRUE(store.Write(d));
  EXPECT_EQ(NewestSavedLanguage(dir.path()), 10);
}

}  // namespace
}  // namespace hv::game
