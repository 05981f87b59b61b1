// The refusals of the date's and the theater's starts.
#include "app/loop/extra_starts.h"

#include <gtest/gtest.h>

#include "support/common/log_capture.h"

namespace hv {
namespace {

TEST(ExtraStarts, TheDateNeedsTheUiAndNoOtherExtra) {
  struct Case {
    ExtraStartState state;
    bool starts;
    const char* line;
  };
  // The state's fields are, in order: the date runs, the theater runs, the UI is up. Each refusal
  // differs from the starting row in one field. A running date or theater is named as the reason,
  // while a missing UI gives the bare line.
  const Case cases[] = {
      {{false, false, true}, true, nullptr},
      {{true, false, true}, false, "nerith date: cannot start (menu), already running"},
      {{false, true, true}, false, "nerith date: cannot start (menu), the theater runs"},
      {{false, false, false}, false, "nerith date: cannot start (menu)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "starts");
    test::LogCapture log;
    // The first argument is who asks; it comes back in parentheses in the refusal line.
    EXPECT_EQ(DateMayStart("menu", c.state), c.starts);
    if (c.line != nullptr) {
      EXPECT_EQ(log.LinesStartingWith(c.line).size(), 1u);
    } else {
      // A start that is allowed must log nothing under this prefix.
      EXPECT_TRUE(log.LinesStartingWith("nerith date: ").empty());
    }
  }
}

TEST(ExtraStarts, OnlyScenesAndModelsOpenInTheTheater) {
  const ExtraStartState ready{false, false, true};
  struct Case {
    const char* id;
    ExtraStartState state;
    TheaterRequest answer;
    const char* line;
  };
  // An unknown id and a known entry of the wrong kind are both refused, but with different lines.
  // For an entry that could open, a running date is named, while a running theater or a missing UI
  // gives the bare line. The id "-" asks for the end and is answered before the date is
  // considered.
  const Case cases[] = {
      {"-", ready, TheaterRequest::kEnd, nullptr},
      {"preface", ready, TheaterRequest::kOpen, nullptr},       // a scene
      {"nerith_stand", ready, TheaterRequest::kOpen, nullptr},  // a model
      {"photo_tree", ready, TheaterRequest::kRefused, "archive: photo_tree cannot open in the theater"},
      {"no_such", ready, TheaterRequest::kRefused, "archive: no_such cannot open (no such entry)"},
      {"nosuch", ready, TheaterRequest::kRefused, "archive: nosuch cannot open (no such entry)"},
      {"radio_news", ready, TheaterRequest::kRefused, "archive: radio_news cannot open in the theater"},  // a voice
      {"teaser", ready, TheaterRequest::kOpen, nullptr},  // a scene with a key of its own
      {"preface", {false, true, true}, TheaterRequest::kRefused, "archive: preface cannot open"},
      {"preface", {false, false, false}, TheaterRequest::kRefused, "archive: preface cannot open"},
      {"preface", {true, false, true}, TheaterRequest::kRefused, "archive: preface cannot open, the date runs"},
      {"nerith_stand", {true, false, true}, TheaterRequest::kRefused, "archive: nerith_stand cannot open, the date runs"},
      {"-", {true, false, true}, TheaterRequest::kEnd, nullptr},  // ending a theater is always allowed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    test::LogCapture log;
    EXPECT_EQ(ArchiveEntryRequest(c.id, c.state), c.answer);
    if (c.line != nullptr) {
      // Stops the test on a wrong count, since the next check reads element 0. The comparison
      // there is of the full line, so a bare refusal cannot pass with a reason added.
      ASSERT_EQ(log.LinesStartingWith("archive: ").size(), 1u);
      EXPECT_EQ(log.LinesStartingWith("archive: ")[0], c.line);
    }
  }
}

}  // namespace
}  // namespace hv
