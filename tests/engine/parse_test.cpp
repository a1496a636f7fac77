// Part numbers, subject numbering, MIME names and series membership read
// from header lines.
#include "engine/parse.h"

#include <cstring>
#include <string>

#include "engine/check.h"
#include "engine/structs.h"
#include "engine/yenc.h"
#include "engine_test_util.h"

namespace {

using vyktest::EngineTest;

struct PartCase {
  const char* line;
  int startPart, startOf;
  int part, of;
};

// The record after parse4part on `line`.
Fnames partsOf(const PartCase& c, int options = 3) {
  Fnames f;
  f.options = static_cast<signed char>(options);
  f.part = static_cast<int16>(c.startPart);
  f.of = static_cast<int16>(c.startOf);
  std::string buf = c.line;
  parse4part(buf.data(), f);
  return f;
}

const PartCase kPartCases[] = {
    {"Subject: foo.zip (2/5)\n", -1, 0, 2, 5},
    {"Part 3 of 10\n", -1, 0, 3, 10},
    {"Part 07 of 10\n", -1, 0, 7, 10},
    {"Part 3 OF 10\n", -1, 0, -1, 0},     // "of" counts in lower case only
    {"software 1 of 3\n", -1, 0, -1, 0},  // only the first "of" is tried
    {"12/20\n", -1, 0, 12, 20},
    {"10/20\n", -1, 0, 10, 20},
    {"File 12 / 20\n", -1, 0, 12, 20},
    {"x0/20\n", -1, 0, -1, 0},
    {"/5\n", -1, 0, -1, 0},
    {"a/b then 2/5\n", -1, 0, -1, 0},  // only the first slash is tried
    {"Re: pics 3/4 of 9\n", -1, 0, 3, 4},
    {"Section 2/5\n", -1, 0, 2, 5},
    {"SECTION 2/5\n", -1, 0, 2, 5},
    {"section 4\n", -1, 7, 4, 0},
    {"section 4 of 9\n", -1, 7, 4, 0},
    // Prose, a date, a version, a fraction in a longer run: no counter.
    {"Section 2 of the README explains it.\n", -1, 7, -1, 7},
    {"posted 12/25/2025\n", -1, 0, -1, 0},
    {"Subject: big.bin (2/3) posted 12/25/2025\n", -1, 0, 2, 3},
    {"Subject: big.bin (2/3) 2025/12/25\n", -1, 0, 2, 3},
    {"Agent 1.5/32\n", -1, 0, -1, 0},
    {"M3/7ZZQ\n", -1, 0, -1, 0},
    {"> I got 1/3 and 3/3, 2/3 never arrived\n", -1, 0, -1, 0},
    {"Subject: =?ISO-8859-1?Q?Urlaub_=281/12=29?=\n", -1, 0, 1, 12},
    {"Subject: =?UTF-8?B?VXJsYXViICgzLzEyKQ==?=\n", -1, 0, 3, 12},
    {"section\n", 9, 7, 9, 0},
    {"Nothing numbered here.\n", 6, 8, 6, 8},
    // A set of files: the file's own counter is the last in the subject.
    {"Subject: Holiday [03/12] - \"img03.jpg\" (1/5)\n", -1, 0, 1, 5},
    {"Subject: [2/9] pics.zip (4/7) yEnc\n", -1, 0, 4, 7},
    {"Subject: pics 2/9 then x/0\n", -1, 0, 2, 9},
    // yEnc numbers its part on its begin line; size= and line= are none.
    {"=ybegin part=3 total=7 line=128 size=99 name=a 1/2.bin\n", -1, 0, 3, 7},
    {"=ybegin part=3 line=128 size=99 name=x.bin\n", -1, 5, 3, 0},
    {"=ybegin line=128 size=99 name=proof 2 of 9.bin\n", -1, 0, -1, 0},
    // Numbers that 16 bits cannot hold number nothing: 65538 is no part 2.
    {"Subject: [ data.bin ] (065538/100000)\n", -1, 0, -1, 0},
    {"Subject: [ data.bin ] (2/100000)\n", -1, 0, -1, 0},
    {"Part 65538 of 100000\n", -1, 0, -1, 0},
    {"99999999999/3\n", -1, 0, -1, 0},
    {"section 65538/100000\n", -1, 0, -1, 0},
    {"Subject: big.bin (32767/32767)\n", -1, 0, 32767, 32767},
};

TEST(PartNumbers, ReadFromSlashesOfAndSectionLines) {
  for (const PartCase& c : kPartCases) {
    Fnames f = partsOf(c);
    EXPECT_EQ(f.part, c.part) << c.line;
    EXPECT_EQ(f.of, c.of) << c.line;
  }
}

TEST(PartNumbers, SubjectNumberingAndItsText) {
  struct Case {
    const char* line;
    int aolPart, aolOf;
    const char* sLine;
  } cases[] = {
      {"Subject: #2(5) foo.zip\n", 2, 5, "foo.zip\n"},
      {"SUBJECT:#2(5)x\n", 2, 5, "\n"},
      {"Subject:\n", 0, 0, ""},
      {"Subject: #2 (5)\n", 2, 0, ""},
      {"subject:\t#12(34) a long subject line text here\n", 12, 34, "a long subject line"},
      {"subject:\t#1(2)", 1, 2, ""},
      {"Subject: foo.zip (2/5)\n", -1, -1, "old"},  // no numbering: nothing changes
      {"Subject: #65538(100000) foo.zip\n", -1, -1, "old"},
  };
  for (const auto& c : cases) {
    Fnames f;
    std::strcpy(f.sLine, "old");
    std::string buf = c.line;
    parse4part(buf.data(), f);
    EXPECT_EQ(f.aolPart, c.aolPart) << c.line;
    EXPECT_EQ(f.aolOf, c.aolOf) << c.line;
    EXPECT_STREQ(f.sLine, c.sLine) << c.line;
  }
  // Subject numbering does not end the parsing: part numbers follow.
  Fnames f;
  std::string buf = "Subject: #2(5) pics 3/4\n";
  parse4part(buf.data(), f);
  EXPECT_EQ(f.aolPart, 2);
  EXPECT_EQ(f.part, 3);
  EXPECT_EQ(f.of, 4);
}

TEST(PartNumbers, NothingChangesWithoutAutoChaining) {
  for (const PartCase& c : kPartCases) {
    Fnames f = partsOf(c, OptAutoType | OptFirstFile);
    EXPECT_EQ(f.part, c.startPart) << c.line;
    EXPECT_EQ(f.of, c.startOf) << c.line;
  }
  Fnames f;
  f.options = 0;
  std::strcpy(f.sLine, "old");
  std::string buf = "Subject: #2(5) foo.zip\n";
  parse4part(buf.data(), f);
  EXPECT_EQ(f.aolPart, -1);
  EXPECT_EQ(f.aolOf, -1);
  EXPECT_STREQ(f.sLine, "old");
}

using MimeName = EngineTest;

TEST_F(MimeName, QuotedNameOfAContentTypeLine) {
  struct Case {
    std::string line;
    const char* name;  // null: nothing set
  } cases[] = {
      {"Content-Type: application/octet-stream; name=\"a.zip\"\n", "a.zip"},
      {"Content-Type: application/octet-stream; name=\"abcdefghij0123456789.zip\"\n", "abcdefghij0123"},
      {"Content-Type: x; name=\"abc\n", "abc\n"},  // never closed: the line end comes along
      {"Content-Type: x; name=\"" + std::string(100, 'q'), "qqqqqqqqqqqqqq"},
      {"name=\"b.zip\" then Content-Type: x\n", "b.zip"},
      {"Content-Type: application/octet-stream; NAME=\"a.zip\"\n", nullptr},
      {"Content-Type: application/octet-stream; name=a.zip\n", nullptr},
      {"Content-type: application/octet-stream; name=\"a.zip\"\n", nullptr},
      {"Content-Disposition: attachment; filename=\"a.zip\"\n", nullptr},
  };
  for (const Case& c : cases) {
    Fnames* rec = addRecord();
    rec->options |= OptNameKnown;  // a MIME name replaces even a known one
    std::strcpy(rec->outFname, "OLD.BIN");
    std::string buf = c.line;
    parse4name(buf.data(), rec->outFname);
    EXPECT_STREQ(rec->outFname, c.name ? c.name : "OLD.BIN") << c.line;
    EXPECT_EQ(rec->type, c.name ? 3 : 0) << c.line;
    EXPECT_EQ(buf, c.line);
  }
}

class SeriesTest : public EngineTest {
 protected:
  Fnames elsewhere_;
};

TEST_F(SeriesTest, LinesThatShowTheFileBelongsToTheSeries) {
  struct Case {
    std::string what, fname, sLine, line;
    bool chained, bothUnchained;
    int want;
  } cases[] = {
      {"output name, other case", "foo.zip", "", "Re: FOO.ZIP part two\n", false, false, 1},
      {"unrelated line", "foo.zip", "", "Nothing to see here.\n", false, false, 0},
      {"no output name expected", "", "", "Nothing to see here.\n", false, false, 1},
      {"subject text", "foo.zip", "my pictures", "Subject: My Pictures again\n", false, false, 1},
      {"chained to the series' first file", "foo.zip", "", "Nothing to see here.\n", true, false, 1},
      {"neither has a first file", "foo.zip", "", "Nothing to see here.\n", false, true, 1},
  };
  for (const Case& c : cases) {
    Fnames* rec = addRecord();
    FInfo info;
    std::strcpy(info.fname, c.fname.c_str());
    std::strcpy(info.sLine, c.sLine.c_str());
    info.firstFile = c.bothUnchained ? nullptr : &elsewhere_;
    if (c.chained) rec->firstFile = &elsewhere_;
    int found = 0;
    std::string buf = c.line;
    parse(buf.data(), info, *rec, found);
    EXPECT_EQ(found, c.want) << c.what;
    EXPECT_EQ(buf, c.line) << c.what;
    // parse only ever sets the flag.
    found = 1;
    parse(buf.data(), info, *rec, found);
    EXPECT_EQ(found, 1) << c.what;
  }
}

TEST_F(SeriesTest, ParseReadsNamesAndNumbersToo) {
  FInfo info;
  std::strcpy(info.fname, "foo.zip");
  info.firstFile = &elsewhere_;
  for (int options : {3, 0}) {
    Fnames* rec = addRecord();
    rec->options = static_cast<signed char>(options);
    int found = 0;
    std::string name = "Content-Type: application/octet-stream; name=\"foo.zip\"\n";
    parse(name.data(), info, *rec, found);
    EXPECT_STREQ(rec->outFname, "foo.zip");
    EXPECT_EQ(rec->type, 3);
    EXPECT_EQ(found, 1);
    std::string numbers = "Part 3 of 10\n";
    parse(numbers.data(), info, *rec, found);
    EXPECT_EQ(rec->part, options ? 3 : -1);
    EXPECT_EQ(rec->of, options ? 10 : 0);
  }
}

}  // namespace

namespace {

// A begin line's name, and how many digits its mode has: what tells an
// encoder's begin line from a text that begins with the word.
TEST(BeginLine, NameAndModeDigits) {
  struct Case {
    const char* line;
    bool named;
    const char* name;
    int digits;
  } cases[] = {
      {"begin 644 foo.zip\n", true, "foo.zip", 3},
      {"BEGIN 0644 Foo.Zip\r\n", true, "foo.zip", 4},
      {"begin-base64 600 data.bin\n", true, "data.bin", 3},
      {"begin 2 days later than planned.\n", true, "days later than planned.", 1},
      // The rest of the line is the name, under its last path component.
      {"begin 644 Trip Report 1997.doc  \r\n", true, "trip report 1997.doc", 3},
      {"begin 644 C:\\DOWNLOAD\\FILE.ZIP\n", true, "file.zip", 3},
      {"begin 644 some/dir/file.bin\n", true, "file.bin", 3},
      {"begin 644 dir/\n", true, "dir/", 3},
      {"begin 644 ../x\n", true, "x", 3},
      {"begin 644\n", false, "", 0},
      {"beginning of the file\n", false, "", 0},
      {"section 1/2\n", false, "", 0},
  };
  for (const Case& c : cases) {
    char name[FnameSize] = "";
    int digits = 0;
    EXPECT_EQ(beginLineName(c.line, name, sizeof name, &digits), c.named) << c.line;
    if (!c.named) continue;
    EXPECT_STREQ(name, c.name) << c.line;
    EXPECT_EQ(digits, c.digits) << c.line;
  }
}

}  // namespace

namespace {

// Where a record's numbers came from: what the run weighs them by.
TEST(NumbersFrom, EachLineSaysWhereItsNumbersCameFrom) {
  struct Case {
    const char* line;
    signed char from;
  } cases[] = {
      {"Subject: cat.gif (2/5)\n", NumbersSubject}, {"Subject:\t#2(5) cat.gif\n", NumbersSubject},
      {"Section 2/5\n", NumbersSection},           {"section 4\n", NumbersSection},
      {"I ate 1/2 of the cake.\n", NumbersBody},    {"=ybegin part=2 total=5 line=128 size=9 name=a\n", NumbersYenc},
      {"section\n", NumbersNone},                   {"Subject:\n", NumbersNone},
      {"s", NumbersNone},
  };
  for (const Case& c : cases) {
    Fnames rec;
    char buf[128];
    std::strcpy(buf, c.line);
    parse4part(buf, rec);
    EXPECT_EQ(rec.numbersFrom, c.from) << c.line;
  }
}

}  // namespace

namespace {

// Names a MIME header or a yEnc line gives with folders in them are written
// under their last component too.
TEST(Names, FoldersAreLeftBehind) {
  char out[FnameSize];
  mimeFileName("Content-Disposition: attachment; filename=\"C:\\Temp\\Report.PDF\"\n", out, sizeof out);
  EXPECT_STREQ(out, "Report.PDF");
  yenc::name("=ybegin line=128 size=5 name=pics/2023/cat.jpg\r\n", out, sizeof out);
  EXPECT_STREQ(out, "cat.jpg");
  yenc::name("=ybegin line=128 size=5 name=..\n", out, sizeof out);
  EXPECT_STREQ(out, "..");
}

}  // namespace

namespace {

// Where the Subject (or a yEnc or message/partial line) numbered the file,
// its body lines give no numbers at all.
TEST(PartNumbers, BodyLinesGiveNoneWhereTheSubjectGaveSome) {
  Fnames f;
  char subject[] = "Subject: foo.zip (2/5)\n";
  parse4part(subject, f);
  for (const char* line : {"This is Part 3 of 7 of foo.zip\n", "File: foo.zip 4/5\n", "section 3/7\n"}) {
    std::string buf = line;
    parse4part(buf.data(), f);
    EXPECT_EQ(f.part, 2) << line;
    EXPECT_EQ(f.of, 5) << line;
  }
}

}  // namespace

namespace {

// MIME names as mailers write them in other charsets and over several
// pieces: joined in order and written as UTF-8.
TEST(Names, ContinuedAndInOtherCharsets) {
  struct Case {
    const char* field;
    const char* name;
  } cases[] = {
      {"Content-Disposition: attachment; filename*0=\"long_\"; filename*1=\"name.bin\"\n", "long_name.bin"},
      {"Content-Disposition: attachment;\n filename*0*=UTF-8''caf%C3%A9%20;\n filename*1*=menu.pdf\n",
       "caf\xC3\xA9 menu.pdf"},
      {"Content-Disposition: attachment; filename*1*=b.bin; filename*0*=iso-8859-1''%E9t%E9_\n",
       "\xC3\xA9t\xC3\xA9_b.bin"},
      {"Content-Disposition: attachment; filename*=iso-8859-1''caf%E9.bin\n", "caf\xC3\xA9.bin"},
      {"Content-Disposition: attachment; filename=\"=?iso-8859-1?Q?caf=E9.bin?=\"\n", "caf\xC3\xA9.bin"},
      {"Content-Disposition: attachment; filename=\"=?windows-1252?Q?=80uro.bin?=\"\n", "\xE2\x82\xACuro.bin"},
      {"Content-Disposition: attachment; filename=\"=?UTF-8?B?w6l0w6kuYmlu?=\"\n", "\xC3\xA9t\xC3\xA9.bin"},
      // Bytes that are no text of their charset stand as SUB, which the
      // name rule refuses: the name is asked for or skipped.
      {"Content-Disposition: attachment; filename=\"=?UTF-8?Q?caf=E9.bin?=\"\n", "caf\x1A.bin"},
      {"Content-Disposition: attachment; filename*=utf-8''%C3%28x.bin\n", "\x1A(x.bin"},
      {"Content-Disposition: attachment; filename*=us-ascii''%ED%A0%80.bin\n", "\x1A\x1A\x1A.bin"},
      {"Content-Disposition: attachment; filename=\"=?Shift_JIS?B?gYE=?=\"\n", "\xEF\xBC\x9D"},
      {"Content-Disposition: attachment; filename=\"=?Shift_JIS?B?gQ==?=.bin\"\n", "\x1A.bin"},
      {"Content-Disposition: attachment; filename=\"=?x-no-such-set?Q?a=E9b.bin?=\"\n", "a\x1A" "b.bin"},
      {"Content-Disposition: attachment; filename=\"=?x-no-such-set?Q?ab.bin?=\"\n", "ab.bin"},
  };
  for (const Case& c : cases) {
    char out[FnameSize];
    mimeFileName(c.field, out, sizeof out);
    EXPECT_STREQ(out, c.name) << c.field;
    EXPECT_EQ(checkUnix(out), std::strchr(c.name, '\x1A') ? 0 : -1) << c.field;
  }
}

}  // namespace

namespace {

// A parameter's name is found whatever its letter case, as a whole name
// (never inside a longer one), and its value is kept as written.
TEST(Names, ParametersWhateverTheirLetterCase) {
  struct Case {
    const char* field;
    const char* key;
    const char* value;  // null: none
  } cases[] = {
      {"Content-Type: Message/Partial; NUMBER=2; Total=5;\n\tID=\"Ab.C\"\n", "number", "2"},
      {"Content-Type: Message/Partial; NUMBER=2; Total=5;\n\tID=\"Ab.C\"\n", "total", "5"},
      {"Content-Type: Message/Partial; NUMBER=2; Total=5;\n\tID=\"Ab.C\"\n", "id", "Ab.C"},
      {"Content-Type: message/partial; number=12;total=3\n", "number", "12"},
      {"Content-Type: message/partial;\tnumber = 7\r\n", "number", "7"},
      {"Content-Type: x; filename=\"f.bin\"\n", "name", nullptr},
      {"Content-Type: x; xid=1; id=2\n", "id", "2"},
      {"Content-Type: x; id=\n", "id", nullptr},
      {"Content-Type: x; ID\n", "id", nullptr},
  };
  for (const Case& c : cases) {
    char out[64] = "unchanged";
    EXPECT_EQ(mimeParameter(c.field, c.key, out, sizeof out), c.value != nullptr) << c.field << c.key;
    if (c.value) {
      EXPECT_STREQ(out, c.value) << c.field << c.key;
    }
  }
  const struct {
    const char* field;
    const char* name;
  } names[] = {
      {"Content-Disposition: attachment; FileName=\"A.Zip\"\n", "A.Zip"},
      {"Content-Type: x; NaMe*=utf-8''%41.bin\n", "A.bin"},
      {"Content-Disposition: x; FILENAME*0=\"a\"; FILENAME*1=\"b.bin\"\n", "ab.bin"},
      {"Content-Type: x; FILENAME=a.bin; name=\"b.bin\"\n", "a.bin"},
  };
  for (const auto& n : names) {
    char out[FnameSize];
    mimeFileName(n.field, out, sizeof out);
    EXPECT_STREQ(out, n.name) << n.field;
  }
}

}  // namespace

namespace {

// Numbers longer than an int holds, as a hostile file writes them, read
// without undefined behaviour (the sanitizer build checks it): a pair with
// such a number in it numbers nothing.
TEST(PartNumbers, NumbersTooLongForAnInt) {
  const std::string huge = "99999999999999999999999";
  struct Case {
    std::string line;
    int part, of;
  } cases[] = {
      {"Subject: foo.zip (" + huge + "/3)\n", -1, 0},
      {"Subject: foo.zip (2/" + huge + ")\n", -1, 0},
      {"Subject: #" + huge + "(" + huge + ")\n", -1, 0},
      {"section " + huge + "/5\n", -1, 0},
      {"section 2/" + huge + "\n", -1, 0},
      {"part 3 of " + huge + "\n", -1, 0},
  };
  for (Case& c : cases) {
    Fnames f;
    f.options |= OptAutoChain;
    parse4part(c.line.data(), f);
    EXPECT_EQ(f.part, c.part) << c.line;
    EXPECT_EQ(f.of, c.of) << c.line;
  }
  char name[FnameSize];
  const std::string mode(40, '7');
  const std::string begin = "begin " + mode + " x.bin\n";
  int digits = 0;
  ASSERT_TRUE(beginLineName(begin.c_str(), name, sizeof name, &digits));
  EXPECT_STREQ(name, "x.bin");
  EXPECT_EQ(digits, static_cast<int>(mode.size()));
}

}  // namespace
