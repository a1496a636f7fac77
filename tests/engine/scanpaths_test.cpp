// The scanner's fast paths against the plain way of doing the same: the
// header-line tests line by line, and the reads of a file's further
// sections, which take an earlier read's outcome where they can, against
// reads that cannot.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/bodyline.h"
#include "engine/charclass.h"
#include "engine/check.h"
#include "engine/decoder.h"
#include "engine/parse.h"
#include "engine/structs.h"
#include "engine_test_util.h"
#include "tests/reference/scan_reference.h"

namespace {

using vyktest::EngineTest;
using vyktest::readFile;

// Lines that reach each branch of the header tests, and their near misses.
const char* const kLines[] = {
    "",
    "\n",
    "\r\n",
    "Subject: picture 2/9 of the set\n",
    "subject:\t#3(5) holiday pictures\n",
    "Subject:\n",
    "Subject:",
    "SUBJECT: #12(40)\n",
    "Subject:\t#7\n",
    "Subject: #1(2)x\n",
    "subject: #1(2)\n",
    "subjec",
    "Subject: Holiday [03/12] - \"img03.jpg\" (1/5)\n",
    "Subject: Re: 0/0 and 3 of 4\n",
    "section 3\n",
    "Section 4/7\n",
    "SECTION 2 of 9\n",
    "sectio",
    "section",
    "section\n",
    "Section x/3\n",
    "section -2/-3\n",
    "section 99999999999/3\n",
    "sections 2\n",
    "part 1 of 3\n",
    "file.zip 1/5\n",
    "of 3\n",
    "/3\n",
    "1/\n",
    "  12 / 14\n",
    "0/5 05/0\n",
    "offset 7of9\n",
    "Content-Type: application/octet-stream; name=\"pic.gif\"\n",
    "content-type: x; name=\"a\"\n",
    "X Content-Type: name=\"averyveryverylongname.zip\"\n",
    "Content-Type:name=\"\"\n",
    "Content-Type:\n",
    "Content-Transfer-Encoding: BASE64\n",
    "content-transfer-encoding: 7bit\n",
    "Content-Disposition: attachment; filename=x.bin\n",
    "content-disposition: inline\n",
    "=ybegin part=2 total=5 line=128 size=1000 name=x.bin\n",
    "=ybegin line=128 size=10 name=y\n",
    "M9&]E;&QE(&]F('1H92!F:6QE(&EN(&$@;&EN92!O9B!T97AT+B!!;F0@\n",
    "%86)C\n",
    "%86)C",
    "&86)C9&4\n",
    "end\n",
    "begin 644 file.txt\n",
    "\x80\xff/\x01 of 2\n",
    "1/2\r\n",
    "pic.gif 3/4 OF 9\n",
    "Subject:\t#-3(-4) x\n",
};

// The fields the header tests may change.
void expectSameRecord(const Fnames& a, const Fnames& b, const std::string& line) {
  // The two char arrays are compared over their full size, so bytes behind the terminating NUL
  // count too. That works because both records start as copies of one record: a difference there
  // means that one side wrote bytes the other did not. The line is streamed to show which input
  // failed.
  EXPECT_EQ(a.part, b.part) << line;
  EXPECT_EQ(a.of, b.of) << line;
  EXPECT_EQ(a.aolPart, b.aolPart) << line;
  EXPECT_EQ(a.aolOf, b.aolOf) << line;
  EXPECT_EQ(std::memcmp(a.sLine, b.sLine, sizeof a.sLine), 0) << line;
  EXPECT_EQ(std::memcmp(a.outFname, b.outFname, sizeof a.outFname), 0) << line;
  EXPECT_EQ(a.type, b.type) << line;
  EXPECT_EQ(a.ySize, b.ySize) << line;
}

// Holds the comparison that the table test and the random test share. Both set current_ to a
// record of the engine and then feed lines to compare, which runs the engine's header tests and
// the reference ones on equal copies of a start record and expects equal results, whatever those
// results are.
class ScanPathsTest : public EngineTest {
 protected:
  // One line through the engine's tests and the plain ones, from the same
  // record, expecting a few different things.
  void compare(const std::string& text, const Fnames& start) {
    // Copied by iterators, so that a NUL inside the text survives. Two NULs follow the text, so a
    // test that looks one character behind the terminator still reads inside the buffer.
    std::vector<char> buf(text.begin(), text.end());
    buf.resize(text.size() + 2, '\0');
    EXPECT_EQ(announcesBase64(buf.data()), scanref::announcesBase64(buf.data())) << text;

    // parse4part is compared alone first, on its own pair of copies, so that a difference in it
    // shows without anything parse does around it.
    Fnames fast = start, plain = start;
    parse4part(buf.data(), fast);
    scanref::parse4part(buf.data(), plain);
    expectSameRecord(fast, plain, text);

    // Three states of a search: nothing expected yet, a file name with a first file already found,
    // and a subject text with a one-letter name. The table holds pic.gif in lower case and Holiday
    // with a capital, so how letter case is treated matters to the outcome.
    FInfo nothing, named, numbered;
    std::strcpy(named.fname, "PIC.gif");
    named.firstFile = &elsewhere_;
    std::strcpy(numbered.sLine, "holiday");
    numbered.fname[0] = 'x';
    numbered.fname[1] = '\0';
    // All records go back to start in each round, or what one expectation left behind would feed
    // the next. The reference takes the current record as an argument, plainCurrent; the engine's
    // parse is given none, so its effect is looked up in *current_ afterwards.
    for (const FInfo* expected : {&nothing, &named, &numbered}) {
      *current_ = start, fast = start, plain = start;
      Fnames plainCurrent = start;
      int foundFast = 0, foundPlain = 0;
      parse(buf.data(), *expected, fast, foundFast);
      scanref::parse(buf.data(), *expected, plain, foundPlain, plainCurrent);
      expectSameRecord(fast, plain, text);
      EXPECT_EQ(foundFast, foundPlain) << text;
      EXPECT_EQ(current_->type, plainCurrent.type) << text;
    }

    // Only a line that is no short UU line may be passed over unjudged.
    const int measured = static_cast<int>(
        text.find_first_of("\r\n") == std::string::npos ? text.size() : text.find_first_of("\r\n"));
    // The implication runs one way: the quick test may say yes to a line that the full one turns
    // down, but its no must be right. The measured length stops before the first CR or LF, so
    // "%86)C\n" is judged with 5 characters, while the reference is also given the full size of 6.
    if (!charclass::mayBeShortUU(buf.data(), measured, false, bodyline::MaxEncodedText)) {
      EXPECT_FALSE(scanref::shortUULine(buf.data(), measured, static_cast<long>(text.size()), false)) << text;
    }
  }

  // The engine's record that parse may change. A test has to set it from addRecord before the
  // first compare, which writes through it without a check.
  Fnames* current_ = nullptr;
  // Only its address matters: it gives the named expectation a first file that is none of the
  // records being compared.
  Fnames elsewhere_;
};

TEST_F(ScanPathsTest, HeaderLineTestsAnswerAsThePlainWay) {
  current_ = addRecord();
  // Three start records: one with empty numbers, one that already carries numbers, subject and
  // name from an earlier section, and the same without OptAutoChain. Old values show whether a
  // line overwrites, keeps or clears them, which an empty record could not tell apart.
  Fnames fresh;
  fresh.options = OptAutoChain;
  Fnames numbered = fresh;
  numbered.part = 3, numbered.of = 7, numbered.aolPart = 2, numbered.aolOf = 9;
  std::strcpy(numbered.sLine, "older subject");
  std::strcpy(numbered.outFname, "OLD.BIN");
  Fnames noChain = numbered;
  noChain.options = 0;
  // Each line meets each start record, and compare adds three expectations to that, so one line of
  // the table goes through parse nine times on either side.
  for (const char* line : kLines)
    for (const Fnames* start : {&fresh, &numbered, &noChain}) compare(line, *start);
  // A NUL byte first, or inside the words.
  for (const char* start : {"\0ubject: 1/2\n", "sub\0ject: 1/2\n", "sect\0ion 3\n"})
    compare(std::string(start, std::strlen(start) + std::strlen(start + std::strlen(start) + 1) + 1), fresh);
}

TEST_F(ScanPathsTest, RandomLinesAnswerAsThePlainWay) {
  current_ = addRecord();
  // A fixed seed, with plain remainders instead of a standard distribution, whose results differ
  // between libraries: a failing line comes up again on the next run.
  std::mt19937 rng(20240601);
  // Pieces that header lines, encoded lines and text are made of.
  const std::vector<std::string> pieces = {"Subject:",
                                           "subject:",
                                           "\t#",
                                           "#",
                                           "(",
                                           ")",
                                           "section",
                                           "Section ",
                                           " ",
                                           "/",
                                           "of",
                                           "OF",
                                           "1",
                                           "0",
                                           "42",
                                           "-",
                                           "Content-Type:",
                                           "name=\"",
                                           "\"",
                                           "filename=",
                                           "base64",
                                           "Content-Transfer-Encoding:",
                                           "end",
                                           "M",
                                           "`",
                                           "=ybegin ",
                                           "part=",
                                           "total=",
                                           "size=",
                                           "\r",
                                           "\x80",
                                           "a.zip",
                                           std::string(1, '\0'),
                                           "x",
                                           "Re: ",
                                           "!"};
  Fnames start;
  start.options = OptAutoChain;
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    // From 0 to 11 pieces, so a line may be empty. Pieces are joined without blanks, which also
    // yields words grown together, such as "section42", next to well-formed headers.
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) line += pieces[rng() % pieces.size()];
    // One line in four gets a tail of up to 89 characters from code 32 to 96, blank to backquote,
    // which is the range of UU characters. This is what brings the short UU test into play.
    if (rng() % 4 == 0) {
      const int extra = static_cast<int>(rng() % 90);
      for (int k = 0; k < extra; ++k) line += static_cast<char>(32 + rng() % 65);
    }
    // One line in eight stays without a line end, as the last line of a file may.
    if (rng() % 8) line += '\n';
    // Small numbers, zero among them, so that the numbers built from the pieces often equal the
    // record's own and often do not.
    start.part = static_cast<int16>(rng() % 3), start.of = static_cast<int16>(rng() % 3);
    compare(line, start);
  }
}

// A file of many sections: junk that looks encoded, text with numbers and
// "begin" words, mail headers, and real encoded sections between them.
std::string manySections(unsigned seed) {
  std::mt19937 rng(seed);
  // Real files with valid encoded data, put whole between the made-up lines. Random lines alone
  // would give the scan things that look like sections but hardly one that decodes.
  const std::vector<std::string> real = {
      readFile(vyktest::fixturePath("sample.uue")), readFile(E2E_FIXTURES "/single.b64m"),
      readFile(E2E_FIXTURES "/mail.eml"), readFile(E2E_FIXTURES "/single.yenc"),
      readFile(E2E_FIXTURES "/single.xxe")};
  const std::string b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (int i = 0; i < 1500; ++i) {
    std::string line;
    // Nine equally likely values: 0 to 6 have a case of their own, 7 and 8 fall to plain words, so
    // about two lines in nine are ordinary text.
    switch (rng() % 9) {
      case 0:
        line = "M";
        // M counts 45 bytes (77 - 32), which take 60 characters. Here 40 to 69 follow it, so some
        // lines have just the right length and the others are too short or too long.
        for (int k = 0, n = 40 + static_cast<int>(rng() % 30); k < n; ++k)
          line += static_cast<char>(32 + rng() % 65);
        break;
      case 1:
        for (int k = 0, n = 1 + static_cast<int>(rng() % 80); k < n; ++k) line += b64[rng() % 64];
        break;
      case 2:
        line = "some text " + std::to_string(rng() % 9) + "/" + std::to_string(rng() % 9) + " begin " +
               std::to_string(rng() % 9) + " of it";
        break;
      case 3:
        line = rng() % 2 ? "Subject: part " + std::to_string(rng() % 5) + " of 4" : "From: someone";
        break;
      case 4:
        line = rng() % 3 ? "" : "Content-Type: text/plain; name=\"n" + std::to_string(rng() % 3) + ".txt\"";
        break;
      case 5:
        // About one line in 54 becomes a whole file, some 28 of them in 1500 rounds. The continue
        // skips the line end below, since the file's text is added as it is.
        if (rng() % 6 == 0) {
          text += real[rng() % real.size()];
          continue;
        }
        line = "Thanks!";
        break;
      case 6:
        line = rng() % 2 ? "section " + std::to_string(rng() % 4) : "begin 644 f" + std::to_string(rng() % 3);
        break;
      default:
        line = "plain words and more words";
        break;
    }
    text += line + (rng() % 10 ? "\n" : "\r\n");
  }
  return text;
}

// All that one scanFile call leaves behind: its answer, where the reader stands, and copies of the
// record and of the expectation. Copies are needed because later reads and the reset between the
// two passes change the records themselves.
struct Read {
  int answer;
  long pos;
  Fnames rec;
  FInfo expected;
};

// Scans a generated file once to register its sections, then reads them all twice from the same
// starting state: first with the file untouched, so earlier outcomes may be reused, then with its
// time changed before each read, so they may not. Both passes must end alike in answer, position,
// record and expectation.
TEST_F(ScanPathsTest, ReadsOfFurtherSectionsEndAsFullReads) {
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u})
    for (const int mime : {0, 1}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " mime " + std::to_string(mime));
      clearFnames();
      mimeDecoding = mime;
      Fnames* rec = addRecord("many.txt");
      rec->options = OptAutoChain;
      vykio::Reader* in = openText(rec, manySections(seed));
      entries = 1;
      // A scan from its start registers the further sections.
      scan(in);
      std::vector<Fnames*> sections;
      // The chain starts behind rec, so the file's first record is left out: only further sections
      // are read here.
      for (Fnames* s = rec->nextFname; s; s = s->nextFname) sections.push_back(s);
      // Guards against an empty comparison: with no sections registered, the loops below would
      // pass without testing anything.
      ASSERT_GT(sections.size(), 2u);
      const size_t count = sections.size();
      // The reads change the records, so their state after the scan is kept to give the second
      // pass the same start as the first.
      std::vector<Fnames> before;
      for (Fnames* s : sections) before.push_back(*s);

      // As a run reads them: one after the other, the same file.
      auto readAll = [&](bool fresh) -> std::vector<Read> {
        std::vector<Read> reads;
        for (size_t i = 0; i < count; ++i) {
          // The modification time differs for each section, 1000000 for the first, 1000001 for the
          // next. One time for all would make the file look unchanged from the second read on, and
          // that read could reuse an outcome again. The access time is left as it is.
          if (fresh) {
            // A file changed since is read anew: nothing earlier applies.
            const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(1000000 + i), 0}};
            EXPECT_EQ(utimensat(AT_FDCWD, path("many.txt").c_str(), times, 0), 0);
          }
          // Entry 0 is the file's first record, so section i sits at i + 1. The check makes sure
          // that the table's order is the chain's order; otherwise scanFile would read another
          // section than the one copied below.
          pointer = static_cast<int>(i) + 1;
          EXPECT_EQ(fnames[pointer], sections[i]);
          FInfo e;
          // Kept in a variable so that the read is done before the reader is asked for its
          // position and the record is copied.
          const int answer = scanFile(in, e);
          reads.push_back({answer, in->ftell(), *sections[i], e});
        }
        return reads;
      };
      std::vector<Read> memo;
      std::vector<Read> full;
      memo = readAll(false);
      // Restored in place, not replaced: the records keep their addresses, so the links between
      // them and the firstFile pointers compared below mean the same in both passes.
      for (size_t i = 0; i < count; ++i) *sections[i] = before[i];
      full = readAll(true);
      ASSERT_EQ(memo.size(), full.size());
      for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("section " + std::to_string(i));
        EXPECT_EQ(memo[i].answer, full[i].answer);
        EXPECT_EQ(memo[i].pos, full[i].pos);
        // The strings as strings: what lies behind a NUL is never read.
        EXPECT_EQ(memo[i].rec.part, full[i].rec.part);
        EXPECT_EQ(memo[i].rec.of, full[i].rec.of);
        EXPECT_EQ(memo[i].rec.aolPart, full[i].rec.aolPart);
        EXPECT_EQ(memo[i].rec.aolOf, full[i].rec.aolOf);
        // strnlen keeps to the field's size, so a subject that fills the array without a NUL is
        // still compared inside its bounds.
        EXPECT_EQ(std::string(memo[i].rec.sLine, strnlen(memo[i].rec.sLine, sizeof memo[i].rec.sLine)),
                  std::string(full[i].rec.sLine, strnlen(full[i].rec.sLine, sizeof full[i].rec.sLine)));
        EXPECT_STREQ(memo[i].rec.outFname, full[i].rec.outFname);
        EXPECT_EQ(memo[i].rec.type, full[i].rec.type);
        EXPECT_EQ(memo[i].rec.ySize, full[i].rec.ySize);
        EXPECT_STREQ(memo[i].rec.mimeName, full[i].rec.mimeName);
        EXPECT_STREQ(memo[i].rec.partialId, full[i].rec.partialId);
        EXPECT_EQ(memo[i].rec.options, full[i].rec.options);
        EXPECT_EQ(memo[i].rec.ifiles, full[i].rec.ifiles);
        EXPECT_STREQ(memo[i].expected.fname, full[i].expected.fname);
        // Compared as pointers: both passes used the same record objects, so equal addresses mean
        // that the same section was taken as the first.
        EXPECT_EQ(memo[i].expected.firstFile, full[i].expected.firstFile);
        EXPECT_EQ(memo[i].expected.part, full[i].expected.part);
        EXPECT_EQ(memo[i].expected.of, full[i].expected.of);
        EXPECT_EQ(memo[i].expected.aolPart, full[i].expected.aolPart);
        EXPECT_EQ(memo[i].expected.aolOf, full[i].expected.aolOf);
        EXPECT_STREQ(memo[i].expected.sLine, full[i].expected.sLine);
        EXPECT_EQ(memo[i].expected.type, full[i].expected.type);
        EXPECT_STREQ(memo[i].expected.partialId, full[i].expected.partialId);
      }
    }
}

// Long runs of one shape (UU, XX and base64 lines, LF and CR LF), each
// broken somewhere by a line that the line tests judge otherwise or that
// only looks like the others: another length, a character outside the
// alphabet, BOUNDARY, a NUL, another line end or first character. Runs
// that cross the reader's buffer and the message pump's count of lines.
std::string shapedRuns(unsigned seed) {
  std::mt19937 rng(seed);
  const std::string uu = " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`";
  const std::string xx = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const std::string b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (int run = 0; run < 24; ++run) {
    // The kind settles alphabet, first character and length together: UU with M, XX with h, base64
    // with no count character, which the 0 stands for. In both alphabets that have one, the
    // character stands for 45: M is 77 - 32, h is at index 45 of xx.
    const int kind = static_cast<int>(rng() % 3);
    const std::string& alphabet = kind == 0 ? uu : kind == 1 ? xx : b64;
    const char first = kind == 0 ? 'M' : kind == 1 ? 'h' : 0;
    const int length = kind == 2 ? 76 : 60;
    const std::string eol = rng() % 3 ? "\n" : "\r\n";
    const int lines = 1 + static_cast<int>(rng() % 1500);
    // Below lines, so exactly one line of the run is replaced, possibly the first or the last.
    // With a run of one line it is that line.
    const int broken = static_cast<int>(rng() % static_cast<unsigned>(lines));
    // The head is drawn without regard to the kind, so a base64 run may follow a begin line and a
    // UU run a base64 header. The shape of the lines and what was announced can thus contradict
    // each other.
    text += rng() % 2 ? "begin 644 run" + std::to_string(run) + ".bin" + eol
                      : "Content-Transfer-Encoding: base64" + eol + eol;
    for (int i = 0; i < lines; ++i) {
      std::string line;
      if (first) line += first;
      while (static_cast<int>(line.size()) < length) line += alphabet[rng() % alphabet.size()];
      std::string end = eol;
      // One of eight defects, equally likely. Several leave the length as it is, so that a check
      // of length and line end alone would take the line for one more of its run.
      if (i == broken) switch (rng() % 8) {
          case 0:
            line.pop_back();
            break;
          case 1:
            line += alphabet[0];
            break;
          case 2:
            // The tilde belongs to none of the three alphabets. The place is 1 or later, so the
            // first character stays intact and only a look at the inside of the line finds it.
            line[1 + rng() % (line.size() - 1)] = '~';
            break;
          case 3:
            // Overwrites 8 characters and keeps the length. In a line of 60 the start is 1 to 51,
            // so the word ends at index 58 at the latest, and the first and last characters
            // remain. Its letters are in all three alphabets, so a check by alphabet does not stop
            // at it.
            line.replace(1 + rng() % (line.size() - 9), 8, "BOUNDARY");
            break;
          case 4:
            line[1 + rng() % (line.size() - 1)] = '\0';
            break;
          case 5:
            end = eol == "\n" ? "\r\n" : "\n";
            break;
          case 6:
            // L and g stand for 44, one less than M and h: a believable count that does not fit
            // the run. Base64 has no count, so it gets the padding character in front.
            line[0] = kind == 0 ? 'L' : kind == 1 ? 'g' : '=';
            break;
          default:
            line = "";
            break;
        }
      text += line + end;
    }
    text += rng() % 2 ? "`" + eol + "end" + eol : eol + "some text between" + eol;
  }
  return text;
}

// The line as readLine hands it over.
struct ReadLine {
  // Runs one text through a Reader of its own, because inertLine needs both the characters and
  // what readLine reports about them. Only the first line of the text is taken.
  char buf[1024];
  vykio::LineRead line;
  explicit ReadLine(const std::string& text) {
    vykio::Reader in(text.data(), text.size());
    buf[0] = '\0';
    // With nothing to read, as for "", the result is put back to a default LineRead beside the
    // empty buffer, so the tests get defined values.
    if (!in.readLine(buf, sizeof buf, line)) line = vykio::LineRead();
  }
};

// The pre-filter has to be right only when it passes a line over: then no full test may want that
// line. The two tables pin down lines it should pass and lines it must leave, and the random lines
// check the implication against the reference.
TEST_F(ScanPathsTest, InertLinesAreThoseEveryTestPassesOver) {
  // Text that no test takes for anything, and lines that some test takes.
  const char* const inert[] = {
      "the of and to in is that it for\n", "many picture other there long\n", "about it 3 of them\n",
      "and/or more\n",  "offset 7of me\n", "\x80\x91\xff\x02 random bytes \x10\n",
      "it is a Content-Type fine\n", "quoted > text here\n", "subject words\n"};
  for (const char* text : inert) {
    const ReadLine r(text);
    EXPECT_TRUE(inertLine(r.buf, r.line)) << text;
    EXPECT_EQ(scanref::inertFailure(r.buf, r.line), "") << text;
  }
  const std::string b64 = "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsuTWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu\n";
  const char* const live[] = {
      "", "\n", "  folded words here\n", "\tfolded words here\n", "--boundary words\n", "-----\n",
      "=ybegin line=128 size=10 name=y\n", ":binhex start line\n", "begin 644 file.txt\n", "Begin words here\n",
      "section 2 of the text\n", "start of the text\n", "Subject: words\n", "subjec",
      "Article 12 of alt.test\n", "#! rnews 1234\n", "end of the text\n", "From someone today\n",
      "X-Mailer: words here\n", "Received: from here\n", "picture 2/9 of the set\n", "picture 2 of 9\n",
      "picture / 3 and more\n", "part of -3 words\n", "x Content-Type: name=\"a.zip\"\n",
      "M9&]E;&QE(&]F('1H92!F:6QE(&EN(&$@;&EN92!O9B!T97AT+B!!;F0@\n", "h5Jm8p3VmE4y6AJW0q3VmE4y6AJW0\n",
      "abcd\n", "wordswithoutablank\n", "`not a count\n", "+zero count words\n",
      "!!!!!!!!!!!!!!!!!!!!!!!! words\n"};
  for (const char* text : live) {
    const ReadLine r(text);
    EXPECT_FALSE(inertLine(r.buf, r.line)) << text;
  }
  const ReadLine data(b64);
  EXPECT_FALSE(inertLine(data.buf, data.line));
  // Random lines: whatever the pre-filter passes over, every test does.
  std::mt19937 rng(7);
  // Six blanks in the set make words of moderate length, without which few lines would look like
  // prose. Below, one character in seven is any byte at all, so NUL, CR and LF turn up inside
  // lines too.
  const std::string letters = "abcdefghijklmnopqrstuvwxyz      ./:-=0123456789ABCDEFMZ`+\t\x80\xff";
  int passed = 0;
  for (int i = 0; i < 50000; ++i) {
    std::string text;
    for (int k = 0, n = static_cast<int>(rng() % 150); k < n; ++k)
      text += rng() % 7 ? letters[rng() % letters.size()] : static_cast<char>(rng() % 256);
    text += '\n';
    const ReadLine r(text);
    // A line that is not passed over goes to the full tests anyway, so there is nothing to prove
    // for it.
    if (!inertLine(r.buf, r.line)) continue;
    ++passed;
    EXPECT_EQ(scanref::inertFailure(r.buf, r.line), "") << text;
  }
  // Keeps the loop from passing emptily: a pre-filter that turned down nearly all of the 50000
  // lines would meet the check above without being tested.
  EXPECT_GT(passed, 1000);
}

// Mailboxes and digests mixed up: "From " lines, headers, blank lines,
// boundaries, folded fields, text between them, and encoded sections.
std::string mailLike(unsigned seed) {
  std::mt19937 rng(seed);
  const std::vector<std::string> real = {
      readFile(vyktest::fixturePath("sample.uue")), readFile(E2E_FIXTURES "/single.b64m"),
      readFile(E2E_FIXTURES "/mail.eml"), readFile(E2E_FIXTURES "/single.yenc"), readFile(E2E_FIXTURES "/single.xxe")};
  // A number from 1 to m as text. Small limits make numbers, names and boundaries repeat, so that
  // lines drawn apart from each other still happen to belong together.
  auto n = [&](int m) { return std::to_string(rng() % m + 1); };
  std::string text;
  for (int i = 0; i < 2500; ++i) {
    std::string line;
    // Values 0 to 2 give blank lines, 14 to 19 ordinary text: about three and six lines in twenty.
    // Blank lines need to be frequent, since they part headers from bodies.
    switch (rng() % 20) {
      case 0:
      case 1:
      case 2:
        line = "";
        break;
      case 3:
        line = "From user" + n(9) + "@example.org Mon Jan  1 00:00:0" + n(9) + " 2024";
        break;
      case 4:
        line = "Subject: " + std::string(rng() % 2 ? "Re: " : "") + "picture " + n(5) + "/" + n(5) + " of the set";
        break;
      case 5:
        line = rng() % 2 ? "Content-Type: multipart/mixed; boundary=\"b" + n(2) + "\""
                         : "Content-Type: text/plain; name=\"f" + n(3) + ".txt\"";
        break;
      case 6:
        // Only b1 and b2 occur, here and in the multipart header, so a boundary line often fits
        // one declared before and sometimes comes with none declared. One in four is a closing
        // one, with the trailing dashes.
        line = "--b" + n(2) + (rng() % 4 ? "" : "--");
        break;
      case 7:
        line = rng() % 2 ? "Content-Transfer-Encoding: quoted-printable" : "Content-Transfer-Encoding: base64";
        break;
      case 8:
        // Folded lines are drawn without regard to the line before, so they follow text or blank
        // lines as well as the header field they would continue.
        line = rng() % 2 ? "\tboundary=\"b" + n(2) + "\"" : " name=\"g" + n(3) + ".bin\"";
        break;
      case 9:
        line = rng() % 2 ? "Message-ID: <" + n(20) + "@x>" : "References: <" + n(20) + "@x>";
        break;
      case 10:
        line = rng() % 2 ? "------------------------------" : "Content-Type: message/rfc822";
        break;
      case 11:
        line = "part " + n(5) + " of " + n(5);
        break;
      case 12:
        if (rng() % 3 == 0) {
          text += real[rng() % real.size()];
          continue;
        }
        line = "X-Mailer: Mailer 1." + n(9);
        break;
      case 13:
        line = "Article " + n(99) + " of alt.test:";
        break;
      default:
        line = rng() % 2 ? "the picture of them here and there" : "many more words for " + n(9) + " of us";
        break;
    }
    text += line + (rng() % 10 ? "\n" : "\r\n");
  }
  return text;
}

// Inert lines passed straight from the reader's buffer, by the wide tests
// and by inertText line by line, over readers of many buffer sizes: the
// same lines passed, the same left to readLine.
void expectSamePasses(const std::string& text, const std::string& what) {
  // Sizes below, at and just above 16 bytes, the width of the window, and larger ones, so that
  // lines are cut by the end of the buffer at many places. Both readers get the same size, or they
  // would stop at different lines for that reason alone.
  for (const size_t bufferSize : {7u, 16u, 17u, 31u, 64u, 100u, 4096u}) {
    vykio::Reader wide(text.data(), text.size(), bufferSize), plain(text.data(), text.size(), bufferSize);
    char buf[1024];
    vykio::LineRead line;
    for (int step = 0; step < 100000; ++step) {
      // Each step passes what is inert and then reads one line normally, so both readers get
      // beyond the line that stopped them. The last argument selects the way line by line for the
      // plain reader.
      const size_t a = passInertLines(&wide, -1, sizeof buf), b = passInertLines(&plain, -1, sizeof buf, nullptr, true);
      // An ASSERT leaves this function at once, since after the first difference the readers are
      // out of step and further messages would say nothing. The caller goes on with its next text.
      ASSERT_EQ(a, b) << what << " buffer " << bufferSize << " step " << step;
      ASSERT_EQ(wide.ftell(), plain.ftell()) << what << " buffer " << bufferSize;
      const bool more = wide.readLine(buf, sizeof buf, line);
      // Both readers fill the same buf and line, so only the result is compared here; a difference
      // in how far they read shows in the positions of the next step.
      ASSERT_EQ(more, plain.readLine(buf, sizeof buf, line)) << what;
      if (!more) break;
    }
  }
}

TEST_F(ScanPathsTest, InertLinesFromTheBufferAreThoseInertLineTakes) {
  // Each at the edges of the 16-byte window: lengths about 16, trailing
  // blanks, a first word of 16 characters or more, NULs, every line end.
  const char* const lines[] = {
      "the of and to in is\n", "abcdefghijklmno\n", "abcdefghijklmnop\n", "abcdefghijklmnopq\n",
      "abcd efghijklmnopq\n", "ab cd ef  \t \n", "ab  cd        \n", "abcdefghijklm ef       g\n",
      "ABCDEFGHIJKLMNOPQRST words\n", "1234567890123456789/2\n", "word word 1/2\n", "word of 3\n",
      "a\0bc def ghi\n", "abc de\0\n", "prose with a CR line end\r", "and a CR LF one\r\n", "\r\n", "\n",
      "lowercase:field words\n", "words Content-Type: text\n", "M`````````````````````\n",
      "begin 644 name\n", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz\n", "z,z,z,z,z,z,z,z,z,z,z,z,z\n",
      "~~~~~~~~~~~~~~~~~~~~~~~~\n",
      "abcdefghij,kl      \n", "abcdefghij,klm      \n", "abcdefghijk.l\t\t\t\t\t\t\t\n", "\x80\x81 bytes \xff\n", "of\n", "xx of\n", "words ending in of\n"};
  std::string all;
  for (const char* l : lines) all += l;
  // A NUL ends a C string: the lines with one are added whole.
  all += std::string("a\0bc def ghi\n", 13) + std::string("abc de\0 more words\n", 20);
  // The x line in front is 1 to 20 bytes long with its line end, which moves the lines behind it
  // through all 16 offsets within a window and to other places in the buffers.
  for (int shift = 0; shift < 20; ++shift) expectSamePasses(std::string(shift, 'x') + "\n" + all, "table");
  std::mt19937 rng(11);
  const std::string letters = "abcdefghijklmnopqrstuvwxyz      ./:-=0123456789ABCDEFMZ`+\t\r\n\x80\xff";
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (int k = 0, n = static_cast<int>(rng() % 3000); k < n; ++k)
      text += rng() % 9 ? letters[rng() % letters.size()] : static_cast<char>(rng() % 256);
    expectSamePasses(text, "random " + std::to_string(i));
  }
  for (unsigned seed : {3u, 4u}) expectSamePasses(mailLike(seed), "mail");
}

// Reads each input with the pre-filter off and on and expects the same account of it. It thus
// checks whole reads, with the state carried from line to line, where the tests above judge single
// lines or passes.
TEST_F(ScanPathsTest, ThePreFilterChangesNoRead) {
  std::mt19937 rng(11);
  std::string randomBytes;
  for (int i = 0; i < 200000; ++i) randomBytes += static_cast<char>(rng() % 256);
  std::string prose;
  const char* const words[] = {"the", "of", "and", "picture", "2/9", "begin", "thanks", "section", "end", "a"};
  // From 0 to 11 words a line, so blank lines occur. Words such as begin, section, end and 2/9
  // land at the start of some lines and inside others, and place decides whether a test may take
  // them.
  for (int i = 0; i < 3000; ++i) {
    for (int k = 0, n = static_cast<int>(rng() % 12); k < n; ++k) prose += std::string(k ? " " : "") + words[rng() % 10];
    prose += '\n';
  }
  const std::string uue = readFile(vyktest::fixturePath("sample.uue"));
  // Text behind a blank line, then a "From " line: no separator, so the
  // Subject behind it numbers nothing.
  const std::string fromInText =
      "Subject: picture 1/5 of the set\n\nsome text\n\nthe picture of them here\nFrom a@b Mon Jan  1 2024\n"
      "Subject: picture 3/5 of the set\n\n" + uue;
  // The same before a named quoted-printable part's header: no attachment.
  const std::string qpInText =
      "some text\n\nthe picture of them here\nFrom a@b Mon Jan  1 2024\n"
      "Content-Type: text/plain; name=\"a.txt\"\nContent-Transfer-Encoding: quoted-printable\n\nbody=3D\n\n" + uue;
  const std::string inputs[] = {fromInText, qpInText, manySections(21), manySections(22), mailLike(31), mailLike(32), mailLike(33),
                                mailLike(34), randomBytes, prose,
                                shapedRuns(41), shapedRuns(42), shapedRuns(43),
                                prose + readFile(vyktest::fixturePath("sample.uue")) + prose};
  // What a whole run's reads of a file find: the first read, which scans
  // the file, and the reads of every record in a few states of a search.
  auto wholeReads = [this](const std::string& name, const std::string& text, bool prefilter) {
    // A switch of the whole engine, not of this reader. It is set before the first read and put
    // back to true before the lambda returns, so the tests that follow run with the pre-filter on.
    scanPrefilter = prefilter;
    std::vector<std::string> seen;
    clearFnames();
    Fnames* rec = addRecord(name);
    rec->options = OptAutoChain;
    vykio::Reader* in = openText(rec, text);
    entries = 1;
    pointer = 0;
    FInfo first;
    seen.push_back("first " + std::to_string(scanFile(in, first)) + " at " + std::to_string(in->ftell()));
    // A first read that stopped at a section: the rest is scanned as a
    // decode's end scans it.
    if (rec->scanstatus == 0) scan(in);
    // Here the chain includes the file's first record, so index i is also the entry in the table,
    // without the shift by one used in the test of further sections.
    std::vector<Fnames*> chain;
    for (Fnames* s = rec; s; s = s->nextFname) chain.push_back(s);
    // The first state expects nothing; the others are a named file at part 2 of 3, a bare part
    // number with another type, and a subject with aolPart and aolOf numbers. What a read accepts
    // depends on these, so one state would leave branches untried.
    std::vector<FInfo> states(4);
    std::strcpy(states[1].fname, "sample.txt");
    states[1].part = 2, states[1].of = 3, states[1].type = 1;
    states[2].part = 2, states[2].type = 6;
    std::strcpy(states[3].sLine, "holiday");
    states[3].aolPart = 1, states[3].aolOf = 4, states[3].type = 2;
    // The records are not reset between states: a read starts from what the reads before it left.
    // That is sound here because both runs go through the same reads in the same order. Only the
    // expectation is copied anew each time.
    for (const FInfo& state : states)
      for (size_t i = 0; i < chain.size(); ++i) {
        pointer = static_cast<int>(i);
        FInfo e = state;
        const int answer = scanFile(in, e);
        seen.push_back(std::to_string(i) + ": " + std::to_string(answer) + " at " + std::to_string(in->ftell()) +
                       " expecting " + e.fname + " " + std::to_string(e.part) + "/" + std::to_string(e.of) + " " +
                       std::to_string(e.aolPart) + " " + e.subject);
      }
    // The records are written out once more after all reads, to catch a difference in them that
    // changed no answer and no position.
    for (size_t i = 0; i < chain.size(); ++i) {
      const Fnames& r = *chain[i];
      seen.push_back(std::to_string(i) + " begins " + std::to_string(r.begin) + " part " + std::to_string(r.part) +
                     "/" + std::to_string(r.of) + " " + r.subject + " type " + std::to_string(r.type) + " kind " +
                     std::to_string(r.sectionType) + " name " + r.outFname + " id " + std::to_string(r.messageId) +
                     " lines " + std::to_string(r.runLines) + " from " + std::to_string(r.numbersFrom));
    }
    scanPrefilter = true;
    return seen;
  };
  // Counts the pairs of text and mime setting, not the texts: "input 5 mime 1" in a message is the
  // third text, inputs[2]. Each pair gets a file name of its own, which both runs of the pair
  // share, so names in the records cannot differ between them.
  int n = 0;
  for (const std::string& text : inputs)
    for (const int mime : {0, 1}) {
      SCOPED_TRACE("input " + std::to_string(n) + " mime " + std::to_string(mime));
      mimeDecoding = mime;
      const std::string name = "input" + std::to_string(n++) + ".txt";
      EXPECT_EQ(wholeReads(name, text, false), wholeReads(name, text, true));
    }
}

}  // namespace
