// Both JSON readers over the public JSONTestSuite parsing cases
// (tests/fixtures/jsontestsuite): every y_ file parses, every n_ file fails
// except the leniencies each reader keeps on purpose, listed here with the
// reason; i_ files get the answer each reader's rules give.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_reader.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

// HV_SOURCE_DIR has to name the root of the source tree. The path is only put together here; the
// folder is first opened when a test calls SuiteFiles.
const std::filesystem::path kSuite = std::filesystem::path(HV_SOURCE_DIR) / "tests/fixtures/jsontestsuite/test_parsing";

// One rule that a reader relaxes, with the n_ files that parse because of it. Both directions are
// tested, so a file belongs here exactly when the reader accepts it.
struct Leniency {
  const char* reason;
  std::vector<const char*> files;
};

// The data-file reader's documented leniencies.
const std::vector<Leniency> kStrictAllowed = {
    {"trailing commas are accepted",
     {"n_array_extra_comma.json", "n_array_number_and_comma.json", "n_object_trailing_comma.json",
      "n_object_lone_continuation_byte_in_key_and_trailing_comma.json"}},
    {"comments are skipped as whitespace",
     {"n_object_trailing_comment.json", "n_object_trailing_comment_slash_open.json",
      "n_structure_object_with_comment.json"}},
    {"a number is the run of number characters the standard conversion reads from its start",
     {"n_number_+1.json", "n_number_-01.json", "n_number_-1.0..json", "n_number_-2..json",
      "n_number_.2e-3.json", "n_number_0.1.2.json", "n_number_0.3e+.json", "n_number_0.3e.json",
      "n_number_0.e1.json", "n_number_0_capital_E+.json", "n_number_0_capital_E.json", "n_number_0e+.json",
      "n_number_0e.json", "n_number_1.0e+.json", "n_number_1.0e-.json", "n_number_1.0e.json",
      "n_number_1eE2.json", "n_number_2.e+3.json", "n_number_2.e-3.json", "n_number_2.e3.json",
      "n_number_9.e+.json", "n_number_expression.json", "n_number_invalid+-.json",
      "n_number_neg_int_starting_with_zero.json", "n_number_neg_real_without_int_part.json",
      "n_number_real_without_fractional_part.json", "n_number_starting_with_dot.json",
      "n_number_with_leading_zero.json"}},
    {"raw control characters inside strings are kept",
     {"n_string_unescaped_ctrl_char.json", "n_string_unescaped_newline.json", "n_string_unescaped_tab.json"}},
};

// The update side's reader: its scalars are unchecked words and any escaped
// character stands for itself.
const std::vector<Leniency> kLenientAllowed = {
    {"any run of letters, digits, '+', '-' and '.' is a scalar kept as text",
     {"n_array_just_minus.json",
      "n_incomplete_false.json",
      "n_incomplete_null.json",
      "n_incomplete_true.json",
      "n_number_++.json",
      "n_number_+1.json",
      "n_number_+Inf.json",
      "n_number_-01.json",
      "n_number_-1.0..json",
      "n_number_-2..json",
      "n_number_-NaN.json",
      "n_number_.-1.json",
      "n_number_.2e-3.json",
      "n_number_0.1.2.json",
      "n_number_0.3e+.json",
      "n_number_0.3e.json",
      "n_number_0.e1.json",
      "n_number_0_capital_E+.json",
      "n_number_0_capital_E.json",
      "n_number_0e+.json",
      "n_number_0e.json",
      "n_number_1.0e+.json",
      "n_number_1.0e-.json",
      "n_number_1.0e.json",
      "n_number_1eE2.json",
      "n_number_2.e+3.json",
      "n_number_2.e-3.json",
      "n_number_2.e3.json",
      "n_number_9.e+.json",
      "n_number_Inf.json",
      "n_number_NaN.json",
      "n_number_expression.json",
      "n_number_hex_1_digit.json",
      "n_number_hex_2_digits.json",
      "n_number_infinity.json",
      "n_number_invalid+-.json",
      "n_number_invalid-negative-real.json",
      "n_number_minus_infinity.json",
      "n_number_minus_sign_with_trailing_garbage.json",
      "n_number_neg_int_starting_with_zero.json",
      "n_number_neg_real_without_int_part.json",
      "n_number_neg_with_garbage_at_end.json",
      "n_number_real_garbage_after_e.json",
      "n_number_real_without_fractional_part.json",
      "n_number_starting_with_dot.json",
      "n_number_with_alpha.json",
      "n_number_with_alpha_char.json",
      "n_number_with_leading_zero.json",
      "n_object_bad_value.json",
      "n_string_single_string_no_double_quotes.json",
      "n_structure_capitalized_True.json"}},
    {"an escaped character other than n, t, b, f, r and u stands for itself",
     {"n_string_backslash_00.json", "n_string_escape_x.json", "n_string_escaped_ctrl_char_tab.json",
      "n_string_escaped_emoji.json", "n_string_incomplete_surrogate_escape_invalid.json",
      "n_string_invalid_backslash_esc.json", "n_string_invalid_utf8_after_escape.json",
      "n_string_unicode_CapitalU.json"}},
    {"raw control characters inside strings are kept",
     {"n_string_unescaped_ctrl_char.json", "n_string_unescaped_newline.json", "n_string_unescaped_tab.json"}},
    {"whitespace is what isspace accepts, form feed included", {"n_structure_whitespace_formfeed.json"}},
};

// i_ files: what each reader's rules make of them. Files not listed parse
// with both readers (strings with unpaired surrogates or bytes that are not
// UTF-8 are kept as bytes; integers past 64 bits are text or doubles).
struct ImplementationCase {
  // Expected result of json::Parse, the reader for data files.
  bool strictParses;
  // Compared in full, byte position included, so a change of wording or of the reported position
  // fails the test. Rows that parse leave it empty, and it is not looked at for them.
  const char* strictError;  // when it fails
  // Expected result of JsonReader, which reports only success or failure here, so there is no
  // message to go with it.
  bool lenientParses;
};
// The number rows differ because json::Parse converts to a double and refuses what is out of
// range, while JsonReader keeps the text. Their position is byte 1 because number errors point at
// the start of the number, one byte into the file. The 500 nested arrays go past both limits, 256
// levels in one reader and 16 in the other.
const std::map<std::string, ImplementationCase> kImplementationDefined = {
    {"i_number_double_huge_neg_exp.json", {false, "bad number at byte 1", true}},
    {"i_number_huge_exp.json", {false, "bad number at byte 1", true}},
    {"i_number_neg_int_huge_exp.json", {false, "bad number at byte 1", true}},
    {"i_number_pos_double_huge_exp.json", {false, "bad number at byte 1", true}},
    {"i_number_real_neg_overflow.json", {false, "bad number at byte 1", true}},
    {"i_number_real_pos_overflow.json", {false, "bad number at byte 1", true}},
    {"i_number_real_underflow.json", {false, "bad number at byte 1", true}},
    {"i_string_UTF-16LE_with_BOM.json", {false, "unknown value at byte 0", false}},
    {"i_string_utf16BE_no_BOM.json", {false, "unknown value at byte 0", false}},
    {"i_string_utf16LE_no_BOM.json", {false, "unknown value at byte 1", false}},
    {"i_structure_500_nested_arrays.json", {false, "nested too deep at byte 257", false}},
    // Only the data-file reader skips a byte-order mark.
    {"i_structure_UTF-8_BOM_empty_object.json", {true, "", false}},
};

// Joins the file names of all entries into one set and drops the grouping by reason. Storing
// std::string makes lookups compare the names themselves rather than pointers, and a name listed
// under two reasons still counts once.
std::set<std::string> Allowed(const std::vector<Leniency>& list) {
  std::set<std::string> out;
  for (const auto& l : list) out.insert(l.files.begin(), l.files.end());
  return out;
}

// What both readers made of the same bytes. The flags start as false, so a result counts as a
// failure until a reader reports success.
struct Outcome {
  bool strictOk = false;
  // Filled through the pointer given to json::Parse; the tests compare it only for files that this
  // reader refused.
  std::string strictError;
  bool lenientOk = false;
};

// Runs each reader over one file with fresh targets, so nothing carries over from the file before.
Outcome RunBoth(const std::filesystem::path& file) {
  // Read as raw bytes because some files hold invalid UTF-8 or UTF-16 text, which has to reach the
  // readers unchanged.
  const std::vector<unsigned char> bytes = test::ReadFileBytes(file);
  // Built from the full range, so a zero byte, common in UTF-16 text, doesn't cut the input short.
  // Both readers use this one string, which stays alive until they are done.
  const std::string text(bytes.begin(), bytes.end());
  Outcome o;
  json::Value value;
  o.strictOk = json::Parse(text, value, &o.strictError);
  JsonNode node;
  JsonReader reader(text);
  o.lenientOk = reader.ParseDocument(node);
  return o;
}

// Picks the files of one group by the start of their names: 'n' takes n_array_just_minus.json and
// passes over i_number_huge_exp.json. If the folder is missing, directory_iterator throws and the
// calling test fails.
std::vector<std::filesystem::path> SuiteFiles(char prefix) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(kSuite)) {
    const std::string name = entry.path().filename().string();
    // The size check comes first so that name[1] exists, and it also passes over a name that is
    // nothing but the prefix.
    if (name.size() > 2 && name[0] == prefix && name[1] == '_') out.push_back(entry.path());
  }
  // A directory is listed in no particular order; sorting keeps the order of failures the same
  // from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(JsonTestSuite, EveryAcceptFileParsesWithBothReaders) {
  const auto files = SuiteFiles('y');
  // Without this check an empty folder would let the test pass with nothing parsed.
  ASSERT_FALSE(files.empty()) << kSuite;
  for (const auto& file : files) {
    const Outcome o = RunBoth(file);
    // EXPECT rather than ASSERT, so one run reports every file that a reader gets wrong, with the
    // data-file reader's own message.
    EXPECT_TRUE(o.strictOk) << file.filename() << ": " << o.strictError;
    EXPECT_TRUE(o.lenientOk) << file.filename();
  }
}

TEST(JsonTestSuite, RejectFilesFailExceptDocumentedLeniencies) {
  const std::set<std::string> strictAllowed = Allowed(kStrictAllowed);
  const std::set<std::string> lenientAllowed = Allowed(kLenientAllowed);
  const auto files = SuiteFiles('n');
  ASSERT_FALSE(files.empty());
  // Collects the names met in the folder for the reverse check after the loop.
  std::set<std::string> seen;
  for (const auto& file : files) {
    const std::string name = file.filename().string();
    seen.insert(name);
    const Outcome o = RunBoth(file);
    // An allow-listed file that fails means the list no longer describes the
    // reader: keep both directions exact.
    EXPECT_EQ(o.strictOk, strictAllowed.count(name) == 1) << "data-file reader, " << name;
    // The two lists are independent. For n_number_Inf.json the check above wants a failure, as
    // only the update reader lists it, and this one wants success.
    EXPECT_EQ(o.lenientOk, lenientAllowed.count(name) == 1) << "update reader, " << name;
    // Applies to each refused file, listed or not: a message without a byte position counts as a
    // failure even when refusing was right.
    if (!o.strictOk) {
      EXPECT_NE(o.strictError.find(" at byte "), std::string::npos) << name << ": " << o.strictError;
    }
  }
  // The loop above visits only files that exist, so an entry whose fixture was renamed or removed
  // would go unnoticed without this pass over the lists.
  for (const auto& name : strictAllowed) EXPECT_EQ(seen.count(name), 1u) << "missing fixture " << name;
  for (const auto& name : lenientAllowed) EXPECT_EQ(seen.count(name), 1u) << "missing fixture " << name;
}

TEST(JsonTestSuite, ImplementationDefinedFilesFollowEachReadersRules) {
  const auto files = SuiteFiles('i');
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    const std::string name = file.filename().string();
    const Outcome o = RunBoth(file);
    const auto it = kImplementationDefined.find(name);
    // A file without a row is expected to parse with both readers, so a new i_ file that either
    // one refuses fails until it gets a row.
    const ImplementationCase expected = it == kImplementationDefined.end() ? ImplementationCase{true, "", true}
                                                                           : it->second;
    EXPECT_EQ(o.strictOk, expected.strictParses) << name << ": " << o.strictError;
    // The message is compared only for expected failures. If the file parses after all, the check
    // above has already failed.
    if (!expected.strictParses) {
      EXPECT_EQ(o.strictError, expected.strictError) << name;
    }
    EXPECT_EQ(o.lenientOk, expected.lenientParses) << name;
  }
}

}  // namespace
}  // namespace hv
