// Whole files from real encoders through the calls a decoding run makes:
// a fresh FInfo, scanFile, then mainDecode into the output file for as long
// as the answers ask for it, following a split file round the queue.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/decoder.h"
#include "engine/structs.h"
#include "engine_test_util.h"

namespace {

using vyktest::EngineTest;
using vyktest::fixturePath;
using vyktest::joinLines;
using vyktest::readFile;
using vyktest::splitLines;

// Adds to EngineTest a small run loop over a queue of input files. The records it creates are kept
// in records_, so EngineTest::TearDown frees them and the tests must not.
class EndToEnd : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Ends in a slash because a path is made by simply joining inpath and fname. It is a member so
    // that its buffer outlives the records that are given its data().
    fixtureDir_ = std::string(VYK_FIXTURES) + "/";
  }

  // A queue record for an input file read from `dir` (the fixtures by
  // default); outputs go to the scratch directory.
  Fnames* queued(const std::string& fname, char* dir = nullptr) {
    // The record is owned by records_ but is not in `fnames` yet: decodeQueue adds it, or the test
    // does so itself. A `dir` passed in must end in a slash too.
    auto* rec = new Fnames();
    records_.push_back(rec);
    rec->fname = fname.c_str();
    rec->inpath = dir ? dir : fixtureDir_.data();
    rec->outpath = dirSlash_.data();
    return rec;
  }

  // The run over a queue, reduced to its engine calls and its status lines:
  // every queue entry is scanned; a new encoded file is decoded part by part,
  // and the next part is searched once round the queue from the file after
  // the last part found.
  std::vector<std::string> decodeQueue(const std::vector<Fnames*>& queue) {
    std::vector<std::string> log;
    for (Fnames* rec : queue) fnames.addItem(rec);
    // `entries` and `pointer` are globals shared with the engine: scanFile and mainDecode get no
    // record as an argument, so both must be right before either is called.
    entries = static_cast<int>(queue.size());
    FILE* out = nullptr;
    // Setting `out` to null lets this run again at every exit, and lets the loop tell whether an
    // output file is open.
    auto closeOut = [&] {
      if (out) std::fclose(out);
      out = nullptr;
    };
    // `entries` is read afresh on each turn because it can grow during the run. The single record
    // of two.txt must give two finished files, yet the inner loop ends at the first; the second is
    // reached only through a further entry.
    for (int point = 0; point < entries; ++point) {
      pointer = point;
      // A record that was decoded has status 0. Parts already used up by an earlier search are
      // therefore passed over here and do not start a file of their own.
      if (fnames[pointer]->status == 0) continue;
      closeOut();
      // One FInfo serves all parts of one encoded file, so it lives outside the inner loop; a new
      // queue entry begins with an empty one.
      FInfo info;
      int searchStart = point;
      for (;;) {
        Fnames* rec = fnames[pointer];
        std::string name = rec->fname.c_str();
        vykio::Reader* in = vykio::openInput((std::string(rec->inpath) + rec->fname).c_str());
        if (!in) {
          ADD_FAILURE() << "cannot open " << rec->fname;
          closeOut();
          return log;
        }
        int r = scanFile(in, info);
        // Holds the answer that decides whether to go on: scanFile's, or mainDecode's once a part
        // was decoded. Only 0 continues the search.
        int last = r;
        if (r == -1) {
          vykio::closeInput(in);
          log.push_back(name + " was not an encoded file.");
          break;
        }
        // Nothing was found to decode and there is no part number either, so there is no series to
        // follow through the queue.
        if (r == 0 && info.part + info.aolPart == 0) {
          vykio::closeInput(in);
          log.push_back(name + " had stuff in it.");
          break;
        }
        // A numbered part, but not one to decode now: try the next entry with the same `info`.
        if (r == 0) {
          vykio::closeInput(in);
          ++pointer;
        } else {
          // Answer 2 starts a new output file. Any other answer that gets here goes on writing to
          // the file opened by an earlier part.
          if (r == 2) {
            closeOut();
            std::string outPath = std::string(rec->outpath) + info.fname;
            log.push_back("Begin decoding " + name + " to file " + outPath);
            out = std::fopen(outPath.c_str(), "wb");
          }
          if (!out) {
            vykio::closeInput(in);
            log.push_back(name + ": part found with no output file");
            break;
          }
          // Answers 1 when the encoded file is complete, 0 when another part must follow, -1 for a
          // short line and anything lower for a failed write.
          int d = mainDecode(in, out);
          vykio::closeInput(in);
          if (d == -1) {
            log.push_back(name + " has a short line.");
            break;
          }
          if (d < -1) {
            log.push_back("Disk Error");
            closeOut();
            return log;
          }
          log.push_back("Completed on file " + name);
          // Taken before `pointer` moves on, so the search for the next part begins one entry
          // later and ends when it comes back to this one.
          searchStart = pointer;
          if (d == 1) log.push_back("Finished with " + std::string(info.fname) + ".");
          ++pointer;
          last = d;
        }
        if (last != 0) break;
        // The wrap must come before the comparison. With a single entry, `pointer` goes from 0 to
        // 1, wraps to 0 and equals searchStart, which ends the search; unwrapped, it would index
        // past the queue.
        if (pointer >= entries) pointer = 0;
        if (pointer == searchStart) {
          log.push_back("Could not find next section.");
          break;
        }
      }
    }
    closeOut();
    clearFnames();
    return log;
  }

  static int count(const std::vector<std::string>& log, const std::string& prefix) {
    // A search backwards from position 0 can match only at the start of the line, so the text is
    // counted as a prefix and not where it appears later.
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  static std::string joined(const std::vector<std::string>& log) {
    std::string s;
    for (const std::string& l : log) s += l + "\n";
    return s;
  }

  std::string fixtureDir_;
};

// Makes the engine calls directly instead of through decodeQueue, so that the record's type and
// status can be checked after each file.
TEST_F(EndToEnd, SinglePartFilesDecodeByteForByte) {
  struct Case {
    const char* fixture;
    // The type expected in the record after decoding: 1 for the uuencode files, 2 for the xx file,
    // 3 for the base64 ones.
    int type;
  } cases[] = {
      {"sample.uue", 1},       // sharutils uuencode
      {"sample-crlf.uue", 1},  // the same with CR LF line ends
      {"sample.xxe", 2},       // uuenview -x
      {"sample-uum.txt", 3},   // uuencode -m under a MIME header
      {"sample-b64.txt", 3},   // coreutils base64 under a MIME header
      {"sample.mail", 3},      // mpack
  };
  std::string original = readFile(fixturePath("sample.bin"));
  for (const Case& c : cases) {
    // Empties the queue so that this case's record is its only one, in keeping with `entries`
    // being 1.
    clearFnames();
    Fnames* rec = queued(c.fixture);
    fnames.addItem(rec);
    pointer = fnames.numItems() - 1;
    entries = 1;

    FInfo info;
    vykio::Reader* in = openReader(fixtureDir_ + c.fixture);
    ASSERT_EQ(scanFile(in, info), 2) << c.fixture;
    EXPECT_STREQ(info.fname, "sample.bin") << c.fixture;
    FILE* out = openOutput(c.fixture + std::string(".out"));
    EXPECT_EQ(mainDecode(in, out), 1) << c.fixture;
    EXPECT_EQ(rec->type, c.type) << c.fixture;
    EXPECT_EQ(rec->status, 0) << c.fixture;
    // Compared as a truth value, so a mismatch does not print whole binary files into the test
    // log.
    EXPECT_TRUE(closeAndRead(out, c.fixture + std::string(".out")) == original) << c.fixture;
  }
}

TEST_F(EndToEnd, TwoEncodedFilesInOneInputFile) {
  std::vector<std::string> log = decodeQueue({queued("two.txt")});
  EXPECT_EQ(count(log, "Begin decoding"), 2) << joined(log);
  EXPECT_EQ(count(log, "Finished with"), 2) << joined(log);
  EXPECT_TRUE(readFile(path("one.bin")) == readFile(fixturePath("sample.bin")));
  EXPECT_TRUE(readFile(path("other.bin")) == readFile(fixturePath("other.bin")));
}

class SplitPosting : public EndToEnd, public ::testing::WithParamInterface<std::vector<int>> {};

TEST_P(SplitPosting, TenPartsReassembleInAnyQueueOrder) {
  // Part 4 starts with a data line that reads "3/7": taken as its part
  // number, it would hide that part from the search.
  std::vector<std::string> p4 = splitLines(readFile(fixturePath("posting.p04")));
  // Makes sure the fixture still holds the misleading line; without it the test would pass and
  // prove nothing about that case.
  ASSERT_TRUE(
      std::any_of(p4.begin(), p4.end(), [](const std::string& l) { return l.rfind("M3/7", 0) == 0; }));

  std::vector<Fnames*> queue;
  for (int part : GetParam())
    queue.push_back(queued("posting.p" + std::string(part < 10 ? "0" : "") + std::to_string(part)));
  std::vector<std::string> log = decodeQueue(queue);
  EXPECT_EQ(count(log, "Begin decoding posting.p01"), 1) << joined(log);
  EXPECT_EQ(count(log, "Completed on file"), 10) << joined(log);
  EXPECT_EQ(count(log, "Finished with posting.bin."), 1) << joined(log);
  EXPECT_EQ(count(log, "Could not find next section."), 0) << joined(log);
  EXPECT_TRUE(readFile(path("posting.bin")) == readFile(fixturePath("posting.bin")));
}

// In the reversed order part 1 stands at index 9. The search for part 2 wraps to index 0 and
// passes parts 10 to 3 before it finds it at index 8.
INSTANTIATE_TEST_SUITE_P(Orders, SplitPosting,
                         ::testing::Values(std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                                           std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
                                           std::vector<int>{3, 1, 7, 10, 2, 9, 5, 4, 8, 6}));

// Real postings (tests/e2e/fixtures/make_postings.sh) in every queue order:
// a newsreader's three parts with signatures and stripped blanks, a series
// numbered "#n(m)" in its subjects, and four yEnc parts.
class RealSeries : public EndToEnd, public ::testing::WithParamInterface<std::vector<int>> {
 protected:
  std::vector<std::string> decodeOrder(const std::string& prefix, std::vector<int> order) {
    // Must be set before the records are made, as they are given this string's data().
    e2eDir_ = std::string(E2E_FIXTURES) + "/";
    std::vector<Fnames*> queue;
    for (int part : order) queue.push_back(queued(prefix + std::to_string(part), e2eDir_.data()));
    return decodeQueue(queue);
  }
  std::string e2eDir_;
};

TEST_P(RealSeries, DecodesInEveryQueueOrder) {
  std::vector<int> order = GetParam();
  // The parameter also selects the series: three numbers mean "agent.", four mean "aol.", and four
  // with a negative first mean "yenc.". So {-2, 1, 3, 4} queues yenc.2, yenc.1, yenc.3 and yenc.4.
  // The sign is read before the loop below removes it.
  const bool four = order.size() == 4;
  const bool yenc = four && order.front() < 0;
  for (int& p : order) p = p < 0 ? -p : p;
  const std::string name = yenc ? "ydata.bin" : four ? "gators.gif" : "zeros.bin";
  std::vector<std::string> log = decodeOrder(yenc ? "yenc." : four ? "aol." : "agent.", order);
  EXPECT_EQ(count(log, "Completed on file"), int(order.size())) << joined(log);
  EXPECT_EQ(count(log, "Finished with " + name + "."), 1) << joined(log);
  EXPECT_EQ(count(log, "Could not find next section."), 0) << joined(log);
  EXPECT_TRUE(readFile(path(name)) == readFile(e2eDir_ + name)) << joined(log);
}

std::vector<std::vector<int>> everyOrder(int n) {
  std::vector<int> v;
  // next_permutation goes through all orders only from the sorted one. The do loop keeps that
  // first order as well: 6 orders for n = 3, 24 for n = 4.
  for (int i = 1; i <= n; ++i) v.push_back(i);
  std::vector<std::vector<int>> all;
  do all.push_back(v);
  while (std::next_permutation(v.begin(), v.end()));
  return all;
}

INSTANTIATE_TEST_SUITE_P(Agent, RealSeries, ::testing::ValuesIn(everyOrder(3)));
INSTANTIATE_TEST_SUITE_P(Aol, RealSeries, ::testing::ValuesIn(everyOrder(4)));
// A yEnc posting of four parts (the first number negative marks it).
std::vector<std::vector<int>> everyYencOrder() {
  std::vector<std::vector<int>> all = everyOrder(4);
  for (auto& o : all) o.front() = -o.front();
  return all;
}
INSTANTIATE_TEST_SUITE_P(Yenc, RealSeries, ::testing::ValuesIn(everyYencOrder()));

// A mail that mpack split into four "message/partial" mails, in every queue
// order.
class PartialMail : public RealSeries {};

TEST_P(PartialMail, PutTogetherInNumberOrder) {
  mimeDecoding = 1;
  std::vector<int> order = GetParam();
  e2eDir_ = std::string(E2E_FIXTURES) + "/";
  std::vector<Fnames*> queue;
  for (int part : order) queue.push_back(queued("partial.0" + std::to_string(part), e2eDir_.data()));
  std::vector<std::string> log = decodeQueue(queue);
  EXPECT_EQ(count(log, "Completed on file"), 4) << joined(log);
  EXPECT_EQ(count(log, "Finished with data.bin."), 1) << joined(log);
  EXPECT_TRUE(readFile(path("data.bin")) == readFile(e2eDir_ + "data.bin")) << joined(log);
}

INSTANTIATE_TEST_SUITE_P(Mpack, PartialMail, ::testing::ValuesIn(everyOrder(4)));

// The first file stops right after its "begin" line and so adds no data, but it must still count
// as a completed part and give the output its name.
TEST_F(EndToEnd, FirstPartEndingBehindItsBeginLineGoesOnInTheNext) {
  std::vector<std::string> uue = splitLines(readFile(fixturePath("sample.uue")));
  vyktest::writeFile(path("first.txt"), "Subject: foo.bin (1/2)\n\nbegin 644 foo.bin\n");
  // Joining from index 1 leaves out the "begin" line of sample.uue, so this part opens with plain
  // data lines.
  vyktest::writeFile(path("second.txt"), "Subject: foo.bin (2/2)\n\n" + joinLines(uue, 1));
  std::vector<std::string> log =
      decodeQueue({queued("first.txt", dirSlash_.data()), queued("second.txt", dirSlash_.data())});
  EXPECT_EQ(count(log, "Completed on file"), 2) << joined(log);
  EXPECT_EQ(count(log, "Finished with foo.bin."), 1) << joined(log);
  EXPECT_TRUE(readFile(path("foo.bin")) == readFile(fixturePath("sample.bin")));
}

// After parts 1 and 2, searchStart is 1. The search tries indexes 2, 3 and 0, and gives up when
// `pointer` is 1 again. The outer loop then still reaches sample.uue.
TEST_F(EndToEnd, MissingPartIsReportedAfterOneRoundOfTheQueue) {
  std::vector<std::string> log = decodeQueue(
      {queued("posting.p01"), queued("posting.p02"), queued("posting.p04"), queued("sample.uue")});
  EXPECT_EQ(count(log, "Completed on file"), 2 + 1) << joined(log);
  EXPECT_EQ(count(log, "Could not find next section."), 1) << joined(log);
  EXPECT_EQ(count(log, "Finished with sample.bin."), 1) << joined(log);
}

template <size_t N>
std::string bytes(const char (&s)[N]) {
  // The length is given because a string made from the bare pointer would stop at the first NUL. N
  // counts the closing NUL: "a\0b" has N = 4 and yields 3 bytes.
  return std::string(s, N - 1);
}

TEST_F(EndToEnd, HostileInputsEndWithADefinedAnswer) {
  std::string uue = readFile(fixturePath("sample.uue"));
  // Behind a full line's length character, 50 characters leave 49 of data: twelve groups of four
  // and one character over.
  std::string firstData = uue.substr(uue.find('\n') + 1, 50);
  struct Case {
    std::string what, text;
    int scan;  // scanFile's answer, or 99 for any
  } cases[] = {
      {"begin line with a name of 300 characters", "begin 644 " + std::string(300, 'n') + "\nM\n", 2},
      {"Content-Type name that never closes", "Content-Type: x; name=\"" + std::string(300, 'q') + "\nQUJD\n",
       99},
      {"NUL bytes in body lines", bytes("begin 644 nul.bin\nM\0\0\0abc\n\0\n`\nend\n"), 2},
      {"lines of 1000 characters",
       "begin 644 wide.bin\n" + std::string(1000, 'M') + "\n" + std::string(1000, '=') + "\n", 2},
      {"file ending inside a group", "begin 644 cut.bin\n" + firstData, 2},
      {"binary bytes", bytes("\xff\xfe\x01\x80\n\r\r\n\x1b[0m\n") + uue.substr(0, 200), 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    clearFnames();
    std::string name = "hostile" + std::to_string(n++) + ".txt";
    vyktest::writeFile(path(name), c.text);
    Fnames* rec = queued(name, dirSlash_.data());
    fnames.addItem(rec);
    pointer = fnames.numItems() - 1;
    entries = 1;
    FInfo info;
    vykio::Reader* in = openReader(path(name));
    int r = scanFile(in, info);
    if (c.scan != 99) {
      EXPECT_EQ(r, c.scan) << c.what;
    }
    // An overlong name must have been cut and still be terminated within its array, both in `info`
    // and in the record.
    EXPECT_LT(std::strlen(info.fname), sizeof info.fname) << c.what;
    EXPECT_LT(std::strlen(rec->outFname), sizeof rec->outFname) << c.what;
    if (r == 1 || r == 2) {
      FILE* out = openOutput("hostile.out");
      int d = mainDecode(in, out);
      // Any answer below -1 would mean a failed write, which no input text may cause.
      EXPECT_TRUE(d == 1 || d == 0 || d == -1) << c.what << ": " << d;
      closeAndRead(out, "hostile.out");
    }
  }
}

}  // namespace
