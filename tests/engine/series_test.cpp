// Subject stems: what a later part without the file's name is known by.
#include <gtest/gtest.h>

#include "engine/series.h"

namespace {

TEST(SubjectStem, CounterAndRepliesTakenOff) {
  struct Case {
    const char* line;
    const char* stem;
  } cases[] = {
      {"Subject: pictures - hdf.gif (1/4)\n", "pictures - hdf.gif"},
      {"Subject: Re: pictures (2/4)\r\n", "pictures"},
      {"subject: RE: Fwd: re:  Pictures   [3/4] -\n", "pictures"},
      {"Subject: Holiday [03/12] - \"img03.jpg\" (1/5)\n", "holiday [03/12] - \"img03.jpg\""},
      {"Subject: big.zip part 2 of 7\n", "big.zip part"},
      {"Subject: hdf.gif (1 / 4) \n", "hdf.gif"},
      {"Subject: no counter here\n", ""},
      {"Subject: (2/4)\n", ""},
      {"From: pictures (2/4)\n", ""},
  };
  for (const Case& c : cases) {
    char stem[StemSize];
    subjectStem(c.line, stem, sizeof stem);
    EXPECT_STREQ(stem, c.stem) << c.line;
  }
}

// Only an equal stem fits: first words would take another posting's
// replies ("Re: pictures (2/3)" of a series whose first part is missing).
TEST(SubjectStem, FitsOnlyWhenEqual) {
  EXPECT_FALSE(stemFits("pictures", "pictures - hdf.gif"));
  EXPECT_TRUE(stemFits("pictures - hdf.gif", "pictures - hdf.gif"));
  EXPECT_TRUE(stemFits("pictures", "pictures"));
  EXPECT_FALSE(stemFits("pic", "pictures - hdf.gif"));
  EXPECT_FALSE(stemFits("pictures - cat.gif", "pictures - hdf.gif"));
  EXPECT_FALSE(stemFits("", "pictures"));
}

}  // namespace
