// The scanner: where sections start, what they are called, which part a file
// holds, and the records of further sections.
#include <cstring>
#include <string>
#include <vector>

#include "engine/check.h"
#include "engine/decoder.h"
#include "engine/membership.h"
#include "engine/parse.h"
#include "engine/structs.h"
#include "engine_test_util.h"

namespace {

int cancelCountdown = 0;

using vyktest::EngineTest;
using vyktest::fixturePath;
using vyktest::joinLines;
using vyktest::offsetOf;
using vyktest::readFile;
using vyktest::splitLines;
using vyktest::toCr;
using vyktest::toCrlf;

class ScannerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    uue_ = splitLines(readFile(fixturePath("sample.uue")));
    xxe_ = splitLines(readFile(fixturePath("sample.xxe")));
    ASSERT_EQ(uue_.size(), 26u);
  }
  // The body of sample.uue (data, zero-count and end lines).
  std::string uuBody() const { return joinLines(uue_, 1); }

  struct Scan {
    int answer;
    long pos;  // stream position after the scan
  };
  Scan scanText(Fnames* rec, const std::string& text, FInfo& info) {
    vykio::Reader* in = openText(rec, text);
    int answer = scanFile(in, info);
    return {answer, in->ftell()};
  }
  // What a continuation part's scan expects: output name, part and parts,
  // and a first file other than any record's.
  FInfo expecting(const char* name, int part, int of) {
    FInfo info;
    std::strcpy(info.fname, name);
    info.part = static_cast<int16>(part);
    info.of = static_cast<int16>(of);
    info.firstFile = &elsewhere_;
    return info;
  }

  std::vector<std::string> uue_, xxe_;
  Fnames elsewhere_;
};

void expectUnchanged(const FInfo& info) {
  FInfo fresh;
  EXPECT_STREQ(info.fname, fresh.fname);
  EXPECT_EQ(info.firstFile, fresh.firstFile);
  EXPECT_EQ(info.part, 0);
  EXPECT_EQ(info.of, 0);
  EXPECT_EQ(info.aolPart, 0);
  EXPECT_EQ(info.aolOf, 0);
}

TEST_F(ScannerTest, BeginLineWithANameStartsANewOutputFile) {
  struct Case {
    std::string what, begin, name, outFname;
  } cases[] = {
      {"plain", "begin 644 foo.zip\n", "foo.zip", "FOO.ZIP"},
      {"capitals", "BEGIN 644 Foo.Zip\n", "foo.zip", "FOO.ZIP"},
      {"CR LF", "begin 644 foo.zip\r\n", "foo.zip", "FOO.ZIP"},
      {"name of 20 characters", "begin 644 abcdefghij012345.zip\n", "abcdefghij012345.zip", "ABCDEFGHIJ012"},
  };
  for (const Case& c : cases) {
    Fnames* rec = addRecord("in" + std::to_string(records_.size()));
    FInfo info;
    std::string head = "Subject: nothing numbered\n" + c.begin;
    Scan s = scanText(rec, head + uuBody(), info);
    EXPECT_EQ(s.answer, 2) << c.what;
    EXPECT_EQ(s.pos, long(head.size())) << c.what;  // behind the begin line
    EXPECT_STREQ(info.fname, c.name.c_str()) << c.what;
    EXPECT_EQ(info.firstFile, rec);
    EXPECT_EQ(info.part, 0);  // the record's own part (-1) plus one
    EXPECT_EQ(info.of, 0);
    EXPECT_EQ(info.aolPart, 0);
    EXPECT_EQ(info.aolOf, -1);
    EXPECT_STREQ(rec->outFname, c.outFname.c_str()) << c.what;
    EXPECT_EQ(rec->options & (OptFirstFile | OptNameKnown), OptFirstFile | OptNameKnown);
    EXPECT_EQ(rec->type, 1);
    EXPECT_EQ(rec->scanstatus, 0);
  }
}

TEST_F(ScannerTest, SeriesStartsFromTheFirstFilesOwnNumbers) {
  Fnames* rec = addRecord();
  FInfo info;
  Scan s = scanText(rec, "Subject: foo.zip (1/5)\n\nbegin 644 foo.zip\n" + uuBody(), info);
  EXPECT_EQ(s.answer, 2);
  EXPECT_EQ(info.part, 2);
  EXPECT_EQ(info.of, 5);

  rec = addRecord("aol.txt");
  FInfo aol;
  s = scanText(rec, "Subject:\t#1(3) Holiday Pictures\nbegin 644 pics.zip\n" + uuBody(), aol);
  EXPECT_EQ(s.answer, 2);
  EXPECT_EQ(aol.aolPart, 2);
  EXPECT_EQ(aol.aolOf, 3);
  EXPECT_STREQ(aol.sLine, "holiday pictures\n");
}

TEST_F(ScannerTest, ScanOnlyPassRecordsWithoutStartingAnything) {
  Fnames* rec = addRecord();
  rec->options |= OptScanning;
  FInfo info;
  Scan s = scanText(rec, "begin 644 foo.zip\n" + uuBody(), info);
  EXPECT_EQ(s.answer, 0);
  expectUnchanged(info);
  EXPECT_EQ(rec->ifiles, 1);
  EXPECT_EQ(rec->scanstatus, 1);
  EXPECT_EQ(rec->options & (OptFirstFile | OptNameKnown), OptFirstFile | OptNameKnown);
  EXPECT_STREQ(rec->outFname, "FOO.ZIP");
  EXPECT_EQ(rec->nextFname, nullptr);
  EXPECT_EQ(fnames.numItems(), 1);
}

TEST_F(ScannerTest, FilesThatStartNoOutputFile) {
  struct Case {
    std::string what, text;
    int answer, ifiles;
  } cases[] = {
      {"begin line without a name", "begin 644\n" + joinLines(uue_, 1), 0, 1},
      {"plain text", "This is just text.\nNothing here, really.\n", -1, 0},
      {"empty file", "", -1, 0},
      {"start line over plain text", "Start of forwarded message\nPlain text, here.\n", -1, 0},
      {"encoded lines without a start line", "Intro text, here.\n" + joinLines(uue_, 1, 24), 0, 1},
      // A run at offset 0 is found at the position 0: it still counts.
      {"encoded lines from the first byte", joinLines(uue_, 1, 24), 0, 1},
      // The first 127 characters look like base64, the whole line does not:
      // the scan must go on behind the piece instead of reading it again.
      {"long line whose first piece looks encoded", std::string(127, 'A') + " I\n", -1, 0},
      {"long line piece behind a subject", "Subject: x\n" + std::string(150, 'A') + "!" + std::string(49, 'A') + "\n",
       -1, 0},
      {"such a line behind a run, where scan reads it",
       "Intro text, here.\n" + joinLines(uue_, 1, 24) + std::string(127, 'A') + " I\n", 0, 1},
  };
  for (const Case& c : cases) {
    Fnames* rec = addRecord("in" + std::to_string(records_.size()));
    FInfo info;
    Scan s = scanText(rec, c.text, info);
    EXPECT_EQ(s.answer, c.answer) << c.what;
    EXPECT_EQ(rec->ifiles, c.ifiles) << c.what;
    EXPECT_EQ(rec->scanstatus, 1) << c.what;
    expectUnchanged(info);
  }
}

TEST_F(ScannerTest, StartLineWithoutANameDoesNotHideALaterBeginLine) {
  Fnames* rec = addRecord();
  FInfo info;
  std::string head = "Start of forwarded message\nSome plain text, with commas.\nbegin 644 foo.zip\n";
  Scan s = scanText(rec, head + uuBody(), info);
  EXPECT_EQ(s.answer, 2);
  EXPECT_STREQ(info.fname, "foo.zip");
  EXPECT_EQ(s.pos, long(head.size()));
}

TEST_F(ScannerTest, ContinuationNeedsTheSeriesAndTheExpectedPart) {
  struct Case {
    std::string what, subject;
    int expectedPart;
    bool chained;
    int answer;
  } cases[] = {
      {"named, expected part", "Subject: Re: foo.zip (2/5)\n", 2, false, 1},
      {"named in capitals", "Subject: Re: FOO.ZIP (2/5)\n", 2, false, 1},
      {"named, another part expected", "Subject: Re: foo.zip (2/5)\n", 3, false, 0},
      {"another series", "Subject: Re: bar.zip (2/5)\n", 2, false, 0},
      {"chained by hand to the series", "Subject: Re: bar.zip (2/5)\n", 2, true, 1},
  };
  for (const Case& c : cases) {
    Fnames* rec = addRecord("in" + std::to_string(records_.size()));
    FInfo info = expecting("foo.zip", c.expectedPart, 5);
    if (c.chained) rec->firstFile = info.firstFile;
    std::string head = c.subject + "\n";
    Scan s = scanText(rec, head + uuBody(), info);
    EXPECT_EQ(s.answer, c.answer) << c.what;
    EXPECT_EQ(rec->part, 2) << c.what;
    EXPECT_EQ(rec->of, 5) << c.what;
    if (c.answer == 1) {
      EXPECT_EQ(info.part, c.expectedPart + 1) << c.what;
      EXPECT_EQ(s.pos, long(head.size())) << c.what;  // at the first encoded line
      EXPECT_EQ(rec->scanstatus, 0) << c.what;
    } else {
      EXPECT_EQ(info.part, c.expectedPart) << c.what;
      EXPECT_EQ(rec->ifiles, 1) << c.what;  // its run counted, the file scanned
      EXPECT_EQ(rec->scanstatus, 1) << c.what;
    }
  }
}

// In an article's or a mail's header block only the Subject gives part
// numbers; the newsreader's version, the references and the Xref line hold
// slashes too. Below the header block the general rule holds.
TEST_F(ScannerTest, PartNumbersComeFromTheSubjectOfAHeaderBlock) {
  const std::string news =
      "Path: news.example.net!not-for-mail\nFrom: Jane <jane@example.net>\nNewsgroups: alt.binaries.test\n"
      "Subject: foo.zip - the file (2/5)\nMessage-ID: <p2.5@example.net>\nReferences: <p1/5@example.net>\n"
      "  <p0/9@example.net>\nX-Newsreader: Forte Agent 1.5/32.451\nUser-Agent: Reader 2.0/5\n"
      "Xref: news.example.net alt.binaries.test:12345/67\nLines: 210\n\n";
  struct Case {
    std::string what, text;
    int part, of;
  } cases[] = {
      {"news article", news, 2, 5},
      {"mailbox separator line first", "From jane@example.net Tue Mar 12 10:00:00 1996\n" + news, 2, 5},
      {"a newsreader's article line first", "Article 1234 of alt.binaries.test:\n" + news, 2, 5},
      {"folded Subject", "From: jane@example.net\nSubject: foo.zip, a long subject\n (3/5)\nX-Mailer: M 4/9\n\n",
       3, 5},
      // Where the Subject numbered the file, its body lines number nothing.
      {"a body line below the header", news + "This is Part 3 of 7 of foo.zip\n\n", 2, 5},
      {"a body line that looks like a header", news + "File: foo.zip 4/5\n", 2, 5},
      {"no header block", "Here is foo.zip, part 5 of 32\n\n", 5, 32},
      {"a version is no counter", "Here is foo.zip, X-Newsreader: Agent 1.5/32\n\n", -1, 0},
      // A header block begins only where a message does.
      {"a header-like line inside a body", "Subject: the file\n\nSee below.\n\nX-Foo: 3/7\nfoo.zip\n\n", 3, 7},
      {"another message's Subject quoted in a body", news + "Text.\n\nSubject: foo.zip (4/5)\n\n", 2, 5},
      {"a quoted Subject where the header gave none", "Subject: the file\n\nText.\n\nSubject: foo.zip (4/5)\n\n", -1, 0},
      {"the next message of a mailbox", "Subject: the file\n\nText.\n\nFrom jane Tue Mar 12 10:00:00 1996\n"
       "Subject: foo.zip (4/5)\n\n", 4, 5},
      {"an embedded message", "Subject: Fwd: stuff\nContent-Type: multipart/mixed;\n boundary=\"B\"\n\n--B\n"
       "Content-Type: text/plain\n\nBelow.\n\n--B\nContent-Type: message/rfc822\n\nFrom: jane\n"
       "Subject: foo.zip (3/5)\n\n", 3, 5},
      {"a MIME digest's next message", "Subject: digest\nContent-Type: multipart/digest; boundary=D\n\n--D\n\n"
       "From: jane\nSubject: foo.zip (1/2)\n\nText.\n\n--D\n\nFrom: joe\nSubject: foo.zip (2/2)\n\n", 2, 2},
      {"a text digest's next message", "Subject: list digest\n\nToday's topics:\n" + std::string(70, '-') +
       "\n\nDate: today\nFrom: jane\nSubject: foo.zip (5/5)\n\n", 5, 5},
      {"a MIME part's header", "Subject: the file\nContent-Type: multipart/mixed; boundary=B\n\n--B\n"
       "Content-Type: text/plain; name=\"notes 1/2.txt\"\nSubject: foo.zip (4/5)\n\n", -1, 0},
  };
  for (const Case& c : cases) {
    Fnames* rec = addRecord("in" + std::to_string(records_.size()));
    rec->options |= OptScanning;
    FInfo info;
    scanText(rec, c.text + "begin 644 foo.zip\n" + uuBody(), info);
    EXPECT_EQ(rec->part, c.part) << c.what;
    EXPECT_EQ(rec->of, c.of) << c.what;
  }
  // Ids quoted in a body are no evidence of the article's thread.
  Fnames* rec = addRecord("ids");
  FInfo info;
  scanText(rec,
           "Message-ID: <p2@example.net>\nSubject: foo.zip\n\nYou wrote:\n\nMessage-ID: <other@example.net>\n"
           "References: <p1@example.net>\n\nbegin 644 foo.zip\n" + uuBody(),
           info);
  EXPECT_EQ(rec->messageId, membership::idHash("p2@example.net", 14));
  EXPECT_EQ(rec->referenceCount, 0);
}

// A word of base64 letters that no MIME header announced is text: it starts
// no output file, does not count as encoded, and does not swallow the
// begin line behind it.
TEST_F(ScannerTest, SingleBase64LineNeedsAMimeHeader) {
  for (const std::string word : {"Enjoy\n", "Thanks\n", "xyz123\n"}) {
    Fnames* rec = addRecord("in" + std::to_string(records_.size()));
    std::strcpy(rec->outFname, "OLD.ZIP");  // the name of an earlier section
    FInfo info;
    const std::string head = "Subject: the data\n\n" + word + "begin 644 x.bin\n";
    Scan s = scanText(rec, head + uuBody(), info);
    EXPECT_EQ(s.answer, 2) << word;
    EXPECT_STREQ(info.fname, "x.bin") << word;
    EXPECT_EQ(s.pos, long(head.size())) << word;

    Fnames* plain = addRecord("plain" + std::to_string(records_.size()));
    std::strcpy(plain->outFname, "OLD.ZIP");
    FInfo none;
    EXPECT_EQ(scanText(plain, "Some text.\n\n" + word + "\nBye, Jane\n", none).answer, -1) << word;
    EXPECT_EQ(plain->ifiles, 0) << word;
  }
  // Announced, one line is a whole body.
  Fnames* rec = addRecord("announced");
  FInfo info;
  const std::string head = "Content-Type: application/octet-stream; name=\"a.bin\"\n\n";
  Scan s = scanText(rec, head + "QUJD\n\n", info);
  EXPECT_EQ(s.answer, 2);
  EXPECT_STREQ(info.fname, "a.bin");
  EXPECT_EQ(s.pos, long(head.size()));
}

// A line is judged whole: one longer than any encoded line is text, even
// when its first 127 characters would pass, and it never splits into
// several lines that pass.
TEST_F(ScannerTest, LongLineIsJudgedWhole) {
  Fnames* rec = addRecord();
  rec->options |= OptScanning;
  FInfo info;
  scanText(rec, "Intro.\n" + std::string(300, 'Q') + "\n" + uue_[1].substr(0, 61) + uue_[1].substr(1) + "\nBye.\n", info);
  EXPECT_EQ(rec->ifiles, 0);

  // A begin line stays a begin line however long its name.
  Fnames* named = addRecord("named");
  FInfo n;
  EXPECT_EQ(scanText(named, "begin 644 " + std::string(500, 'n') + "\n" + uuBody(), n).answer, 2);
}

// Full lines of zero bytes that lost their blanks just above a continuation
// part's first full line belong to its body, when the body writes its zeros
// as blanks; above a body that writes grave accents, such lines are text
// ("MD5: D41D8CD98F00B204E9800998ECF8427E" begins with the count 'M' too).
TEST_F(ScannerTest, StrippedLinesAboveAContinuationBelongToIt) {
  std::string blanks = uuBody();
  for (char& c : blanks)
    if (c == '`') c = ' ';
  const std::string head = "Subject: Re: foo.zip (2/5)\n\n";
  struct Case {
    std::string what, above, body;
    long at;  // behind the head
  } cases[] = {
      {"zero lines above blanks", "---- CUT HERE ----\nM\nM\n", blanks, 19},
      {"zero lines above grave accents", "---- CUT HERE ----\nM\nM\n", uuBody(), 23},
      {"a checksum above grave accents", "MD5: D41D8CD98F00B204E9800998ECF8427E\n", uuBody(), 38},
  };
  for (const Case& c : cases) {
    Fnames* rec = addRecord();
    FInfo info = expecting("foo.zip", 2, 5);
    Scan s = scanText(rec, head + c.above + c.body, info);
    EXPECT_EQ(s.answer, 1) << c.what;
    EXPECT_EQ(s.pos, long(head.size()) + c.at) << c.what;
  }
}

TEST_F(ScannerTest, SubjectNumberingFindsTheNextPart) {
  Fnames* rec = addRecord();
  FInfo info;
  std::strcpy(info.fname, "pics.zip");
  std::strcpy(info.sLine, "holiday pictures\n");
  info.firstFile = &elsewhere_;
  info.aolPart = 2;
  info.aolOf = 3;
  info.part = 5;  // numbers no line of the file gives
  info.of = 9;
  std::string head = "Subject:\t#2(3) Holiday Pictures\n\n";
  Scan s = scanText(rec, head + uuBody(), info);
  EXPECT_EQ(s.answer, 1);
  EXPECT_EQ(info.aolPart, 3);
  EXPECT_EQ(info.part, 5);
  EXPECT_EQ(s.pos, long(head.size()));
}

TEST_F(ScannerTest, SectionLineAnswersTheExpectedPartBehindItself) {
  Fnames* rec = addRecord();
  FInfo info = expecting("foo.zip", 2, 5);
  std::string head = "Subject: foo.zip, the next piece\n\nsection 2/5\n";
  Scan s = scanText(rec, head + joinLines(uue_, 1), info);
  EXPECT_EQ(s.answer, 1);
  EXPECT_EQ(s.pos, long(head.size()));
  EXPECT_EQ(info.part, 3);
  EXPECT_EQ(rec->type, 1);
}

TEST_F(ScannerTest, ChanceNumbersInAnEncodedLineDoNotOverrideTheSubject) {
  std::vector<std::string> chance = splitLines(readFile(fixturePath("chance.uue")));
  ASSERT_EQ(chance.at(1).substr(0, 4), "M3/7");
  {
    // The first data line alone reads as no counter: "3/7" stands in a
    // word, behind the count character.
    Fnames probe;
    std::string line = chance[1];
    parse4part(line.data(), probe);
    ASSERT_EQ(probe.part, -1);
  }
  std::string part2 = "Subject: foo.bin (2/5)\n\n" + joinLines(chance, 1);

  Fnames* rec = addRecord("part2.txt");
  FInfo info = expecting("foo.bin", 2, 5);
  Scan s = scanText(rec, part2, info);
  EXPECT_EQ(s.answer, 1);
  EXPECT_EQ(rec->part, 2);
  EXPECT_EQ(rec->of, 5);
  EXPECT_EQ(info.part, 3);

  Fnames* scanned = addRecord("part2-scan.txt");
  scanned->options |= OptScanning;
  FInfo fresh;
  scanText(scanned, part2, fresh);
  EXPECT_EQ(scanned->part, 2);
  EXPECT_EQ(scanned->of, 5);
  EXPECT_EQ(scanned->ifiles, 1);

  // The same for a further section that scan registers.
  Fnames* both = addRecord("both.txt");
  both->options |= OptScanning;
  FInfo none;
  // Two articles in one mailbox: the second header begins behind its "From " line.
  scanText(both, "Subject: foo.bin (1/5)\n\nbegin 644 foo.bin\n" + uuBody() + "\nFrom jane Tue Mar 12 10:00:00 1996\n" + part2,
           none);
  EXPECT_EQ(both->part, 1);
  EXPECT_EQ(both->of, 5);
  ASSERT_NE(both->nextFname, nullptr);
  EXPECT_EQ(both->nextFname->part, 2);
  EXPECT_EQ(both->nextFname->of, 5);
}

TEST_F(ScannerTest, RecordsThatAreAnsweredWithoutReading) {
  std::string text = "begin 644 foo.zip\n" + uuBody();
  struct Case {
    std::string what;
    int status, scanstatus, part, of, options;
    int expectPart, expectOf;
  } cases[] = {
      {"decoded in this run", 0, 0, -1, 0, 3, 0, 0},
      {"scanned, another part expected", 1, 1, 3, 5, 3 | OptNameKnown, 4, 5},
      {"scanned, nothing expected, no known start", 1, 1, -1, 0, 3, 0, 0},
  };
  for (const Case& c : cases) {
    Fnames* rec = addRecord("in" + std::to_string(records_.size()));
    rec->status = static_cast<signed char>(c.status);
    rec->scanstatus = static_cast<signed char>(c.scanstatus);
    rec->part = static_cast<int16>(c.part);
    rec->of = static_cast<int16>(c.of);
    rec->options = static_cast<signed char>(c.options);
    FInfo info = expecting("foo.zip", c.expectPart, c.expectOf);
    if (c.expectPart == 0) info = FInfo();
    vykio::Reader* in = openText(rec, text);
    in->fseek(3, SEEK_SET);
    EXPECT_EQ(scanFile(in, info), 0) << c.what;
    EXPECT_EQ(in->ftell(), 3) << c.what;
    EXPECT_EQ(info.part, c.expectPart) << c.what;
  }

  // A scanned record with a known start is read again while nothing is expected.
  Fnames* rec = addRecord("known.txt");
  rec->scanstatus = 1;
  rec->options |= OptNameKnown;
  FInfo info;
  EXPECT_EQ(scanText(rec, text, info).answer, 2);
}

// Once a run is cancelled the scanner reads no further: a long file is not
// read to its end, and it is not marked scanned.
// Lines that no line test measures (longer than any encoded line, rules of
// dashes) reach the message pump as well.
TEST_F(ScannerTest, CancelledScanStopsAtOnce) {
  for (const std::string& line : {std::string("More text, a line.\n"), std::string(300, 'x') + "\n",
                                   std::string(40, '-') + "\n"}) {
    for (bool scanning : {false, true}) {
      Fnames* rec = addRecord("data" + std::to_string(records_.size()));
      if (scanning) rec->options |= OptScanning;
      std::string text;
      for (int i = 0; i < 200; ++i) text += line;
      text += "begin 644 foo.zip\n" + uuBody();
      // The cancel comes while the third line is read.
      messageQueueHook = [] {
        if (++cancelCountdown == 3) stopDecoding = 1;
        return 1;
      };
      cancelCountdown = 0;
      FInfo info;
      Scan s = scanText(rec, text, info);
      messageQueueHook = nullptr;
      stopDecoding = 0;
      EXPECT_EQ(s.answer, -1) << line;
      EXPECT_LE(s.pos, long(3 * line.size())) << line;
      EXPECT_EQ(rec->scanstatus, 0) << line;
    }
  }
}

TEST_F(ScannerTest, BeginOffsetPastTheEndHoldsNothing) {
  Fnames* rec = addRecord();
  rec->begin = 100000;
  FInfo info;
  Scan s = scanText(rec, "begin 644 foo.zip\n" + uuBody(), info);
  EXPECT_EQ(s.answer, -1);
  EXPECT_EQ(rec->ifiles, 0);
  EXPECT_EQ(rec->scanstatus, 1);
}

TEST_F(ScannerTest, ScanRegistersEveryFurtherSection) {
  std::string text = readFile(fixturePath("two.txt"));
  Fnames* rec = addRecord("two.txt");
  rec->options |= OptScanning;
  entries = 1;
  FInfo info;
  scanText(rec, text, info);
  EXPECT_EQ(rec->ifiles, 2);
  EXPECT_EQ(rec->scanstatus, 1);
  EXPECT_STREQ(rec->outFname, "ONE.BIN");
  EXPECT_EQ(entries, 2);
  ASSERT_EQ(fnames.numItems(), 2);
  Fnames* next = rec->nextFname;
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(fnames[1], next);
  EXPECT_EQ(next->begin, offsetOf(text, "`\nend\n") + 2);
  EXPECT_STREQ(next->outFname, "OTHER.BIN");
  EXPECT_STREQ(next->fname, "two.txt");
  EXPECT_EQ(next->inpath, rec->inpath);
  EXPECT_EQ(next->outpath, rec->outpath);
  EXPECT_EQ(next->status, 1);
  EXPECT_EQ(next->scanstatus, 1);
  EXPECT_EQ(next->ifiles, 0);
  EXPECT_EQ(next->type, 0);
  EXPECT_TRUE(next->options & OptNameKnown);
  EXPECT_EQ(next->nextFname, nullptr);
  EXPECT_EQ(rec->type, 1);
}

TEST_F(ScannerTest, BlankLineEndsARunWhateverItsLineEnd) {
  std::string uuRuns = joinLines(uue_, 1, 5) + "\n" + joinLines(uue_, 5, 9);
  std::string xxRuns = joinLines(xxe_, 1, 5) + "\n" + joinLines(xxe_, 5, 9);
  struct Case {
    std::string what, text;
    int ifiles;
  } cases[] = {
      {"UU, LF", "Header line, just text.\n" + uuRuns, 2},
      {"UU, CR LF", toCrlf("Header line, just text.\n" + uuRuns), 2},
      {"UU, CR", toCr("Header line, just text.\n" + uuRuns), 2},
      {"XX, LF", "Header line, just text.\n" + xxRuns, 2},
      {"XX, CR LF", toCrlf("Header line, just text.\n" + xxRuns), 2},
  };
  for (const Case& c : cases) {
    Fnames* rec = addRecord("in" + std::to_string(records_.size()));
    rec->options |= OptScanning;
    FInfo info;
    scanText(rec, c.text, info);
    EXPECT_EQ(rec->ifiles, c.ifiles) << c.what;
    clearFnames();
  }
}

TEST_F(ScannerTest, MimeSectionIsNamedByItsContentType) {
  Fnames* rec = addRecord();
  FInfo info;
  std::string head = "Content-Type: application/octet-stream; name=\"a.zip\"\n\n";
  Scan s = scanText(rec, head + "QUJDQUJD\nQUI=\n", info);
  EXPECT_EQ(s.answer, 2);
  EXPECT_STREQ(info.fname, "a.zip");
  EXPECT_EQ(rec->type, 3);
  EXPECT_EQ(s.pos, long(head.size()));
  EXPECT_STREQ(rec->outFname, "A.ZIP");

  std::string mail = readFile(fixturePath("sample.mail"));
  Fnames* mrec = addRecord("sample.mail");
  FInfo minfo;
  s = scanText(mrec, mail, minfo);
  EXPECT_EQ(s.answer, 2);
  EXPECT_STREQ(minfo.fname, "sample.bin");
  EXPECT_EQ(mrec->type, 3);
  size_t md5 = mail.find("Content-MD5:");
  ASSERT_NE(md5, std::string::npos);
  EXPECT_EQ(s.pos, long(mail.find("\n\n", md5) + 2));
}

TEST_F(ScannerTest, CheckIfBeginTellsStartLinesAndEncodedLines) {
  struct Case {
    std::string line;
    int answer;
    bool movedBack;
  } cases[] = {
      {"begin 644 x.bin\n", 1, false},
      {"SECTION 2/5\n", 1, false},
      {"Started it\n", 1, false},
      {"start\n", 1, false},
      {uue_[1], 1, true},
      {xxe_[1], 2, true},
      {"QUJDQUJD\n", 3, true},
      {"Some text, really.\n", 0, false},
      {" begin 644 x.bin\n", 0, false},
  };
  for (const Case& c : cases) {
    Fnames* rec = addRecord("in" + std::to_string(records_.size()));
    rec->type = 4;
    vykio::Reader* in = openText(rec, "Intro text, here.\n" + c.line);
    char buf[128];
    in->fgets(buf, sizeof buf);
    in->fgets(buf, sizeof buf);
    EXPECT_EQ(checkIfBegin(buf, in), c.answer) << c.line;
    EXPECT_EQ(rec->type, c.answer ? c.answer : 4) << c.line;
    EXPECT_EQ(in->ftell(), c.movedBack ? 18 : long(18 + c.line.size())) << c.line;
  }
}

TEST_F(ScannerTest, CheckIfStartBeginGivesTheSectionsName) {
  Fnames rec;
  char buf[128];
  std::strcpy(buf, "BEGIN 644 Foo.Zip\n");
  const char* name = checkIfStartBegin(&rec, buf);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "foo.zip");
  EXPECT_STREQ(buf, "begin 644 foo.zip\n");  // lower-cased in place
  EXPECT_STREQ(rec.outFname, "FOO.ZIP");
  EXPECT_TRUE(rec.options & OptNameKnown);

  // A known name is kept; the answer is the new line's.
  std::strcpy(buf, "begin 644 new.bin\n");
  name = checkIfStartBegin(&rec, buf);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "new.bin");
  EXPECT_STREQ(rec.outFname, "FOO.ZIP");

  for (const char* line : {"begin 644\n", "section 1/2\n", " begin 644 x.bin\n", "start here\n"}) {
    Fnames blank;
    std::strcpy(buf, line);
    EXPECT_EQ(checkIfStartBegin(&blank, buf), nullptr) << line;
    EXPECT_FALSE(blank.options & OptNameKnown) << line;
    EXPECT_STREQ(blank.outFname, "") << line;
  }

  // A MIME section is named by the record's name from its Content-Type.
  Fnames mime;
  mime.type = 3;
  std::strcpy(mime.outFname, "a.zip");
  std::strcpy(buf, "QUJDQUJD\n");
  name = checkIfStartBegin(&mime, buf);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "a.zip");
  EXPECT_STREQ(mime.outFname, "A.ZIP");

  // The longest name a line buffer can bring.
  Fnames longName;
  std::string line = "begin 644 " + std::string(117, 'n');
  std::strcpy(buf, line.c_str());
  name = checkIfStartBegin(&longName, buf);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name), std::string(117, 'n'));
  EXPECT_STREQ(longName.outFname, "NNNNNNNNNNNNN");
}

TEST_F(ScannerTest, CheckfileFindsARunAfterBlankLines) {
  std::string run = joinLines(uue_, 1, 4);
  struct Case {
    std::string what, rest;
    long answer;
    std::string nextLine;  // what reads next; "" at the end of the file
  } cases[] = {
      // The line that ends the run may start the next section: it is read
      // again.
      {"run after blank lines", "\n\n" + run + "Trailing text, here.\nmore\n", 7, "Trailing text, here.\n"},
      {"run after a one-character line", "x\n" + run + "\nmore\n", 7, "more\n"},
      {"text", "Plain text, here.\n", 0, "Plain text, here.\n"},
      {"blank lines only", "\n\n", 0, ""},
  };
  for (const Case& c : cases) {
    Fnames* rec = addRecord("in" + std::to_string(records_.size()));
    vykio::Reader* in = openText(rec, "Intro.\n" + c.rest);
    char buf[256];
    in->fgets(buf, sizeof buf);
    EXPECT_EQ(checkfile(in), c.answer) << c.what;
    char* got = in->fgets(buf, sizeof buf);
    EXPECT_EQ(got ? std::string(buf) : std::string(), c.nextLine) << c.what;
  }
}

}  // namespace
