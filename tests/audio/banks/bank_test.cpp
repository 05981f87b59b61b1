// Whole banks: the container, its failures with their texts, the global
// chunks, and that the bank and its media stay in the shared storage.
#include "audio/banks/bank.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "block_reading.h"
#include "support/audio/bank_writer.h"
#include "support/common/log_capture.h"

namespace {

using hv::audio::Bank;
using hv::test::audio::BankHeader;
using hv::test::audio::BankWriter;
using hv::test::audio::ByteWriter;
using hv::test::audio::HircEntry;
using hv::test::audio::MediaIndexEntry;
using hv::test::audio::Share;

struct Parsed {
  bool ok = false;
  std::string error;
};

// Share takes its argument by value, so the storage is a copy and the caller's vector may be a
// temporary. "snd" is the name that starts the expected error texts.
Parsed ParseBytes(Bank& bank, const std::vector<std::uint8_t>& bytes) {
  Parsed r;
  r.ok = bank.Parse("snd", Share(bytes), 0, bytes.size(), &r.error);
  return r;
}

// Byte i is i * 7 + 1 cut to 8 bits: 1, 8, 15 and so on, with byte 37 wrapping to 4. As 7 is odd,
// values repeat only after 256 bytes, so a slice from a wrong offset compares unequal.
std::vector<std::uint8_t> Filler(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return b;
}

// A chunk header whose size field says more than follows.
std::vector<std::uint8_t> ChunkHeader(const char* tag, std::uint32_t size) {
  ByteWriter w;
  w.Tag(tag);
  w.U32(size);
  return w.bytes;
}

struct FailureCase {
  std::string name;
  std::vector<std::uint8_t> bank;
  std::string expected;  // the caller's text
  // The bank's range in the storage; the whole storage by default.
  std::uint64_t offset = 0;
  // Unset stands for the whole storage. A plain 0 could not, because the first case asks for a
  // real size of 0.
  std::optional<std::uint64_t> size;
};

std::vector<FailureCase> FailureCases() {
  std::vector<FailureCase> cases;
  cases.push_back({"bank of size 0", {0xAA}, "snd: no BKHD chunk", 1, 0});
  // A header chunk takes 28 bytes, 8 of tag and size and 20 of payload, so offset 1 plus 28 ends
  // one byte too far.
  cases.push_back(
      {"storage shorter than offset + size", BankWriter().Header().Bytes(), "bank range outside its storage", 1, 28});
  BankHeader shortHeader;
  shortHeader.payloadSize = 19;
  cases.push_back({"BKHD of 19 bytes", BankWriter().Header(shortHeader).Bytes(), "snd: no BKHD chunk"});
  cases.push_back({"no BKHD", BankWriter().Chunk("JUNK", Filler(4)).Bytes(), "snd: no BKHD chunk"});
  BankHeader newer;
  newer.version = 113;
  cases.push_back(
      {"version 113", BankWriter().Header(newer).Bytes(), "snd: bank version 113 is not supported (only 88)"});
  cases.push_back({"payload past the end", BankWriter().Header().Raw(ChunkHeader("DATA", 5)).Raw(Filler(4)).Bytes(),
                   "snd: chunk DATA runs past the bank"});
  // The bad chunk comes before the header, and its size is reported rather than a missing BKHD:
  // bounds are checked for unknown tags, too.
  cases.push_back({"payload of an unknown chunk past the end",
                   BankWriter().Raw(ChunkHeader("ab\x01z", 0xFFFFFFFFu)).Header().Bytes(),
                   "snd: chunk ab\x01z runs past the bank"});
  // Entries are id, offset and size. Media 5 ends at 4 and fits; media 77 ends at 4 + 7 = 11, with
  // 10 bytes of DATA.
  cases.push_back({"media entry one byte past DATA",
                   BankWriter().Header().MediaIndex({{5, 0, 4}, {77, 4, 7}}).Data(Filler(10)).Bytes(),
                   "snd: media 77 runs past DATA"});
  // 0xFFFFFFF0 + 0x20 is 0x100000010. Cut to 32 bits that is 16, exactly the size of DATA, so a
  // 32-bit sum would let this entry through.
  cases.push_back({"media entry whose end passes 32 bits",
                   BankWriter().Header().MediaIndex({{9, 0xFFFFFFF0u, 0x20}}).Data(Filler(16)).Bytes(),
                   "snd: media 9 runs past DATA"});
  cases.push_back({"object body past the HIRC payload",
                   BankWriter().Header().Hirc({HircEntry{2, 1, Filler(6), 11}}).Bytes(),
                   "snd: HIRC object runs past the chunk"});
  return cases;
}

TEST(BankParse, FailuresNameTheBankAndTheReason) {
  for (const FailureCase& c : FailureCases()) {
    SCOPED_TRACE(c.name);
    Bank bank;
    std::string error;
    EXPECT_FALSE(bank.Parse("snd", Share(c.bank), c.offset, c.size.value_or(c.bank.size()), &error));
    EXPECT_EQ(error, c.expected);
  }
}

// A null error pointer is allowed. The capture starts before the first parse, so its empty text
// shows that no failure is logged instead.
TEST(BankParse, WithoutAnErrorStringFailuresReturnFalseAndSayNothing) {
  hv::test::LogCapture log;
  for (const FailureCase& c : FailureCases()) {
    Bank bank;
    EXPECT_FALSE(bank.Parse("snd", Share(c.bank), c.offset, c.size.value_or(c.bank.size()), nullptr)) << c.name;
  }
  EXPECT_EQ(log.Text(), "");
}

TEST(BankParse, RangeOutsideTheStorageIsReportedAlone) {
  const auto bytes = BankWriter().Header().Bytes();
  struct Range {
    std::uint64_t offset, size;
  };
  // The first two ranges end one byte late; the third is empty but starts past the end. In the
  // last two, offset + size wraps in 64 bits to 1, which a plain comparison of the sum with the
  // storage size would accept.
  for (Range r : {Range{0, bytes.size() + 1}, Range{1, bytes.size()}, Range{bytes.size() + 1, 0}, Range{~0ull, 2},
                  Range{2, ~0ull}}) {
    Bank bank;
    std::string error;
    EXPECT_FALSE(bank.Parse("snd", Share(bytes), r.offset, r.size, &error));
    EXPECT_EQ(error, "bank range outside its storage");
    EXPECT_TRUE(bank.Bytes().empty());
  }
  // Null storage and an empty vector are refused even for the range 0, 0, while an empty range in
  // a storage with bytes gets as far as the search for BKHD.
  for (auto storage : {std::shared_ptr<const std::vector<std::uint8_t>>{}, Share({})}) {
    Bank bank;
    std::string error;
    EXPECT_FALSE(bank.Parse("snd", storage, 0, 0, &error));
    EXPECT_EQ(error, "bank range outside its storage");
  }
}

TEST(BankParse, HeaderFieldsAndTheFeedbackBit) {
  struct Case {
    std::uint8_t flags;
    bool feedback;
  };
  for (Case c : {Case{0x00, false}, Case{0x01, true}, Case{0xFE, false}, Case{0xFF, true}}) {
    BankHeader h;
    h.bankId = 0x1D;
    h.languageId = 0x3A;
    h.flags = c.flags;
    h.fifthWord = 0xCAFEF00D;
    h.payloadSize = 24;  // bytes past the fifth word are ignored
    Bank bank;
    const Parsed r = ParseBytes(bank, BankWriter().Header(h).Bytes());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(bank.feedback, c.feedback) << int(c.flags);
    EXPECT_EQ(bank.version, 88u);
    EXPECT_EQ(bank.bankId, 0x1Du);
    EXPECT_EQ(bank.languageId, 0x3Au);
    EXPECT_EQ(bank.fifthHeaderWord, 0xCAFEF00Du);
    EXPECT_TRUE(bank.objects.empty());
    EXPECT_FALSE(bank.globalSettings);
    EXPECT_FALSE(bank.environmentCurves);
  }
}

// Version 113 fails when it stands in the only header, so this parse succeeds just because the
// version is judged on the last one, not on each header as it is read.
TEST(BankParse, HeaderOfExactlyTwentyBytesAndTheLastOfTwoHeaders) {
  BankHeader first;
  first.bankId = 1;
  first.version = 113;
  BankHeader second;
  second.bankId = 2;
  Bank bank;
  const Parsed r = ParseBytes(bank, BankWriter().Header(first).Header(second).Bytes());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(bank.bankId, 2u);
}

// Tags compare by case: read as HIRC, the one byte of "hirc" could not hold the object count and
// would fail. The tail of 7 bytes is one short of a chunk header.
TEST(BankParse, UnknownChunksAndShortTailAreIgnored) {
  const std::vector<std::uint8_t> tail = {1, 2, 3, 4, 5, 6, 7};
  Bank bank;
  const Parsed r =
      ParseBytes(bank, BankWriter().Chunk("ZZZZ", Filler(3)).Header().Chunk("hirc", Filler(1)).Raw(tail).Bytes());
  EXPECT_TRUE(r.ok) << r.error;
}

TEST(BankMedia, EntriesPointIntoDataByBankOffset) {
  // BKHD 28 bytes, DIDX 32 bytes, a filler chunk of 32: DATA's payload at 100.
  const auto data = Filler(40);
  // Index offsets count from the DATA payload, and Parse adds the place where that payload begins:
  // 100 + 16 = 116 and 100 + 24 = 124.
  const auto bytes =
      BankWriter().Header().MediaIndex({{0x100, 16, 8}, {0x200, 24, 16}}).Chunk("PADS", Filler(24)).Data(data).Bytes();
  Bank bank;
  const Parsed r = ParseBytes(bank, bytes);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(bank.dataOffset, 100u);
  ASSERT_EQ(bank.media.size(), 2u);
  EXPECT_EQ(bank.media[0].id, 0x100u);
  EXPECT_EQ(bank.media[0].offset, 116u);
  EXPECT_EQ(bank.media[0].size, 8u);
  // The second ends exactly at the end of DATA.
  EXPECT_EQ(bank.media[1].offset, 124u);
  EXPECT_EQ(bank.media[1].size, 16u);
  const auto media = bank.MediaBytes(bank.media[1]);
  EXPECT_EQ(std::vector<std::uint8_t>(media.begin(), media.end()),
            std::vector<std::uint8_t>(data.begin() + 24, data.end()));
}

TEST(BankMedia, IndexRemainderIsIgnored) {
  // An index record is three words, 12 bytes, so 25 bytes hold two records and one byte over.
  ByteWriter didx;
  for (std::uint32_t v : {1u, 0u, 2u, 2u, 2u, 3u}) didx.U32(v);
  didx.U8(0xFF);  // 25 bytes
  Bank bank;
  const Parsed r = ParseBytes(bank, BankWriter().Header().Chunk("DIDX", didx.bytes).Data(Filler(8)).Bytes());
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(bank.media.size(), 2u);
  EXPECT_EQ(bank.media[1].id, 2u);
}

// Either chunk may be absent without an error. With DATA alone dataOffset stays 0 as well,
// although the chunk is there.
TEST(BankMedia, IndexOrDataAloneGivesNoMedia) {
  for (const auto& bytes :
       {BankWriter().Header().MediaIndex({{1, 0, 4}}).Bytes(), BankWriter().Header().Data(Filler(4)).Bytes()}) {
    Bank bank;
    const Parsed r = ParseBytes(bank, bytes);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(bank.media.empty());
    EXPECT_EQ(bank.dataOffset, 0u);
  }
}

TEST(BankParse, BankAndMediaStayInTheSharedStorage) {
  const auto bankBytes = BankWriter().Header().MediaIndex({{3, 2, 5}}).Data(Filler(9)).Bytes();
  // The bank sits at offset 7 with five more bytes behind it. An entry running one byte past the
  // bank still lies within the storage, so the last check shows that MediaBytes stops at the
  // bank's end.
  std::vector<std::uint8_t> all(7 + bankBytes.size() + 5, 0xEE);
  std::copy(bankBytes.begin(), bankBytes.end(), all.begin() + 7);
  const auto storage = Share(all);
  Bank bank;
  std::string error;
  ASSERT_TRUE(bank.Parse("snd", storage, 7, bankBytes.size(), &error)) << error;
  EXPECT_EQ(bank.storage, storage);
  EXPECT_EQ(bank.Bytes().data(), storage->data() + 7);
  EXPECT_EQ(bank.Bytes().size(), bankBytes.size());
  ASSERT_EQ(bank.media.size(), 1u);
  const auto media = bank.MediaBytes(bank.media[0]);
  EXPECT_EQ(media.data(), storage->data() + 7 + bank.dataOffset + 2);
  EXPECT_EQ(media.size(), 5u);
  // An entry that is not this bank's gives nothing rather than other bytes.
  EXPECT_TRUE(bank.MediaBytes({1, static_cast<std::uint32_t>(bankBytes.size() - 2), 3}).empty());
}

TEST(BankHierarchy, ObjectsWithoutParserAreSkippedWhole) {
  // Types 0, 21, 42 and 255, bodies of several lengths; an error here would
  // come from losing the frame of the next object.
  const std::vector<HircEntry> objects = {
      {0, 10, Filler(0)}, {21, 11, Filler(40)}, {42, 12, Filler(3)}, {255, 13, Filler(17)}};
  Bank bank;
  Parsed r = ParseBytes(bank, BankWriter().Header().Hirc(objects).BankNames({{1, "after"}}).Bytes());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(bank.objects.empty());
  EXPECT_EQ(bank.bankNames.at(1), "after");

  // One more object announced than present: reading stopped exactly at the
  // end of the payload (4 count + 4 headers + 4 ids + 60 field bytes).
  BankWriter w;
  w.Header().Hirc(objects, 5);
  const std::size_t payload = w.LastPayloadOffset();
  Bank damaged;
  r = ParseBytes(damaged, w.Bytes());
  EXPECT_FALSE(r.ok);
  // The 60 field bytes are 0 + 40 + 3 + 17; each object adds 1 type byte, 4 size bytes and 4 id
  // bytes.
  EXPECT_EQ(r.error, fmt::format("snd: read past end at 0x{:X}", payload + 4 + 4 * 9 + 60));
}

TEST(BankHierarchy, CountZeroAndDamagedCounts) {
  Bank empty;
  Parsed r = ParseBytes(empty, BankWriter().Header().Hirc({}).Bytes());
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(empty.objects.empty());

  // A count no bank could hold fails on the first object that is not there,
  // without asking for memory for all of them.
  BankWriter w;
  w.Header().Hirc({{42, 1, Filler(2)}}, 0xFFFFFFFFu);
  Bank damaged;
  r = ParseBytes(damaged, w.Bytes());
  // The one object takes 1 + 4 + 4 + 2 = 11 bytes after the 4 of the count, and that is where the
  // second object is looked for.
  EXPECT_EQ(r.error, fmt::format("snd: read past end at 0x{:X}", w.LastPayloadOffset() + 4 + 11));

  // An object too short to hold its id.
  BankWriter shortBody;
  // The body announces 3 bytes and the id needs 4, so the read fails at the start of the id, after
  // 4 bytes of count and 5 of type and size.
  shortBody.Header().Hirc({{2, 1, {}, 3}});
  Bank noId;
  r = ParseBytes(noId, shortBody.Bytes());
  EXPECT_EQ(r.error, fmt::format("snd: read past end at 0x{:X}", shortBody.LastPayloadOffset() + 4 + 5));
}

TEST(BankNames, LastEntryOfAnIdWinsAndTrailingBytesAreIgnored) {
  auto payload = hv::test::audio::BankNamesPayload({{7, "first"}, {8, ""}, {7, "second"}});
  payload.push_back(0x42);
  Bank bank;
  const Parsed r = ParseBytes(bank, BankWriter().Header().Chunk("STID", payload).Bytes());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(bank.bankNames.size(), 2u);
  EXPECT_EQ(bank.bankNames.at(7), "second");
  EXPECT_EQ(bank.bankNames.at(8), "");
}

TEST(BankNames, SkippedWordMustBePresentAndNamesMustFit) {
  // The payload is a skipped word, the entry count, then id, length byte and characters. Three
  // bytes cut the skipped word short; 15 leave two of the five characters of "first". The reported
  // position is where the failing read starts: 0, or 8 + 4 + 1 = 13.
  for (std::size_t cut : {3u, 8u + 4u + 1u + 2u}) {
    auto payload = hv::test::audio::BankNamesPayload({{7, "first"}});
    payload.resize(cut);
    BankWriter w;
    w.Header().Chunk("STID", payload);
    Bank bank;
    const Parsed r = ParseBytes(bank, w.Bytes());
    const std::size_t failAt = cut == 3 ? 0 : 13;
    EXPECT_EQ(r.error, fmt::format("snd: read past end at 0x{:X}", w.LastPayloadOffset() + failAt));
  }
}

// The second state group and the second switch group have empty lists, so counts of 0 are read as
// well. The list lengths here fix the byte positions used in the damaged-count test; a change to
// one must go with the other.
hv::audio::GlobalSettings FullGlobalSettings() {
  hv::audio::GlobalSettings g;
  g.volumeThreshold = -48.5f;
  g.maxVoices = 96;
  g.stateGroups = {{0x10, 250, {{1, 2, 300}, {2, 1, 400}}}, {0x11, 0, {}}};
  g.switchGroupCurves = {{0x20, 0x21, {{0, 0, 4}, {100, 3, 1}}}, {0x22, 0x23, {}}};
  g.rtpcRamping = {{0x30, 1.5f}, {0x31, -2.0f}};
  return g;
}

hv::audio::EnvironmentCurves FullEnvironment() {
  hv::audio::EnvironmentCurves e;
  e.curves[0] = {true, 2, {{0, 0, 4}, {100, -12, 0}}};
  e.curves[1] = {false, 0, {}};
  e.curves[2] = {true, 5, {{0, 1, 9}}};
  e.curves[3] = {true, 1, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  return e;
}

TEST(BankGlobalChunks, SettingsAndEnvironmentReadBackWhole) {
  auto stmg = hv::test::audio::GlobalSettingsPayload(FullGlobalSettings());
  auto envs = hv::test::audio::EnvironmentCurvesPayload(FullEnvironment());
  // Copied before the trailing bytes go on, since the rewritten payloads must match without them.
  const auto stmgWritten = stmg;
  const auto envsWritten = envs;
  stmg.insert(stmg.end(), {9, 9, 9});  // ignored
  envs.push_back(9);
  Bank bank;
  const Parsed r = ParseBytes(bank, BankWriter().Header().Chunk("STMG", stmg).Chunk("ENVS", envs).Bytes());
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(bank.globalSettings);
  ASSERT_TRUE(bank.environmentCurves);
  EXPECT_EQ(hv::test::audio::GlobalSettingsPayload(*bank.globalSettings), stmgWritten);
  EXPECT_EQ(hv::test::audio::EnvironmentCurvesPayload(*bank.environmentCurves), envsWritten);
  // These values are checked by name, because a round trip alone passes when reader and writer
  // swap the same two fields.
  EXPECT_EQ(bank.globalSettings->stateGroups[0].transitions[1].transitionTime, 400u);
  EXPECT_EQ(bank.environmentCurves->curves[3].points[2].interpolation, 9u);
}

TEST(BankGlobalChunks, DamagedCountsFailAtTheFirstMissingRecord) {
  // Each list's count set to 0xFFFFFFFF (0xFFFF for the 16-bit ones) in turn.
  struct Case {
    std::string name;
    std::size_t countAt;  // in the payload
    std::size_t width;
  };
  // The positions follow from FullGlobalSettings: 4 + 2 bytes precede the state group count at 6,
  // and the first group's id and time put its transition count at 18. Two transitions of 12 bytes
  // and the empty second group lead to 58; the switch groups lead the same way to 70 and 110.
  const auto stmg = hv::test::audio::GlobalSettingsPayload(FullGlobalSettings());
  const auto envs = hv::test::audio::EnvironmentCurvesPayload(FullEnvironment());
  // State groups, transitions of the first group, switch groups, points of
  // the first switch group, RTPC ramping; points of the first ENVS curve.
  for (const Case& c : {Case{"STMG", 6, 4}, Case{"STMG", 18, 4}, Case{"STMG", 58, 4}, Case{"STMG", 70, 4},
                        Case{"STMG", 110, 4}, Case{"ENVS", 2, 2}}) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.countAt));
    auto payload = c.name == "STMG" ? stmg : envs;
    for (std::size_t i = 0; i < c.width; ++i) payload[c.countAt + i] = 0xFF;
    BankWriter w;
    w.Header().Chunk(c.name, payload);
    Bank bank;
    const Parsed r = ParseBytes(bank, w.Bytes());
    EXPECT_FALSE(r.ok);
    // rfind with position 0 gives 0 only when the text starts with this prefix; the address after
    // it is left open, as it depends on the case.
    EXPECT_EQ(r.error.rfind("snd: read past end at 0x", 0), 0u) << r.error;
  }
}

}  // namespace
