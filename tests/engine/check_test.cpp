// Line classification: measuring a line and telling UU, XX and MIME base64
// body lines from everything else.
#include "engine/check.h"

#include <cstring>
#include <string>

#include "engine/decoder.h"
#include "engine/structs.h"
#include "engine_test_util.h"

namespace {

using vyktest::EngineTest;
using vyktest::fixturePath;
using vyktest::readFile;
using vyktest::splitLines;

// Feeds single lines to the engine's line checks and compares the numbers they answer. The static
// helpers first measure a line with check4length and hand that length to the check, so a wrong
// measure shows up in the other tests too. The checks also depend on the engine globals detectCRC,
// mimeDecoding and stopDecoding, which the tests switch as they go; several cases count on
// mimeDecoding being on when a test starts. The last test works on an open stream instead and
// looks at the position left behind.
class CheckTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Full body lines from real encoders: 'M' and 'h' count characters and
    // 60 data characters.
    uu_ = splitLines(readFile(fixturePath("sample.uue"))).at(1);
    xx_ = splitLines(readFile(fixturePath("sample.xxe"))).at(1);
    // 62 is the count character, 60 data characters and a lone LF, so a fixture checked out with
    // CR LF ends up at 63 and fails here. The substr(0, 61) helpers rely on that layout.
    ASSERT_EQ(uu_.size(), 62u);
    ASSERT_EQ(uu_[0], 'M');
    ASSERT_EQ(xx_.size(), 62u);
    ASSERT_EQ(xx_[0], 'h');
  }
  // The line's text without its LF.
  std::string uuText() const { return uu_.substr(0, 61); }
  std::string xxText() const { return xx_.substr(0, 61); }
  static int uu(const std::string& line) { return checkIfUUELine(line.c_str(), check4length(line.c_str())); }
  static int xx(const std::string& line) { return checkIfXXELine(line.c_str(), check4length(line.c_str())); }
  static int mime(const std::string& line) {
    return checkIfMimeLine(line.c_str(), check4length(line.c_str()));
  }
  static int type(const std::string& line) { return checkForType(line.c_str(), check4length(line.c_str())); }

  std::string uu_, xx_;
};

// A full line holds 62 bytes: less the first character and the LF, 60 are left. An empty string
// has no first character to take off and gives -1, while a bare line end gives 0.
TEST_F(CheckTest, LengthCountsTheCharactersAfterTheFirstWithoutLineEnds) {
  struct Case {
    std::string line;
    int want;
  } cases[] = {
      {uu_, 60},      {uuText() + "\r\n", 60},
      {uuText(), 60},  // last line of a file without a line end
      {"\n", 0},      {"\r\n", 0},
      {"x", 0},       {"x\n", 0},
      {"", -1},       {"ab\n", 1},
      {"ab\r\n", 1},  {std::string("ab\0cd\n", 6), 1},  // a NUL ends the line
  };
  for (const Case& c : cases) EXPECT_EQ(check4length(c.line.c_str()), c.want) << c.line;
}

TEST_F(CheckTest, LengthLetsTheMessagePumpRunAndHonoursACancelAtOnce) {
  // Static, so that the lambda can use it without a capture; it is zeroed below because a static
  // keeps its value when the test is repeated in one process.
  static int calls;
  calls = 0;
  messageQueueHook = [] { return ++calls; };
  EXPECT_EQ(check4length(uu_.c_str()), 60);
  EXPECT_EQ(check4length("ab\n"), 1);
  EXPECT_EQ(calls, 2);

  // A Cancel handled inside the pump counts for the line being measured.
  messageQueueHook = [] {
    stopDecoding = 1;
    return 1;
  };
  // stopDecoding is still clear when this call starts, so the 0 instead of 60 shows that the flag
  // is read after the hook has run.
  EXPECT_EQ(check4length(uu_.c_str()), 0);
  messageQueueHook = nullptr;
  // The hook is gone but stopDecoding stays 1, which alone makes these lines measure 0.
  for (const std::string& line : {uu_, xx_, std::string("QUJD\n")}) EXPECT_EQ(check4length(line.c_str()), 0);
  EXPECT_EQ(type(uu_), 0);
}

TEST_F(CheckTest, UULineAgainstItsCountCharacter) {
  struct Case {
    std::string what, line;
    // Expected answers with detectCRC 0 and 1. 0 is an exact fit, -1 no UU line, a positive number
    // the distance from the announced length, whether characters are missing or extra. detectCRC
    // allows for one check character: 61 characters under 'M' give 1 without it and 0 with it; 55
    // give 60 - 55 = 5, or 61 - 55 = 6. The built lines with BOUNDARY, 'a' or \xE1 keep exactly 60
    // data characters, so that only their content can decide.
    int crcOff, crcOn;
  } cases[] = {
      {"full line", uu_, 0, 0},
      {"full line, CR LF", uuText() + "\r\n", 0, 0},
      {"one extra character", uuText() + "A\n", 1, 0},
      {"one extra character, CR LF", uuText() + "A\r\n", 1, 0},
      {"last five characters lost", uu_.substr(0, 56) + "\n", 5, 6},
      {"closing line, space", " \n", -1, -1},
      {"closing line, grave accent", "`\n", -1, -1},
      {"BOUNDARY in it", "M" + std::string(20, '!') + "BOUNDARY" + std::string(32, '!') + "\n", -1, -1},
      {"BOUNDARX in it", "M" + std::string(20, '!') + "BOUNDARX" + std::string(32, '!') + "\n", 0, 0},
      {"lower-case data character", "M" + std::string(20, '!') + "a" + std::string(39, '!') + "\n", -1, -1},
      {"byte with the high bit", "M" + std::string(20, '!') + "\xE1" + std::string(39, '!') + "\n", -1, -1},
      {"XX line", xx_, -1, -1},
      {"short line, last character unchecked", "#0V%z\n", 0, 0},
      {"text", "Hello, this is text.\n", -1, -1},
  };
  for (const Case& c : cases) {
    detectCRC = 0;
    EXPECT_EQ(uu(c.line), c.crcOff) << c.what;
    detectCRC = 1;
    EXPECT_EQ(uu(c.line), c.crcOn) << c.what << " (detectCRC)";
  }
}

TEST_F(CheckTest, XXLineAgainstItsCountCharacter) {
  std::string outside = xxText();
  // Replacing a character in place keeps the length at 60, so the rejection comes from the
  // alphabet alone.
  outside[10] = '/';
  std::string high = xxText();
  high[10] = '\xE1';
  struct Case {
    std::string what, line;
    // Unlike the UU answers these keep their sign: 59 of 60 characters give -1, and -2 when a
    // check character is expected as well. A line one character short therefore answers the same
    // -1 as a line that is not XX.
    int crcOff, crcOn;
  } cases[] = {
      {"full line", xx_, 0, 0},
      {"full line, CR LF", xxText() + "\r\n", 0, 0},
      {"one character short", xx_.substr(0, 60) + "\n", -1, -2},
      {"two characters short", xx_.substr(0, 59) + "\n", -2, -3},
      {"one extra character", xxText() + "A\n", 1, 0},
      {"count character '+'", "+\n", -1, -1},
      {"character outside the alphabet", outside + "\n", -1, -1},
      {"byte with the high bit", high + "\n", -1, -1},
      {"UU line", uu_, -1, -1},
  };
  for (const Case& c : cases) {
    detectCRC = 0;
    EXPECT_EQ(xx(c.line), c.crcOff) << c.what;
    detectCRC = 1;
    EXPECT_EQ(xx(c.line), c.crcOn) << c.what << " (detectCRC)";
  }
}

TEST_F(CheckTest, MimeLine) {
  struct Case {
    std::string line;
    // 0 for a base64 line, -1 for anything else. The length need not be a multiple of four, as
    // "Hello" shows.
    int want;
  } cases[] = {
      {"QUJD\n", 0},     {"QQ==\n", 0},         {"QUI=\n", 0},  {"QQ==\r\n", 0},
      {"QUI=\r\n", 0},   {"QUJD", 0},           {"Hello\n", 0},  // one word of letters is base64 too
      {"QendQUJD\n", 0},                                         // "end" further on is data
      {"endQUJD\n", -1},                                         // a line beginning with "end" is not
      {"QUJ!\n", 0},                                             // the last character is not examined
      {"QQ=Q\n", 0},                                             // '=' as the next-to-last character
      {"Q=QQ\n", -1},                                            // '=' anywhere else
      {"=QQQ\n", -1},    {"QU J\n", -1},        {"QU-J\n", -1}, {"Q\n", -1},  // measures 0
      {"\n", -1},        {"ab+/09AZaz+/\n", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(mime(c.line), c.want) << c.line;
  // With MIME decoding switched off, even the lines accepted above must answer -1.
  mimeDecoding = 0;
  for (const Case& c : cases) EXPECT_EQ(mime(c.line), -1) << c.line;
}

TEST_F(CheckTest, TypeDispatchAndFirstExactTest) {
  EXPECT_EQ(checkIfType(1, uu_.c_str(), 60), 0);
  EXPECT_EQ(checkIfType(2, xx_.c_str(), 60), 0);
  // Three, not four: the length passed in leaves out the first character, as check4length measures
  // it.
  EXPECT_EQ(checkIfType(3, "QUJD\n", 3), 0);
  EXPECT_EQ(checkIfType(1, xx_.c_str(), 60), -1);
  EXPECT_EQ(checkIfType(3, uu_.c_str(), 60), -1);
  // Numbers other than 1, 2 and 3 name no encoding and are refused even for a perfect UU line.
  for (int t : {0, 4, 5, -1}) EXPECT_EQ(checkIfType(t, uu_.c_str(), 60), -1) << t;

  struct Case {
    std::string what, line;
    // The number of the encoding whose check answers exactly 0, or 0 if none does. A near miss
    // does not count: the line that lost five characters answers 5 in the UU check and so has no
    // type.
    int want;
  } cases[] = {
      {"UU", uu_, 1},
      {"UU, CR LF", uuText() + "\r\n", 1},
      {"XX", xx_, 2},
      {"MIME", "QUJDQUJD\n", 3},
      {"UU with a check character", uuText() + "A\n", 0},
      {"UU lost five characters", uu_.substr(0, 56) + "\n", 0},
      {"empty line", "\n", 0},
      {"text", "Hello there, world.\n", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(type(c.line), c.want) << c.what;

  // The check character now belongs to the expected length, so the extra 'A' that gave type 0
  // above is an exact fit.
  detectCRC = 1;
  EXPECT_EQ(type(uuText() + "A\n"), 1);
  EXPECT_EQ(type(xxText() + "A\n"), 2);
  detectCRC = 0;
  mimeDecoding = 0;
  EXPECT_EQ(type("QUJDQUJD\n"), 0);
  // A single word of letters passes as base64, so it has no type only because mimeDecoding is off.
  EXPECT_EQ(type("Hello\n"), 0);
  EXPECT_EQ(type(uu_), 1);
}

TEST_F(CheckTest, EncodedLineMovesTheStreamBackToItsStart) {
  // Both line ends are tried because moving back by a line has to cover the CR as well; one byte
  // off would spoil the positions compared below.
  for (bool crlf : {false, true}) {
    std::string text = "Some text, here.\n" + uu_ + "QUJD\n";
    if (crlf) text = vyktest::toCrlf(text);
    std::string file = path(crlf ? "crlf.txt" : "lf.txt");
    vyktest::writeFile(file, text);
    vykio::Reader* in = openReader(file);
    char buf[128];
    ASSERT_NE(in->fgets(buf, sizeof buf), nullptr);
    long afterText = in->ftell();
    // Text is not an encoded line, so the stream stays behind it and the next read goes on.
    EXPECT_EQ(checkIfEncLine(buf, in), 0);
    EXPECT_EQ(in->ftell(), afterText);

    ASSERT_NE(in->fgets(buf, sizeof buf), nullptr);
    EXPECT_EQ(checkIfEncLine(buf, in), 1);
    // The position is the start of the UU line again, so whoever reads next gets the whole line,
    // count character included.
    EXPECT_EQ(in->ftell(), afterText);
    char again[128];
    ASSERT_NE(in->fgets(again, sizeof again), nullptr);
    EXPECT_STREQ(again, buf);

    long atMime = in->ftell();
    ASSERT_NE(in->fgets(buf, sizeof buf), nullptr);
    EXPECT_EQ(checkIfEncLine(buf, in), 3);
    EXPECT_EQ(in->ftell(), atMime);
  }
}

}  // namespace
