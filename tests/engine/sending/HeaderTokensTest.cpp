// Header line tokens: page numbers with and without a cover, date and time, the letters, a token
// running to the next blank, "$" inside a replacement, and the 255-character cut.
#include "engine/sending/HeaderTokens.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/session/FaxSessionRec.h"
#include "platform/Clock.h"

namespace {

using namespace qv;

struct PageCase {
  int coverPages;
  bool sendingCover;
  int page;
  const char* expected;
};

TEST(HeaderTokens, PagesWithAndWithoutACover) {
  TFaxSessionRec s;
  s.PageCount = 3;
  const PageCase cases[] = {
      {0, false, 1, "Page 1 of 3"}, {0, false, 3, "Page 3 of 3"}, {1, true, 1, "Page 1 of 4"},
      {1, false, 1, "Page 2 of 4"}, {1, false, 3, "Page 4 of 4"},
  };
  for (const PageCase& c : cases) {
    s.CoverPages = c.coverPages;
    s.SendingCover = c.sendingCover;
    s.Page = c.page;
    EXPECT_EQ(ExpandHeaderTokens(s, "Page $P of $N"), c.expected) << c.coverPages << c.page;
  }
}

TEST(HeaderTokens, LettersDateAndTime) {
  ManualClock clock;
  ScopedDefaultClock scope(clock);
  TFaxSessionRec s;
  s.StationID = "+1 555 0100";
  s.HeaderSender = "Ann";
  s.HeaderRecipient = "Bob";
  s.HeaderTitle = "Plans";
  EXPECT_EQ(ExpandHeaderTokens(s, "$I $F $R $S"), "+1 555 0100 Ann Bob Plans");
  EXPECT_EQ(ExpandHeaderTokens(s, "$D $d $T"), DateText() + " " + DateText() + " " + TimeText());
  EXPECT_FALSE(DateText().empty());
  EXPECT_FALSE(TimeText().empty());
  // Unknown letters and a lone "$" vanish; a token runs to the next blank, all of it replaced.
  EXPECT_EQ(ExpandHeaderTokens(s, "a $X b $ c"), "a  b  c");
  EXPECT_EQ(ExpandHeaderTokens(s, "On $D. ok"), "On " + DateText() + " ok");
  EXPECT_EQ(ExpandHeaderTokens(s, "end$"), "end");
  EXPECT_EQ(ExpandHeaderTokens(s, "no tokens"), "no tokens");
}

TEST(HeaderTokens, DollarInsideAReplacementEnds) {
  TFaxSessionRec s;
  s.StationID = "$I$I";
  s.HeaderSender = "$F and $S";
  s.HeaderTitle = "T";
  EXPECT_EQ(ExpandHeaderTokens(s, "[$I] $F $S"), "[$I$I $F and $S T");
}

TEST(HeaderTokens, CutAt255) {
  TFaxSessionRec s;
  s.HeaderTitle = std::string(200, 't');
  const std::string text = std::string(248, 'x') + " $S end";
  const std::string out = ExpandHeaderTokens(s, text);
  EXPECT_EQ(out.size(), 255u);
  EXPECT_EQ(out, std::string(248, 'x') + " " + std::string(6, 't'));
  // A text over 255 characters is cut before expanding.
  EXPECT_EQ(ExpandHeaderTokens(s, std::string(300, 'y')).size(), 255u);
}

} // namespace
