// The BinHex reader: its start test, the run-length code wherever the lines
// break, its CRC-16s and lengths, bodies in parts, and names.
#include "engine/binhex.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/decoder.h"
#include "engine/io.h"
#include "engine/structs.h"
#include "engine_test_util.h"

namespace {

using vyktest::EngineTest;
using Bytes = std::string;

const char Alphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

Bytes be(unsigned v, int n) {
  Bytes b;
  for (int i = n - 1; i >= 0; --i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}

unsigned crc(const Bytes& b) {
  return binhex::crc16(0, reinterpret_cast<const unsigned char*>(b.data()), b.size());
}

// 0x90 as 0x90 0x00, no runs: bytes the tests do not mean to code.
Bytes escaped(const Bytes& b) {
  Bytes r;
  for (char c : b) {
    r += c;
    if (static_cast<unsigned char>(c) == 0x90) r += '\0';
  }
  return r;
}

struct Stream {
  Bytes name = "test.bin";
  Bytes data, rsrc;
  // The data fork as it stands coded in the body; its plain bytes when empty.
  Bytes codedData;
  long dataLength = -1, rsrcLength = -1;
  int dataCrcFlip = 0, rsrcCrcFlip = 0, headerCrcFlip = 0;
  bool cutCrcs = false;  // the body ends behind the data fork's bytes
};

Bytes header(const Stream& s) {
  Bytes h = Bytes(1, static_cast<char>(s.name.size())) + s.name + Bytes(1, '\0') + "TEXTMACA" + be(0, 2) +
            be(static_cast<unsigned>(s.dataLength >= 0 ? s.dataLength : static_cast<long>(s.data.size())), 4) +
            be(static_cast<unsigned>(s.rsrcLength >= 0 ? s.rsrcLength : static_cast<long>(s.rsrc.size())), 4);
  return h + be(crc(h) ^ static_cast<unsigned>(s.headerCrcFlip), 2);
}

// The coded byte stream of a file.
Bytes coded(const Stream& s) {
  Bytes b = escaped(header(s)) + (s.codedData.empty() ? escaped(s.data) : s.codedData);
  if (s.cutCrcs) return b;
  return b + escaped(be(crc(s.data) ^ static_cast<unsigned>(s.dataCrcFlip), 2) + s.rsrc +
                     be(crc(s.rsrc) ^ static_cast<unsigned>(s.rsrcCrcFlip), 2));
}

// Six bits a character, framed by ':' in lines of `width`.
std::string text(const Bytes& b, size_t width = 64, bool close = true) {
  std::string t = ":";
  unsigned acc = 0;
  int bits = 0;
  for (char c : b) {
    acc = (acc << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      t += Alphabet[(acc >> bits) & 63];
    }
  }
  if (bits) t += Alphabet[(acc << (6 - bits)) & 63];
  if (close) t += ':';
  std::string lines;
  for (size_t i = 0; i < t.size(); i += width) lines += t.substr(i, width) + "\n";
  return lines;
}

class BinHexTest : public EngineTest {
 protected:
  // Decodes `body` (after `above`) with mainDecode as the run calls it, the
  // scan having stopped at the ':' line; answers the data fork.
  std::string decode(const std::string& body, int& result, const std::string& above = "") {
    Fnames* rec = addRecord("in" + std::to_string(records_.size()) + ".hqx");
    rec->type = binhex::Type;
    vykio::Reader* in = openText(rec, above + body);
    in->fseek(static_cast<long>(above.size()), SEEK_SET);
    FILE* out = openOutput();
    result = mainDecode(in, out);
    return closeAndRead(out);
  }
  bool starts(const std::string& body) {
    Fnames* rec = addRecord("s" + std::to_string(records_.size()) + ".hqx");
    vykio::Reader* in = openText(rec, body);
    return binhex::startsHere(in) && in->ftell() == 0;
  }
};

TEST_F(BinHexTest, CrcIsXmodems) {
  EXPECT_EQ(crc("123456789"), 0x31C3u);
}

// Runs of the 0x90 code decode the same wherever a line breaks: between a
// byte and its marker, between the marker and its count, inside a run.
TEST_F(BinHexTest, RunLengthCodeAcrossEveryLineBreak) {
  struct Case {
    const char* what;
    Bytes coded, plain;
  };
  const Bytes m = "\x90";
  const Bytes z(1, '\0');
  const std::vector<Case> cases = {
      {"a literal 0x90", "A" + m + z + "B", "A" + m + "B"},
      {"the count includes the byte", "A" + m + "\x04" + "B", "AAAAB"},
      {"a count of one is the byte alone", "A" + m + "\x01" + "B", "AB"},
      {"a run of 0x90 itself", m + z + m + "\x05", Bytes(5, '\x90')},
      {"two runs of one byte", "Q" + m + "\x03" + m + "\x04", Bytes(6, 'Q')},
      {"a run of 255", "z" + m + "\xFF", Bytes(255, 'z')},
      {"a run of NUL bytes", z + m + "\x80", Bytes(128, '\0')},
      {"0x90 0x00 0x90 0x00", m + z + m + z, m + m},
  };
  for (const Case& c : cases) {
    Stream s;
    s.data = c.plain;
    s.codedData = c.coded;
    for (size_t width : {1, 2, 3, 5, 7, 13, 64, 1000}) {
      int r = 0;
      EXPECT_EQ(decode(text(coded(s), width), r), c.plain) << c.what << ", lines of " << width;
      EXPECT_EQ(r, 1) << c.what << ", lines of " << width;
    }
  }
}

// What the body holds decides, never the header's word: a CRC-16 or a length
// that does not match is a failed check, and a body that stops is short.
TEST_F(BinHexTest, ChecksAndLengths) {
  Stream good;
  good.data = "the data fork";
  good.rsrc = "and its resource fork";
  struct Case {
    const char* what;
    Stream s;
    bool close;
    int result;
    std::string out;
  };
  Stream dataCrc = good, rsrcCrc = good, huge = good, cut = good, longer = good, whole = good;
  dataCrc.dataCrcFlip = 1;
  rsrcCrc.rsrcCrcFlip = 0x8000;
  // 4 GB of data announced over a body that holds 13 bytes and closes.
  huge.dataLength = 0xFFFFFFFF;
  huge.cutCrcs = true;
  longer.rsrcLength = 1000;
  cut.cutCrcs = true;
  const std::vector<Case> cases = {
      {"whole", good, true, 1, good.data},
      {"data CRC wrong", dataCrc, true, binhex::CheckFailed, good.data},
      {"resource CRC wrong", rsrcCrc, true, binhex::CheckFailed, good.data},
      {"4 GB announced", huge, true, binhex::CheckFailed, good.data},
      {"resource fork shorter than announced", longer, true, binhex::CheckFailed, good.data},
      {"cut off behind the data", cut, false, -1, good.data},
      // Its last line, shorter than the others and not closed, is no line
      // of the body.
      {"all of it but the closing ':'", whole, false, -1, good.data},
  };
  for (const Case& c : cases) {
    int r = 0;
    EXPECT_EQ(decode(text(coded(c.s), 64, c.close), r), c.out) << c.what;
    EXPECT_EQ(r, c.result) << c.what;
  }
}

// A body cut off before its end: in a part before the last of its series it
// goes on in the next part, the state of every layer carried over, however
// the lines were split; text after the body ends the part.
TEST_F(BinHexTest, BodyGoesOnInTheNextPart) {
  Stream s;
  for (int i = 0; i < 2000; ++i) s.data += static_cast<char>(i * 7 % 251);
  s.data += Bytes(300, '\x90') + "tail";
  Bytes c = escaped(header(s));
  // Coded by runs, so that markers and counts fall anywhere.
  for (size_t i = 0; i < s.data.size();) {
    size_t n = 1;
    while (i + n < s.data.size() && s.data[i + n] == s.data[i] && n < 255) ++n;
    if (s.data[i] == '\x90')
      c += Bytes("\x90", 1) + Bytes(1, '\0') + (n > 1 ? Bytes("\x90", 1) + static_cast<char>(n) : Bytes());
    else
      c += n >= 3 ? Bytes(1, s.data[i]) + "\x90" + static_cast<char>(n) : Bytes(n, s.data[i]);
    i += n;
  }
  c += escaped(be(crc(s.data), 2) + be(crc(""), 2));
  const std::vector<std::string> lines = vyktest::splitLines(text(c));
  for (size_t cutAt : {size_t{1}, size_t{7}, lines.size() / 2, lines.size() - 1}) {
    const std::string first = vyktest::joinLines(lines, 0, cutAt);
    const std::string rest = vyktest::joinLines(lines, cutAt);
    Fnames* one = addRecord("p1-" + std::to_string(cutAt));
    one->scanstatus = 1;  // no scan of the rest behind the part
    one->part = 1;
    one->of = 2;
    one->type = binhex::Type;
    vykio::Reader* in1 = openText(one, first + "\n-- \nsignature\n");
    FILE* out = openOutput();
    EXPECT_EQ(mainDecode(in1, out), 0) << cutAt;
    // The signature is left to be read again.
    char buf[64];
    ASSERT_TRUE(in1->fgets(buf, sizeof buf));
    if (buf[0] == '\n') {
      ASSERT_TRUE(in1->fgets(buf, sizeof buf));
    }
    EXPECT_STREQ(buf, "-- \n") << cutAt;
    Fnames* two = addRecord("p2-" + std::to_string(cutAt));
    two->scanstatus = 1;
    two->part = 2;
    two->of = 2;
    two->type = binhex::Type;
    vykio::Reader* in2 = openText(two, rest);
    EXPECT_EQ(mainDecode(in2, out), 1) << cutAt;
    EXPECT_EQ(closeAndRead(out), s.data) << cutAt;
  }
  // A part whose first line is not of the body's width holds none of it,
  // and goes on with nothing.
  {
    Fnames* one = addRecord("q1");
    one->scanstatus = 1;
    one->part = 1;
    one->of = 2;
    one->type = binhex::Type;
    FILE* out = openOutput();
    EXPECT_EQ(mainDecode(openText(one, vyktest::joinLines(lines, 0, 5)), out), 0);
    Fnames* two = addRecord("q2");
    two->scanstatus = 1;
    two->part = 2;
    two->of = 2;
    two->type = binhex::Type;
    EXPECT_EQ(mainDecode(openText(two, lines[6].substr(0, 30) + "\n" + vyktest::joinLines(lines, 7)), out), -1);
    closeAndRead(out);
  }
  // Alone, the same first half is short.
  int r = 0;
  decode(vyktest::joinLines(lines, 0, lines.size() / 2), r);
  EXPECT_EQ(r, -1);
}

// A section starts at a ':' line whose header passes its CRC-16, however
// its lines are cut; nothing else starts one, and the stream stays.
TEST_F(BinHexTest, StartTest) {
  Stream s;
  s.data = "x";
  Stream badCrc = s, noName = s, longName = s, longest = s;
  badCrc.headerCrcFlip = 4;
  noName.name = "";
  longName.name = std::string(64, 'n');
  longest.name = std::string(63, 'n');
  struct Case {
    const char* what;
    std::string body;
    bool starts;
  };
  const std::vector<Case> cases = {
      {"a file", text(coded(s)), true},
      {"lines of 10", text(coded(s), 10), true},
      {"a name of 63", text(coded(longest)), true},
      {"a blank line above it", "\n" + text(coded(s)), false},
      {"header CRC wrong", text(coded(badCrc)), false},
      {"no name", text(coded(noName)), false},
      {"a name of 64", text(coded(longName)), false},
      {"a smiley", ":-)\n" + text(coded(s)), false},
      {"the alphabet", ":ABCDEFGHIJKLMNPQRSTUVXYZabcdefhijklmpqr0123456889!!!!!!!!!!!!!!!!!!!\n", false},
      {"a colon alone", ":\n", false},
      {"no colon", text(coded(s)).substr(1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(starts(c.body), c.starts) << c.what;
  // Line ends of every kind, blanks a mailer left.
  std::string blanks;
  for (const std::string& l : vyktest::splitLines(text(coded(s), 10))) blanks += l.substr(0, l.size() - 1) + "  \n";
  EXPECT_TRUE(starts(vyktest::toCrlf(text(coded(s)))));
  EXPECT_TRUE(starts(vyktest::toCr(text(coded(s)))));
  EXPECT_TRUE(starts(blanks));
}

// The header's name as the run's name rule gets it: Mac Roman read as such,
// UTF-8 kept, folders dropped.
TEST_F(BinHexTest, Names) {
  struct Case {
    Bytes name;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"Read Me", "Read Me"},
      {"Caf\x8E", "Caf\xC3\xA9"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"\xA5 notes", "\xE2\x80\xA2 notes"},
      {"Disk/Folder/file.txt", "file.txt"},
      {"../../escape", "escape"},
      {"Disk:Folder", "Disk:Folder"},
      {Bytes("ab\0cd", 5), "ab"},
  };
  for (const Case& c : cases) {
    Stream s;
    s.name = c.name;
    Fnames* rec = addRecord("n" + std::to_string(records_.size()));
    vykio::Reader* in = openText(rec, "(This file must be converted with BinHex 4.0)\n" + text(coded(s)));
    char buf[256];
    ASSERT_TRUE(in->fgets(buf, sizeof buf));
    char out[FnameSize];
    binhex::name(in, out, sizeof out);
    EXPECT_EQ(std::string(out), c.shown) << c.name;
  }
}

// Lines the body's reader does not take start no section: a line that
// reads as a body line up to a NUL, and the scan goes on past it.
TEST_F(BinHexTest, ScanPassesLinesTheReaderDoesNotTake) {
  const std::string run = "DdTd(`#Vk%8mA+T!!F(%Va#iCS4X4QS\"Qj2ZB'ebdZGLcR(K+'ShbBUU+'a";
  const std::string junk = run + std::string("\0\0junk\n", 7) + "e\"Hp5:\n" + run + "\nend of it\n";
  Stream s;
  s.data = "first";
  // Read by the scan of what follows a decoded section, and by the first
  // scan of a file.
  Fnames* rec = addRecord("nul.txt");
  vykio::Reader* in = openText(rec, text(coded(s)) + junk);
  FInfo info;
  ASSERT_EQ(scanFile(in, info), 2);
  FILE* out = openOutput();
  EXPECT_EQ(mainDecode(in, out), 1);
  EXPECT_EQ(closeAndRead(out), "first");
  EXPECT_EQ(rec->ifiles, 0);
  Fnames* alone = addRecord("nul2.txt");
  FInfo none;
  EXPECT_EQ(scanFile(openText(alone, "Intro text\n" + junk), none), -1);
  EXPECT_EQ(alone->ifiles, 0);
}

// The scanner's view: the ':' line is the section's start, typed 8, and the
// stream stands at it for the decoder; the first line above is text.
TEST_F(BinHexTest, ScannerStartsTheSectionAtItsColonLine) {
  Stream s;
  s.name = "Report.doc";
  s.data = "report";
  const std::string first = "(This file must be converted with BinHex 4.0)\n\n";
  Fnames* rec = addRecord("report.hqx");
  vykio::Reader* in = openText(rec, "Subject: the report\n\n" + first + text(coded(s)) + "\nbye\n");
  FInfo info;
  ASSERT_EQ(scanFile(in, info), 2);
  EXPECT_EQ(rec->type, binhex::Type);
  EXPECT_STREQ(info.fname, "Report.doc");
  EXPECT_EQ(info.type, binhex::Type);
  FILE* out = openOutput();
  EXPECT_EQ(mainDecode(in, out), 1);
  EXPECT_EQ(closeAndRead(out), "report");
}

}  // namespace
