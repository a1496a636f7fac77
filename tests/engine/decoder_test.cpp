// The section decoder: body lines into output bytes, and the judgement
// whether the encoded file is complete or goes on in another part.
#include "engine/decoder.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/check.h"
#include "engine/structs.h"
#include "engine_test_util.h"

namespace {

using vyktest::EngineTest;
using vyktest::fixturePath;
using vyktest::joinLines;
using vyktest::readFile;
using vyktest::splitLines;

class DecoderTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    bin_ = readFile(fixturePath("sample.bin"));
    uue_ = splitLines(readFile(fixturePath("sample.uue")));
    // begin line, 22 full lines, the short line, "`", "end".
    ASSERT_EQ(uue_.size(), 26u);
    ASSERT_EQ(uue_[24], "`\n");
    ASSERT_EQ(uue_[25], "end\n");
    // The same lines as an encoder that writes blanks for zero values
    // writes them: only such lines can lose blanks on the way.
    sp_ = uue_;
    for (size_t i = 1; i < sp_.size(); ++i)
      for (char& c : sp_[i])
        if (c == '`') c = ' ';
  }
  // The data lines of sample.uue, without begin, zero-count and end lines.
  std::string uuData() const { return joinLines(uue_, 1, 24); }

  // Decodes `text` with `mainDecode` (or another body routine) into a scratch
  // output; answers the output, the routine's result in `result`.
  std::string decodeText(const std::string& text, int& result, int (*routine)(vykio::Reader*, FILE*) = mainDecode,
                         int16 part = -1, int16 of = 0) {
    Fnames* rec = addRecord("in" + std::to_string(records_.size()) + ".txt");
    rec->part = part;
    rec->of = of;
    vykio::Reader* in = openText(rec, text);
    FILE* out = openOutput();
    result = routine(in, out);
    return closeAndRead(out);
  }

  std::string bin_;
  std::vector<std::string> uue_, sp_;
};

TEST_F(DecoderTest, UUFileDecodesCompleteAndMarksTheRecordDone) {
  int r;
  std::string text = readFile(fixturePath("sample.uue"));
  EXPECT_EQ(decodeText(text, r), bin_);
  EXPECT_EQ(r, 1);
  Fnames* rec = records_.back();
  EXPECT_EQ(rec->status, 0);
  EXPECT_EQ(rec->type, 1);
}

TEST_F(DecoderTest, UUSectionIsCompleteOnlyWhenAnEndLineFollowsItsEnd) {
  struct Case {
    std::string what, tail;
    int want;
  } cases[] = {
      {"zero-count line and end", "`\nend\n", 1},
      {"space as zero-count line and end", " \nend\n", 1},
      {"end of the input", "", 0},
      {"zero-count line, then the input ends", "`\n", 0},
      {"end line without zero-count line", "end\n", 0},
      {"two end lines", "end\nend\n", 1},
      {"zero-count line, then text", "`\nSome text follows.\n", 0},
  };
  for (const Case& c : cases) {
    int r;
    EXPECT_EQ(decodeText("begin 644 sample.bin\n" + uuData() + c.tail, r), bin_) << c.what;
    EXPECT_EQ(r, c.want) << c.what;
  }
}

TEST_F(DecoderTest, XXFileSwitchesTheSectionToXX) {
  int r;
  EXPECT_EQ(decodeText(readFile(fixturePath("sample.xxe")), r), bin_);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(records_.back()->type, 2);
  EXPECT_EQ(records_.back()->status, 0);
}

TEST_F(DecoderTest, CheckCharactersBehindTheAnnouncedCountNeverReachTheOutput) {
  std::string withCheck;
  for (size_t i = 1; i <= 23; ++i) withCheck += uue_[i].substr(0, uue_[i].size() - 1) + "Z\n";
  withCheck += "`\nend\n";
  int r;
  detectCRC = 1;
  EXPECT_EQ(decodeText(withCheck, r), bin_);
  EXPECT_EQ(r, 1);
  // Without detectCRC such lines are not found as a body's first line, but
  // decode itself still decodes only what the count character announces.
  detectCRC = 0;
  EXPECT_EQ(decodeText(withCheck, r, decode), bin_);
  EXPECT_EQ(r, 1);
}

TEST_F(DecoderTest, LineThatLostItsTrailingSpacesDecodesAsTheFullLine) {
  // The second data line with its last five characters taken as spaces, as an
  // encoder writing spaces for zero values would have written it.
  std::string spaced = sp_[2].substr(0, 56) + "     \n";
  std::string want = bin_.substr(0, 45) + bin_.substr(45, 41);
  want += static_cast<char>(bin_[86] & 0xC0);
  want += std::string(3, '\0');

  int r;
  std::string full = sp_[1] + spaced + "`\nend\n";
  ASSERT_EQ(decodeText(full, r), want);
  for (const char* eol : {"\n", "\r\n"}) {
    std::string lost = sp_[1] + sp_[2].substr(0, 56) + eol + "`\nend\n";
    EXPECT_EQ(decodeText(lost, r), want) << "line end " << (eol[1] ? "CR LF" : "LF");
    EXPECT_EQ(r, 1);
  }
}

TEST_F(DecoderTest, SpaceFillStaysInsideTheLineBuffer) {
  // The longest announced line (count '_', 84 characters) from a stub.
  int r;
  std::string four = std::string("\x04\x10\x41", 3);
  EXPECT_EQ(decodeText(sp_[1] + "_!!!!\n`\nend\n", r), bin_.substr(0, 45) + four + std::string(60, '\0'));
  EXPECT_EQ(r, 1);
}

TEST_F(DecoderTest, LineLongerThanItsCountAnnouncesIsNoData) {
  struct Case {
    std::string what, line;
  } cases[] = {
      {"a count of one byte on a long line", "!" + std::string(125, '!') + "\n"},
      {"a line over the buffer", "!" + std::string(200, '!') + "\n"},
      {"a megabyte of UU characters", "M" + std::string(1 << 20, 'A') + "\n"},
      {"two characters more than announced", uue_[2].substr(0, 61) + "AB\n"},
  };
  for (const Case& c : cases) {
    int r;
    EXPECT_EQ(decodeText(uue_[1] + c.line + joinLines(uue_, 3), r), bin_.substr(0, 45)) << c.what;
    EXPECT_EQ(r, 0) << c.what;
  }
}

TEST_F(DecoderTest, EmptyLinesAreSkippedBeforeTheBodyAndEndItInside) {
  std::string text = "\n\n" + joinLines(uue_, 1, 4) + "\n" + joinLines(uue_, 4);
  int r;
  EXPECT_EQ(decodeText(text, r, decode), bin_.substr(0, 135));
  EXPECT_EQ(r, 1);
  EXPECT_EQ(decodeText(text, r), bin_.substr(0, 135));
  EXPECT_EQ(r, 0);  // a body line, not "end", follows the empty line
}

// What follows a UU or XX body's lines decides whether a line is data: text
// behind the last line (a signature, a remark) never is; a line that lost
// its trailing blanks on the way is, whether it is the first body line, one
// in the middle, or the last of a part.
TEST_F(DecoderTest, BodyLinesAreJudgedByWhatFollowsThem) {
  const std::string zeros(45, '\0');
  const std::string sig = "-- \nJane Poster\nhttp://example.net/~jane/\n";
  // The second data line cut behind its 30th character, as if the rest had
  // been blanks: what it decodes to then.
  const std::string cutLine = sp_[2].substr(0, 31) + "\n";
  std::string cutBytes = bin_.substr(45, 22) + static_cast<char>(bin_[67] & 0xF0);
  cutBytes += std::string(22, '\0');
  const std::string begin = "begin 644 x.bin\n";
  struct Case {
    std::string what, text, want;
    int result;
  } cases[] = {
      {"a signature behind the last full line", begin + joinLines(sp_, 1, 3) + sig, bin_.substr(0, 90), 0},
      {"\"-- \" at the very end of the input", begin + joinLines(sp_, 1, 3) + "-- \n", bin_.substr(0, 90), 0},
      {"\"--\" and a name behind it", begin + joinLines(sp_, 1, 3) + "--\nJane\n", bin_.substr(0, 90), 0},
      {"an all-zero line stripped to its count character",
       begin + sp_[1] + "M\n" + joinLines(sp_, 2), bin_.substr(0, 45) + zeros + bin_.substr(45), 1},
      {"a stripped all-zero first line", begin + "M\n" + joinLines(sp_, 1, 24) + "`\nend\n", zeros + bin_, 1},
      {"several stripped lines, the first among them",
       begin + "M\nM\n" + sp_[1] + "M\n" + joinLines(sp_, 2), zeros + zeros + bin_.substr(0, 45) + zeros + bin_.substr(45),
       1},
      {"a stripped line ending a part, a signature behind it", begin + sp_[1] + cutLine + "\n" + sig,
       bin_.substr(0, 45) + cutBytes, 0},
      {"a stripped line at the very end of the input", begin + sp_[1] + cutLine, bin_.substr(0, 45) + cutBytes, 0},
      // The zero-count line was a blank, and lost it too.
      {"stripped last line, stripped zero-count line, end",
       begin + joinLines(sp_, 1, 23) + sp_[23].substr(0, sp_[23].size() - 1) + "\n\nend\n", bin_, 1},
      {"upper-case text between the begin line and the body",
       begin + "---- CUT HERE ----\n" + joinLines(sp_, 1, 24) + "`\nend\n", bin_, 1},
      {"a short line of another count, text behind it", begin + sp_[1] + "%ABC\nSee you\n", bin_.substr(0, 45), 0},
      {"lone CR line ends", vyktest::toCr(readFile(fixturePath("sample.uue"))), bin_, 1},
      {"XX, text behind a body without its zero-count line",
       joinLines(splitLines(readFile(fixturePath("sample.xxe"))), 0, 24) + "Thanks for looking\nCIAO\n" + sig, bin_, 0},
      {"XX, lone CR line ends", vyktest::toCr(readFile(fixturePath("sample.xxe"))), bin_, 1},
      {"base64, lone CR line ends", vyktest::toCr(readFile(fixturePath("sample-b64.txt"))), bin_, 1},
  };
  for (const Case& c : cases) {
    int r;
    EXPECT_EQ(decodeText(c.text, r), c.want) << c.what;
    EXPECT_EQ(r, c.result) << c.what;
  }
}

// A body that writes its zeros as grave accents has no blanks to lose: a
// short line in it, or behind it, is text, whatever follows.
TEST_F(DecoderTest, ShortLineInABodyOfGraveAccentsIsText) {
  const std::string junk = "END --- CUT HERE --- CUT HERE --- PART 3\n";
  for (const std::string& behind : {std::string("`\nend\n"), std::string(), std::string("\nend\n")}) {
    int r;
    EXPECT_EQ(decodeText(joinLines(uue_, 0, 4) + junk + behind, r), bin_.substr(0, 135)) << behind;
    EXPECT_EQ(r, 0) << behind;
  }
}

// The line that ends a body is read again: it may begin the next file.
TEST_F(DecoderTest, LineThatEndsABodyIsLeftForTheScanner) {
  for (const std::string tail : {"begin 644 next.bin\n", "Some text.\n", "-- \n"}) {
    Fnames* rec = addRecord("left" + std::to_string(records_.size()));
    vykio::Reader* in = openText(rec, joinLines(uue_, 1, 4) + tail + "more\n");
    FILE* out = openOutput();
    EXPECT_EQ(decode(in, out), 1) << tail;
    char buf[128];
    ASSERT_NE(in->fgets(buf, sizeof buf), nullptr) << tail;
    EXPECT_EQ(std::string(buf), tail) << tail;
    EXPECT_EQ(closeAndRead(out), bin_.substr(0, 135)) << tail;
  }
}

TEST_F(DecoderTest, Base64FileDecodesComplete) {
  int r;
  EXPECT_EQ(decodeText(readFile(fixturePath("sample-b64.txt")), r), bin_);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(records_.back()->type, 3);
  EXPECT_EQ(records_.back()->status, 0);
}

// A body ends complete at a line of another length, at padding, at a MIME
// boundary, and, unless its record is a numbered part before the last, at
// the end of its message; a numbered earlier part goes on in the next.
TEST_F(DecoderTest, Base64SectionEndsAtALineOfAnotherLength) {
  struct Case {
    std::string what, text;
    int mime, main;
    std::string want;
    int16 part = -1, of = 0;
  } cases[] = {
      {"shorter last line", "QUJDQUJD\nQUI=\n", 0, 1, "ABCABCAB"},
      {"shorter last line, CR LF", "QUJDQUJD\r\nQUI=\r\n", 0, 1, "ABCABCAB"},
      {"last group without pad", "QUJDQUJD\nQQ\n", 0, 1, "ABCABCA"},
      {"longer last line", "QUJD\nQUJDQUJD\nQUJD\n", 0, 1, "ABCABCABC"},
      {"one line with padding, more text", "QUI=\nQUJD\n", 0, 1, "AB"},
      {"equal lines, boundary", "QUJD\nQUJD\n--=_b0\n", 0, 1, "ABCABC"},
      {"equal lines, empty line, boundary", "QUJD\nQUJD\n\n--=_b0--\n", 0, 1, "ABCABC"},
      {"one line, boundary", "QUJD\n------\n", 0, 1, "ABC"},
      {"equal lines, signature", "QUJD\nQUJD\n-- \nJane\n", 1, 0, "ABCABC"},
      {"equal lines, empty line", "QUJD\nQUJD\n\n", 0, 1, "ABCABC"},
      {"equal lines, empty line, next mail", "QUJD\nQUJD\n\nFrom a@b Mon Jan 1\n", 0, 1, "ABCABC"},
      {"equal lines, empty line, end", "QUJD\nQUJD\n\nend\n", 0, 1, "ABCABC"},
      {"equal lines, empty line, signature", "QUJD\nQUJD\n\n-- \nJane\n", 0, 1, "ABCABC"},
      {"equal lines, empty line, more base64", "QUJDQUJDQUJDQUJDQUJD\n\nQUJDQUJDQUJDQUJDQUJD\n", 1, 0,
       "ABCABCABCABCABC"},
      {"equal lines, text", "QUJD\nQUJD\nNot base64, this.\n", 1, 0, "ABCABC"},
      {"end of the input", "QUJD\nQUJD\n", 0, 1, "ABCABC"},
      {"one line, end of the input", "QUJD\n", 0, 1, "ABC"},
      {"last part, end of the input", "QUJD\nQUJD\n", 0, 1, "ABCABC", 3, 3},
      {"part 1 of 3, empty line", "QUJD\nQUJD\n\n", 1, 0, "ABCABC", 1, 3},
      {"part 1 of 3, end of the input", "QUJD\nQUJD\n", -1, 0, "ABCABC", 1, 3},
      {"part 2 of unknown, end of the input", "QUJD\nQUJD\n", -1, -1, "ABCABC", 2, 0},
  };
  for (const Case& c : cases) {
    int r;
    EXPECT_EQ(decodeText(c.text, r, mimeDecode, c.part, c.of), c.want) << c.what;
    EXPECT_EQ(r, c.mime) << c.what;
    EXPECT_EQ(decodeText(c.text, r, mainDecode, c.part, c.of), c.want) << c.what;
    EXPECT_EQ(r, c.main) << c.what;
    EXPECT_EQ(records_.back()->status, c.main < 0 ? 1 : 0) << c.what;
  }
}

TEST_F(DecoderTest, WriteFailureEndsDecodingAndLeavesTheRecord) {
  for (const char* fixture : {"sample.uue", "sample.xxe", "sample-b64.txt"}) {
    Fnames* rec = addRecord(std::string("fail-") + fixture);
    vykio::Reader* in = openText(rec, readFile(fixturePath(fixture)));
    vyktest::writeFile(path("readonly.bin"), "x");
    FILE* out = openFile(path("readonly.bin"), "rb");  // every write fails
    EXPECT_EQ(mainDecode(in, out), -17) << fixture;
    EXPECT_EQ(rec->status, 1) << fixture;
  }
}

TEST_F(DecoderTest, NoEncodedLineBeforeTheEndOfTheInputAnswersZero) {
  for (const std::string text : {"", "begin 644 nobody.bin\n", "Only text, nothing more.\n\n"}) {
    int r = 99;
    EXPECT_EQ(decodeText(text, r), "") << text;
    EXPECT_EQ(r, 0) << text;
  }
  // While a run is being cancelled every line measures 0.
  stopDecoding = 1;
  int r = 99;
  EXPECT_EQ(decodeText(readFile(fixturePath("sample.uue")), r), "");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(decodeText(uuData(), r, decode), "");
  EXPECT_EQ(r, 1);
}

TEST_F(DecoderTest, StrictCheckingScansTheRestOfTheFileAfterThePart) {
  std::string text = readFile(fixturePath("two.txt"));
  long afterFirst = vyktest::offsetOf(text, "`\nend\n") + 2;
  struct Case {
    int strict, scanned;
    bool further;
  } cases[] = {{1, 0, true}, {0, 0, false}, {1, 1, false}};
  for (const Case& c : cases) {
    clearFnames();
    entries = 1;
    strictChecking = c.strict;
    Fnames* rec = addRecord("two" + std::to_string(records_.size()) + ".txt");
    rec->scanstatus = static_cast<signed char>(c.scanned);
    vykio::Reader* in = openText(rec, text);
    FILE* out = openOutput();
    EXPECT_EQ(mainDecode(in, out), 1);
    EXPECT_EQ(closeAndRead(out), bin_);
    if (!c.further) {
      EXPECT_EQ(fnames.numItems(), 1);
      EXPECT_EQ(rec->nextFname, nullptr);
      EXPECT_EQ(entries, 1);
      continue;
    }
    EXPECT_EQ(rec->scanstatus, 1);
    EXPECT_EQ(rec->ifiles, 1);
    EXPECT_EQ(entries, 2);
    ASSERT_EQ(fnames.numItems(), 2);
    Fnames* next = rec->nextFname;
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(fnames[1], next);
    EXPECT_EQ(next->begin, afterFirst);
    EXPECT_STREQ(next->outFname, "OTHER.BIN");
    EXPECT_STREQ(next->fname, rec->fname);
    EXPECT_EQ(next->inpath, rec->inpath);
    EXPECT_EQ(next->status, 1);
    EXPECT_EQ(next->scanstatus, 1);
    EXPECT_TRUE(next->options & OptNameKnown);
    EXPECT_EQ(rec->type, 1);  // the scan gives the record back its type
  }
}

}  // namespace
