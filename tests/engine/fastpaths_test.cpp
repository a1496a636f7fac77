// The engine's fast paths (block line reading and measuring, whole-line
// tests, groups sixteen characters a step, the carry-less CRC-32) held to
// the plain code of tests/reference, with the wide paths on and off: the
// same results, the same output bytes, the same place in the input.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/check.h"
#include "engine/decoder.h"
#include "engine/fastgroups.h"
#include "engine/io.h"
#include "engine/structs.h"
#include "engine/yenc.h"
#include "engine_test_util.h"
#include "tests/reference/reference.h"

namespace {

using vyktest::EngineTest;
using vyktest::readFile;

// Runs the test body with the plain paths, then with each width of wide
// paths the processor offers.
template <class F>
void bothWays(F f) {
  for (int level = 0; level <= fastgroups::widest(); ++level) {
    fastgroups::setWidth(level);
    SCOPED_TRACE(level ? "wide paths, width " + std::to_string(level) : std::string("plain paths"));
    f();
  }
  fastgroups::setWide(true);
}

std::string randomBytes(std::mt19937& rng, size_t n, const std::string& alphabet = "") {
  std::string s(n, '\0');
  for (auto& c : s)
    c = alphabet.empty() ? static_cast<char>(rng() & 0xFF) : alphabet[rng() % alphabet.size()];
  return s;
}

const std::string uuAlphabet = [] {
  std::string s;
  for (int c = 32; c <= 96; ++c) s += static_cast<char>(c);
  return s;
}();
const std::string xxAlphabet = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const std::string b64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

class FastPaths : public EngineTest {
 protected:
  void TearDown() override {
    fastgroups::setWide(true);
    detectCRC = 0;
    EngineTest::TearDown();
  }

  // Reads `text` line by line with both readers and holds every line's
  // reading, measure and tests to the plain ones; the engine's reader with
  // its own buffer and with one whose edge falls into most lines.
  void compareLines(const std::string& text) {
    for (size_t buffer : {vykio::Reader::DefaultBuffer, size_t(7)}) compareLines(text, buffer);
  }
  void compareLines(const std::string& text, size_t buffer) {
    SCOPED_TRACE("buffer " + std::to_string(buffer));
    vykio::Reader a(text.data(), text.size(), buffer);
    vykio::Reader b(text.data(), text.size());
    char bufA[128], bufB[128];
    for (int lineNo = 0;; ++lineNo) {
      SCOPED_TRACE("line " + std::to_string(lineNo));
      vykio::LineRead la, lb;
      const bool gotA = a.readLine(bufA, sizeof bufA, la);
      const bool gotB = ref::readLine(bufB, sizeof bufB, &b, lb);
      ASSERT_EQ(gotA, gotB);
      if (!gotA) break;
      ASSERT_EQ(la.bytes, lb.bytes);
      ASSERT_EQ(la.text, lb.text);
      ASSERT_EQ(la.cut, lb.cut);
      ASSERT_EQ(la.nul, lb.nul);
      ASSERT_EQ(0, std::memcmp(bufA, bufB, static_cast<size_t>(std::min<long>(la.bytes, 127)) + 1));
      ASSERT_EQ(a.ftell(), b.ftell());
      const int m = ref::check4length(bufB);
      ASSERT_EQ(check4length(bufA), m);
      ASSERT_EQ(check4length(bufA, la), m);
      for (int crc : {0, 1}) {
        detectCRC = crc;
        for (int length : {m, m - 1, m + 1}) {
          if (length < -1 || length > m) continue;  // callers pass the measure
          ASSERT_EQ(checkIfUUELine(bufA, length), ref::checkIfUUELine(bufB, length)) << length;
          ASSERT_EQ(checkIfUUELine(bufA, length, la), ref::checkIfUUELine(bufB, length)) << length;
          ASSERT_EQ(checkIfXXELine(bufA, length), ref::checkIfXXELine(bufB, length)) << length;
          ASSERT_EQ(checkIfMimeLine(bufA, length), ref::checkIfMimeLine(bufB, length)) << length;
          ASSERT_EQ(checkIfMimeBodyLine(bufA, length), ref::checkIfMimeBodyLine(bufB, length)) << length;
        }
      }
      detectCRC = 0;
    }
  }

  struct Outcome {
    int result = 0;
    std::string bytes;
    long position = 0;
    signed char type = 0;
  };

  // Runs one section decoder over `body` (the text behind a section's
  // first line) into a scratch output.
  // A `buffer` other than 0 reads the body through a reader of that size.
  Outcome decodeBody(int (*routine)(vykio::Reader*, FILE*), const std::string& body, long ySize, bool named,
                     const std::string& outName, size_t buffer = 0) {
    Fnames* rec = addRecord("in" + std::to_string(records_.size()) + ".txt");
    rec->ySize = ySize;
    if (named) rec->mimeName = "data.bin";
    std::unique_ptr<vykio::Reader> own;
    if (buffer) own = std::make_unique<vykio::Reader>(body.data(), body.size(), buffer);
    vykio::Reader* in = buffer ? own.get() : openText(rec, body);
    // One output a side for the whole test, as the yEnc decoder follows a
    // file in parts by its output stream.
    FILE*& out = outName == "ref.bin" ? refOut_ : engineOut_;
    if (!out) out = openFile(path(outName), "w+b");
    std::fflush(out);
    EXPECT_EQ(ftruncate(fileno(out), 0), 0);
    std::rewind(out);
    Outcome o;
    o.result = routine(in, out);
    o.position = in->ftell();
    o.type = rec->type;
    std::fflush(out);
    o.bytes = readFile(path(outName));
    return o;
  }

  void compareSection(int (*engine)(vykio::Reader*, FILE*), int (*plain)(vykio::Reader*, FILE*), const std::string& body,
                      long ySize = -1, bool named = false, size_t buffer = 0) {
    bothWays([&] {
      for (int crc : {0, 1}) {
        detectCRC = crc;
        const Outcome e = decodeBody(engine, body, ySize, named, "engine.bin", buffer);
        const Outcome r = decodeBody(plain, body, ySize, named, "ref.bin", buffer);
        EXPECT_EQ(e.result, r.result);
        EXPECT_EQ(e.position, r.position);
        EXPECT_EQ(e.type, r.type);
        EXPECT_TRUE(e.bytes == r.bytes) << e.bytes.size() << " bytes against " << r.bytes.size();
      }
      detectCRC = 0;
    });
  }

  FILE* refOut_ = nullptr;
  FILE* engineOut_ = nullptr;
};

TEST_F(FastPaths, LinesReadMeasuredAndTestedAsThePlainCodeDoes) {
  const std::string table[] = {
      // Exact UU, XX and base64 lines, the shorter last ones, a check
      // character behind the data.
      "M9V]O;&0@=&AE(&9I;&4@:7,@;F]T(&AE<F4@86YY;6]R92!B=70@=&AE(&9I\n",
      "h4Z7oH4ZmN4ZrI4NrRWVkQ4lp6nJq+nEkA4ZpLHoi65Fl6Lzl+WBs6Lsi6HoiE\n",
      "RK5DIX5MKLgCF8jkiONKagUPWnye0carHaAHLRi7UvwAUUiLqVTJmc8+nnm9TMcRAZAvlj1MoNS1\n",
      "QR0EAL0ozY7wBDcrTqTmrWhqquk+MEIT9cYvq1Ej4hEJhdA==\n",
      "#86)C\n",
      "M9V]O;&0@=&AE(&9I;&4@:7,@;F]T(&AE<F4@86YY;6]R92!B=70@=&AE(&9IX\n",
      // Lines ends of every kind, and none at the end of the input.
      "M9V]O;&0@=&AE(&9I;&4@:7,@;F]T(&AE<F4@86YY;6]R92!B=70@=&AE(&9I\r\n",
      "M9V]O;&0@=&AE(&9I;&4@:7,@;F]T(&AE<F4@86YY;6]R92!B=70@=&AE(&9I\r",
      "\n", "\r\n", "\r", "`\n", "end\n", "end   \n", "endQR0EAL0ozY7wBDcrTqTmrWhqquk+MEIT9cYvq1Ej\n",
      // The word a MIME boundary holds, in a line that is UU otherwise, at
      // the start, across the end and in the middle.
      "M9V]O;&0@=&AE(&9I;&4@:7,@;F]T(&AEBOUNDARY86YY;6]R92!B=70@=&AE(&\n",
      "BOUNDARYO;&0@=&AE(&9I;&4@:7,@;F]T(&AE<F4@86YY;6]R92!B=70@=&AE(&\n",
      "M9V]O;&0@=&AE(&9I;&4@:7,@;F]T(&AE<F4@86YY;6]R92!B=70@=&AE(BOUNDARY\n",
      "MBOUNDAR\n", "BOUNDARY\n",
      // A NUL inside the text, bytes from 128 up, a line that lost its
      // trailing blanks, a text longer than the buffer.
      std::string("M9V]O;&0@=&AE(&9I;&4@\0:7,@;F]T(&AE<F4@86YY;6]R92!B=70@=&AE(&9I\n", 64),
      std::string("\0\n", 2), std::string("M\0", 2),
      "M9V]O;&0@=&AE(&9I\xE1;&4@:7,@;F]T(&AE<F4@86YY;6]R92!B=70@=&AE(&9I\n",
      "M9V]O;&0@=&AE(&9I;&4@:7,@;F]T(&AE<F4@86YY;6]R92!B=70@=&AE\n",
      std::string(126, 'M') + "\n", std::string(127, 'M') + "\n", std::string(126, 'M') + "\r\n",
      std::string(125, 'M') + "\r\n", std::string(126, 'M') + "\r", std::string(400, 'Q') + "\r\n",
      "Subject: not a data line at all\n", "x",
  };
  std::string all;
  for (const auto& line : table) all += line;
  bothWays([&] {
    for (const auto& line : table) {
      SCOPED_TRACE(line);
      compareLines(line);
    }
    compareLines(all);
  });

  // Random lines of each alphabet and of any byte, of every length around
  // the block sizes, with line ends of every kind.
  std::mt19937 rng(20261222);
  const std::string* alphabets[] = {&uuAlphabet, &xxAlphabet, &b64Alphabet, nullptr};
  const char* ends[] = {"\n", "\r\n", "\r", ""};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int i = 0; i < 20; ++i) {
      const std::string* a = alphabets[rng() % 4];
      std::string line = randomBytes(rng, rng() % 140, a ? *a : "");
      // Now and then the word a MIME boundary holds, anywhere.
      if (rng() % 4 == 0) line.insert(rng() % (line.size() + 1), "BOUNDARY");
      text += line + ends[rng() % 4];
    }
    bothWays([&] { compareLines(text); });
    if (HasFatalFailure()) return;
  }
}

// Lines of one shape taken from a buffer: as many as the plain test takes,
// at every width, for texts up to one wide load and beyond, a line broken
// anywhere (a character outside the alphabet, "BO" and "BOUNDARY", another
// first character, another line end) or none.
TEST_F(FastPaths, LinesOfOneShapeAsThePlainTestTakesThem) {
  std::mt19937 rng(29);
  const fastgroups::Alphabet alphabets[] = {fastgroups::Alphabet::UU, fastgroups::Alphabet::XX,
                                            fastgroups::Alphabet::Base64};
  const std::string* letters[] = {&uuAlphabet, &xxAlphabet, &b64Alphabet};
  for (int round = 0; round < 3000; ++round) {
    const int a = static_cast<int>(rng() % 3);
    fastgroups::LineShape shape;
    shape.text = 16 + static_cast<int>(rng() % 70);
    shape.crlf = rng() % 4 == 0;
    shape.stride = shape.text + (shape.crlf ? 2 : 1);
    shape.first = rng() % 2 ? (*letters[a])[rng() % letters[a]->size()] : 0;
    const size_t lines = 1 + rng() % 40;
    std::string text;
    for (size_t k = 0; k < lines; ++k) {
      std::string line = randomBytes(rng, static_cast<size_t>(shape.text), *letters[a]);
      if (shape.first) line[0] = shape.first;
      text += line + (shape.crlf ? "\r\n" : "\n");
    }
    const size_t at = (rng() % lines) * static_cast<size_t>(shape.stride) + rng() % static_cast<size_t>(shape.stride);
    switch (rng() % 6) {
      case 0:
        text[at] = static_cast<char>(rng() & 0xFF);
        break;
      case 1:
        text.replace(at, std::min<size_t>(2, text.size() - at), "BO");
        break;
      case 2:
        text.replace(at, std::min<size_t>(8, text.size() - at), "BOUNDARY");
        break;
      case 3:
        text[at] = '\n';
        break;
      case 4:
        text[(at / static_cast<size_t>(shape.stride)) * static_cast<size_t>(shape.stride)] = 'a';
        break;
      default:
        break;
    }
    text.resize(lines * static_cast<size_t>(shape.stride));
    fastgroups::setWidth(0);
    const size_t plain = fastgroups::shapedLines(alphabets[a], text.data(), lines, shape);
    bothWays([&] {
      EXPECT_EQ(fastgroups::shapedLines(alphabets[a], text.data(), lines, shape), plain)
          << "round " << round << ", text " << shape.text;
    });
    if (HasFailure()) return;
  }
}

TEST_F(FastPaths, GroupsDecodeAsThePlainCodeDoes) {
  initTables();
  std::mt19937 rng(7);
  void (*engine[])(const char*, size_t, unsigned char*) = {fastgroups::uu, fastgroups::xx, fastgroups::base64};
  void (*plain[])(const char*, size_t, unsigned char*) = {ref::uuGroups, ref::xxGroups, ref::base64Groups};
  const std::string* alphabets[] = {&uuAlphabet, &xxAlphabet, &b64Alphabet};
  bothWays([&] {
    for (int format = 0; format < 3; ++format) {
      for (size_t count = 0; count <= 70; ++count) {
        for (bool anyByte : {false, true}) {
          // The groups at the very end of their allocation, so that the
          // sanitizer build sees any read behind them.
          const std::string text = randomBytes(rng, 4 * count, anyByte ? "" : *alphabets[format]);
          std::vector<char> in(text.begin(), text.end());
          std::vector<unsigned char> got(3 * count + 4, 0xA5), want(3 * count + 4, 0xA5);
          engine[format](in.data(), count, got.data());
          plain[format](in.data(), count, want.data());
          ASSERT_EQ(0, std::memcmp(got.data(), want.data(), 3 * count))
              << "format " << format << ", " << count << " groups";
        }
      }
    }
  });
}

TEST_F(FastPaths, Crc32AsComputedBitByBit) {
  std::mt19937 rng(11);
  bothWays([&] {
    for (size_t n : {0, 1, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 200, 1000, 8191}) {
      const std::string data = randomBytes(rng, n);
      const auto* p = reinterpret_cast<const unsigned char*>(data.data());
      EXPECT_EQ(yenc::crc32(0, p, n), ref::crc32(0, p, n)) << n;
      // Going on from a CRC, in two pieces, as a part's lines do.
      const size_t half = n / 3;
      EXPECT_EQ(yenc::crc32(yenc::crc32(0x12345678u, p, half), p + half, n - half),
                ref::crc32(ref::crc32(0x12345678u, p, half), p + half, n - half))
          << n;
    }
  });
  const unsigned char check[] = "123456789";
  EXPECT_EQ(yenc::crc32(0, check, 9), 0xCBF43926u);
}

// Bodies from real encoders (uuencode, uuencode -m, mpack, uuenview),
// whole, damaged and cut, decoded by each section decoder.
TEST_F(FastPaths, SectionsDecodeAsThePlainCodeDoes) {
  initTables();
  mimeDecoding = 1;
  struct Source {
    const char* file;
    const char* after;  // the body starts behind the first line holding this
    int (*engine)(vykio::Reader*, FILE*);
    int (*plain)(vykio::Reader*, FILE*);
  };
  const Source sources[] = {
      {VYK_FIXTURES "/sample.uue", "begin ", decode, ref::decode},
      {VYK_FIXTURES "/sample-crlf.uue", "begin ", decode, ref::decode},
      {VYK_FIXTURES "/sample.xxe", "begin ", decode, ref::decode},
      {E2E_FIXTURES "/single.xxe", "begin ", decode, ref::decode},
      {E2E_FIXTURES "/noend.uue", "begin ", decode, ref::decode},
      {VYK_FIXTURES "/sample-b64.txt", "Content-Transfer-Encoding", mimeDecode, ref::mimeDecode},
      {E2E_FIXTURES "/mail.eml", "Content-MD5", mimeDecode, ref::mimeDecode},
      {E2E_FIXTURES "/single.yenc", "=ybegin ", yenc::decode, ref::yencDecode},
      {E2E_FIXTURES "/yenc.2", "=ybegin ", yenc::decode, ref::yencDecode},
      {E2E_FIXTURES "/ybad.2", "=ybegin ", yenc::decode, ref::yencDecode},
      {E2E_FIXTURES "/b64m.a", "begin-base64 ", yenc::decodeBase64, ref::yencDecodeBase64},
      {E2E_FIXTURES "/single.b64m", "begin-base64 ", yenc::decodeBase64, ref::yencDecodeBase64},
  };
  std::mt19937 rng(3);
  for (const Source& s : sources) {
    SCOPED_TRACE(s.file);
    const std::string text = readFile(s.file);
    size_t at = text.find(s.after);
    ASSERT_NE(at, std::string::npos);
    at = text.find('\n', at);
    ASSERT_NE(at, std::string::npos);
    if (s.engine == mimeDecode) at = text.find('\n', at + 1);  // the blank line
    const std::string begin = text.substr(0, at + 1);
    std::string body = text.substr(at + 1);
    long ySize = -1;
    if (const size_t y = begin.rfind("=ybegin"); y != std::string::npos) yenc::number(begin.c_str() + y, "size", ySize);
    std::vector<std::string> variants = {body, vyktest::toCrlf(body), vyktest::toCr(body)};
    for (int i = 0; i < 30; ++i) {
      std::string v = body;
      switch (i % 3) {
        case 0:  // bytes changed here and there
          for (int k = 0; k < 3; ++k) v[rng() % v.size()] = static_cast<char>(rng() & 0xFF);
          break;
        case 1:  // cut anywhere
          v.resize(rng() % v.size());
          break;
        case 2:  // a line lost its end or grew
          v.insert(rng() % v.size(), randomBytes(rng, rng() % 90, uuAlphabet));
          break;
      }
      variants.push_back(v);
    }
    for (size_t i = 0; i < variants.size(); ++i) {
      SCOPED_TRACE("variant " + std::to_string(i));
      for (bool named : {false, true}) compareSection(s.engine, s.plain, variants[i], ySize, named);
    }
  }
}

// The lines behind an exact one are taken many at a time straight from the
// reader's buffer: whatever line breaks the run (a changed byte, a line
// end of another kind, a line cut by the buffer's edge, a line that ends
// the body), the line rules take over exactly where the plain code would
// judge it, with the same bytes out and the same place in the input.
TEST_F(FastPaths, LinesTakenFromTheBufferStopWhereTheLineRulesWould) {
  initTables();
  mimeDecoding = 1;
  struct Source {
    const char* file;
    const char* after;
    int (*engine)(vykio::Reader*, FILE*);
    int (*plain)(vykio::Reader*, FILE*);
  };
  const Source sources[] = {
      {E2E_FIXTURES "/single.uue", "begin ", decode, ref::decode},
      {E2E_FIXTURES "/single.xxe", "begin ", decode, ref::decode},
      {VYK_FIXTURES "/posting.p01", "begin ", decode, ref::decode},
      {E2E_FIXTURES "/single.b64m", "begin-base64 ", yenc::decodeBase64, ref::yencDecodeBase64},
      {E2E_FIXTURES "/whole108.eml", "Content-MD5", mimeDecode, ref::mimeDecode},
      {E2E_FIXTURES "/single.yenc", "=ybegin ", yenc::decode, ref::yencDecode},
      {E2E_FIXTURES "/yenc.1", "=ypart ", yenc::decode, ref::yencDecode},
  };
  // What is written over a line's bytes at its start, middle or end.
  const std::string edits[] = {
      "\r",  "\n",   std::string(1, '\0'), "BOUNDARY", " ",    "=",   "==",    "-",    "\x80",  "`",
      "e",   "end",  "end\n",               "\n\n",     "\r\r", "=y",  "=yend", "====", "--frontier\n",
      ".",   "\t",   "h",                   "M"};
  for (const Source& src : sources) {
    SCOPED_TRACE(src.file);
    const std::string text = readFile(src.file);
    size_t at = text.find(src.after);
    ASSERT_NE(at, std::string::npos);
    at = text.find('\n', at);
    if (src.engine == mimeDecode) at = text.find('\n', at + 1);
    const std::string begin = text.substr(0, at + 1);
    const std::string body = text.substr(at + 1);
    long ySize = -1;
    if (const size_t y = begin.rfind("=ybegin"); y != std::string::npos) yenc::number(begin.c_str() + y, "size", ySize);
    // Lines 3 and 11 of the body, at their first, a middle and their last
    // character, and the line end itself.
    std::vector<size_t> places;
    size_t lineStart = 0;
    for (int line = 0; line < 12 && lineStart < body.size(); ++line) {
      const size_t end = body.find('\n', lineStart);
      if (end == std::string::npos) break;
      if (line == 3 || line == 11)
        for (size_t p : {lineStart, lineStart + (end - lineStart) / 2, end - 1, end}) places.push_back(p);
      lineStart = end + 1;
    }
    ASSERT_FALSE(places.empty());
    std::vector<std::string> variants = {body, vyktest::toCrlf(body), vyktest::toCr(body)};
    for (const std::string& edit : edits)
      for (size_t p : places) {
        std::string v = body;
        v.replace(p, std::min(edit.size(), v.size() - p), edit);
        variants.push_back(v);
      }
    // CR LF in one line only, and a body of CR LF lines with one LF line.
    std::string crlf = vyktest::toCrlf(body);
    variants.push_back(body.substr(0, places[0]) + "\r" + body.substr(places[0]));
    variants.push_back(crlf.replace(crlf.find("\r\n", crlf.size() / 2), 2, "\n"));
    for (size_t i = 0; i < variants.size(); ++i) {
      SCOPED_TRACE("variant " + std::to_string(i));
      // Buffers whose edge falls into a different place of a line each
      // time, beside the reader's own.
      for (size_t buffer : {vykio::Reader::DefaultBuffer, size_t(331)})
        compareSection(src.engine, src.plain, variants[i], ySize, false, buffer);
      if (HasFatalFailure()) return;
    }
  }
}

// yEnc lines are decoded many at once, sixty-four bytes a step across their
// line ends: whatever stands where a step ends or a line begins (an escape,
// a CR and its LF, an escape before a line end, an escaped escape, "=y"
// opening a line, an empty or an overlong line, a range shorter than the
// part), the bytes, the checks and the place in the input are the plain
// decoder's. The parts are sound but for what is put in, so that damage
// shows in the checks.
TEST_F(FastPaths, YencLinesTakenManyAtOnceAsThePlainCodeDoes) {
  initTables();
  std::mt19937 rng(21);
  // A part of `lines` lines of random bytes, line k of about length(k)
  // characters, ends(k) behind it and `edit` applied to it; its "=yend"
  // line gives the size and CRC-32 of the bytes.
  // `plain`: no byte that needs an escape, so that the lines are as long
  // as asked.
  auto part = [&](int lines, auto length, auto ends, auto edit, bool plain = false) {
    std::string text, bytes;
    for (int k = 0; k < lines; ++k) {
      std::string l;
      for (const size_t n = length(k); l.size() < n;) {
        const auto b = static_cast<unsigned char>(plain ? 'a' + rng() % 26 : rng() & 0xFF);
        bytes += static_cast<char>(b);
        const char c = static_cast<char>(b + 42);
        if (c == '\0' || c == '\r' || c == '\n' || c == '=')
          l += std::string{'=', static_cast<char>(c + 64)};
        else
          l += c;
      }
      edit(k, l);
      text += l + ends(k);
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", ref::crc32(0, p, bytes.size()));
    const std::string size = std::to_string(bytes.size());
    return std::make_pair(text + "=yend size=" + size + " crc32=" + crc + "\n",
                          static_cast<long>(bytes.size()));
  };
  const std::string endings[] = {"\n", "\r\n", "\r"};
  auto check = [&](const std::pair<std::string, long>& body, std::initializer_list<size_t> buffers) {
    for (size_t buffer : buffers)
      compareSection(yenc::decode, ref::yencDecode, body.first, body.second, false, buffer);
  };
  // One escape before a line end, whichever place of a step it falls on;
  // lines around the line buffer's size.
  for (size_t n = 1; n <= 130; ++n)
    for (int at = 2; at <= 5; ++at)
      for (const std::string& end : endings) {
        SCOPED_TRACE("lines of " + std::to_string(n) + ", escape at the end of line " + std::to_string(at));
        auto length = [&](int) { return n; };
        auto ends = [&](int) { return end; };
        auto escapeLast = [&](int k, std::string& l) { l += k == at ? "=" : ""; };
        check(part(8, length, ends, escapeLast, true), {vykio::Reader::DefaultBuffer});
        if (HasFatalFailure()) return;
      }
  for (size_t n = 8180; n <= 8196; ++n) {
    SCOPED_TRACE("a line of " + std::to_string(n));
    auto length = [&](int k) { return k == 2 ? n : 100; };
    auto ends = [](int) { return "\n"; };
    check(part(6, length, ends, [](int, std::string&) {}), {vykio::Reader::DefaultBuffer, size_t(9001)});
    if (HasFatalFailure()) return;
  }
  // Lines of many lengths, from sound ones alone to one odd thing in every
  // few lines.
  const std::string odd[] = {"==", "=",    "=y",   "=yend", std::string(1, '\0'),
                             "\r", "\r\r", "\n\n", "=\r",   "===="};
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("body " + std::to_string(round));
    const unsigned oddness = round < 4 ? 0 : 1 + rng() % 40;
    const int endKind = round % 4;  // LF, CR LF, CR, or mixed
    auto length = [&](int) {
      const size_t lengths[] = {0, 1, 62, 63, 64, 65, 127, 128, 129, 130, 191, 192, 193, rng() % 256};
      return lengths[rng() % std::size(lengths)];
    };
    auto ends = [&](int) { return endings[endKind == 3 ? rng() % 3 : endKind]; };
    auto edit = [&](int, std::string& l) {
      if (!oddness || rng() % oddness) return;
      const size_t at = rng() % 3 == 0 ? 0 : rng() % 2 ? l.size() : rng() % (l.size() + 1);
      l.insert(at, odd[rng() % std::size(odd)]);
    };
    auto body = part(400, length, ends, edit);
    // A range shorter than the part: it writes no more than its range.
    if (round % 5 == 4)
      body.first = "=ypart begin=1 end=" + std::to_string(body.second / 2) + "\n" + body.first;
    check(body, {vykio::Reader::DefaultBuffer, size_t(331), size_t(4099)});
    if (HasFatalFailure()) return;
  }
}

// Lines taken many at a time still let the message pump run often, and a
// cancel in it stops the decoding within a few dozen lines, for every
// decoder that takes lines so.
TEST_F(FastPaths, MessagePumpRunsAndCancelsAmidLinesTakenAtOnce) {
  initTables();
  mimeDecoding = 1;
  // The full lines of a body by a real encoder, over and over.
  auto repeated = [](const char* file, const char* after, const char* last) {
    const std::string text = readFile(file);
    size_t at = text.find('\n', text.find(after));
    if (std::string(after) == "Content-MD5") at = text.find('\n', at + 1);
    const size_t first = text.find('\n', at + 1);
    const size_t width = first - at;
    std::string lines;
    for (size_t p = at + 1; p + width <= text.size() && text.compare(p + width - 1, 1, "\n") == 0 &&
                            text.find('\n', p) == p + width - 1;
         p += width)
      lines += text.substr(p, width);
    std::string body;
    while (body.size() < 200000) body += lines;
    return body + last;
  };
  struct Case {
    std::string body;
    int (*routine)(vykio::Reader*, FILE*);
    int cancelled;  // what the decoder answers when cancelled
  };
  const Case cases[] = {
      {repeated(E2E_FIXTURES "/single.uue", "begin ", "`\nend\n"), decode, 1},
      {repeated(E2E_FIXTURES "/single.b64m", "begin-base64 ", "====\n"), yenc::decodeBase64, 0},
      {repeated(E2E_FIXTURES "/whole108.eml", "Content-MD5", "\n"), mimeDecode, 1},
      {repeated(E2E_FIXTURES "/single.yenc", "=ybegin ", "=yend size=1\n"), yenc::decode, 0},
  };
  static int calls;
  for (const Case& c : cases) {
    const size_t lines = static_cast<size_t>(std::count(c.body.begin(), c.body.end(), '\n'));
    SCOPED_TRACE(c.body.substr(0, 80));
    ASSERT_GT(lines, 1000u);
    bothWays([&] {
      calls = 0;
      messageQueueHook = [] { return ++calls; };
      decodeBody(c.routine, c.body, -1, false, "engine.bin", vykio::Reader::DefaultBuffer);
      // Once for 64 lines at the least.
      EXPECT_GE(static_cast<size_t>(calls), lines / 64);
      calls = 0;
      messageQueueHook = [] {
        if (++calls == 3) stopDecoding = 1;
        return 1;
      };
      const Outcome o = decodeBody(c.routine, c.body, -1, false, "engine.bin", vykio::Reader::DefaultBuffer);
      messageQueueHook = nullptr;
      stopDecoding = 0;
      EXPECT_EQ(o.result, c.cancelled);
      EXPECT_LE(o.position, static_cast<long>(c.body.size() / lines * (3 * 64 + 2)));
    });
  }
}

// Output is handed to the stream in blocks: a write that fails is still
// reported, by every section decoder, as the plain code reports it.
TEST_F(FastPaths, WriteFailureStillEndsEverySectionDecoder) {
  initTables();
  mimeDecoding = 1;
  struct Case {
    const char* file;
    const char* after;
    int (*engine)(vykio::Reader*, FILE*);
    int (*plain)(vykio::Reader*, FILE*);
  };
  const Case cases[] = {
      {VYK_FIXTURES "/sample.uue", "begin ", decode, ref::decode},
      {VYK_FIXTURES "/sample-b64.txt", "\n\n", mimeDecode, ref::mimeDecode},
      {E2E_FIXTURES "/single.yenc", "=ybegin ", yenc::decode, ref::yencDecode},
      {E2E_FIXTURES "/single.b64m", "begin-base64 ", yenc::decodeBase64, ref::yencDecodeBase64},
  };
  vyktest::writeFile(path("readonly.bin"), "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = readFile(c.file);
    const size_t at = text.find('\n', text.find(c.after) + 1);
    ASSERT_NE(at, std::string::npos);
    for (auto* routine : {c.engine, c.plain}) {
      Fnames* rec = addRecord("fail" + std::to_string(records_.size()) + ".txt");
      vykio::Reader* in = openText(rec, text.substr(at + 1));
      FILE* out = openFile(path("readonly.bin"), "rb");  // every write fails
      EXPECT_EQ(routine(in, out), -17);
    }
  }
}

}  // namespace
