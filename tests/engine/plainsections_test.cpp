// Further sections in plain text (lines that look encoded by chance among
// text that names nothing): the run owes such a section the read its turn
// would make, and makes it before the section is read next.
#include <string>
#include <vector>

#include "engine/decoder.h"
#include "engine/run.h"
#include "engine_test_util.h"

namespace vyktest {
namespace {

struct PlainCase {
  const char* name;
  const char* above;  // text between the two runs, above the further one
  int owed;           // reads the run leaves owed to the further section
};

TEST_F(EngineTest, PlainFurtherSectionsAreReadWhenNextAsked) {
  // Body lines of a real uuencoded file, with no begin line: a run that
  // names no file, twice, and numbers only the run's read of the further
  // section finds (behind its run, to the end of the input).
  const std::vector<std::string> uu = splitLines(readFile(fixturePath("chance.uue")));
  const std::string run = joinLines(uu, 1, uu.size() - 2);
  const PlainCase cases[] = {
      {"plain text", "Some words, page 4/9 of them\n", 1},
      {"a subject line", "Subject: words 4/9\n", 0},
      {"a MIME name", "Content-Type: text/plain; name=\"a.txt\"\n", 0},
  };
  for (const PlainCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text =
        "Words above\n\n" + run + "\nMore words\n" + c.above + "\n" + run + "\nA line 2/5 behind it\n";
    writeFile(path("input.txt"), text);
    Fnames* rec = addRecord("input.txt");
    fnames.clear();
    QuietView view;
    {
      DecodingRun r(view);
      EXPECT_EQ(r.run({rec}), RunOutcome::Finished);
    }
    EXPECT_EQ(view.lines, std::vector<std::string>{"input.txt had stuff in it."});
    Fnames* section = rec->nextFname;
    ASSERT_TRUE(section && isSectionRecord(section));
    EXPECT_EQ(section->readsOwed, c.owed);
    if (c.owed == 0) {
      // Read at its turn: the numbers behind its run are its own.
      EXPECT_EQ(section->part, 2);
      EXPECT_EQ(section->of, 5);
      continue;
    }
    // The scan knows the numbers above the run; the owed read finds the
    // rest before anything else is read.
    EXPECT_EQ(section->part, 4);
    EXPECT_EQ(section->of, 9);
    fnames.addItem(section);
    pointer = fnames.numItems() - 1;
    FInfo expected;
    expected.part = 7;
    expected.of = 8;
    vykio::Reader* in = openReader(path("input.txt"));
    EXPECT_EQ(scanFile(in, expected), 0);
    EXPECT_EQ(section->readsOwed, 0);
    EXPECT_EQ(section->part, 2);
    EXPECT_EQ(section->of, 5);
    fnames.clear();
  }
}

}  // namespace
}  // namespace vyktest
