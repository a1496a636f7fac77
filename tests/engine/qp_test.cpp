// The quoted-printable line decoder, and where a body ends.
#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

#include "engine/parse.h"
#include "engine/qp.h"
#include "engine/membership.h"
#include "engine_test_util.h"

namespace {

std::string decodedLine(const std::string& text, bool& soft) {
  std::string out(text.size(), '\0');
  const size_t n = qp::decodeLine(text.data(), text.size(), reinterpret_cast<unsigned char*>(out.data()), soft);
  out.resize(n);
  return out;
}

TEST(QpLine, Rules) {
  struct Case {
    std::string text;
    std::string bytes;
    bool soft;
  };
  const Case cases[] = {
      {"plain text", "plain text", false},
      {"=3D=3d=41=6a=6A", "==Aj" "j", false},               // either letter case of hex
      {"=00=FF=0D=0A", "\0\xff\r\n"s, false},  // every byte value, CR and LF too
      {"trailing  \t ", "trailing", false},                  // transport's blanks dropped
      {"a=20=09", "a \t", false},                            // encoded blanks stay
      {"inner  blanks", "inner  blanks", false},
      {"soft=", "soft", true},
      {"soft= \t", "soft", true},  // blanks behind the soft break are the transport's
      {"=", "", true},
      {"=G1 = x =4", "=G1 = x =4", false},  // not an encoded byte: kept as written
      {"==41", "=A", false},
      {"=4=", "=4", true},
      {"", "", false},
      {"a\0b=00"s, "a\0b\0"s, false},
  };
  for (const Case& c : cases) {
    bool soft = !c.soft;
    EXPECT_EQ(decodedLine(c.text, soft), c.bytes) << c.text;
    EXPECT_EQ(soft, c.soft) << c.text;
  }
}

class QpBody : public vyktest::EngineTest {
 protected:
  // Decodes `body` as a part's body in a multipart mail whose boundary is
  // "b" (none known when `boundary` is empty), or a message of one part.
  std::string decoded(const std::string& body, bool multipart, const std::string& boundary, int& result,
                      std::string* rest = nullptr) {
    Fnames* rec = addRecord("body" + std::to_string(++inputs_) + ".txt");
    rec->multipart = multipart ? 1 : 0;
    if (!boundary.empty()) rec->boundaries.keep(membership::idHash(boundary.data(), boundary.size()));
    vykio::Reader* in = openText(rec, body);
    FILE* out = openOutput();
    result = qp::decode(in, out, *rec);
    if (rest) {
      char buf[256] = "";
      *rest = in->fgets(buf, sizeof buf) ? buf : "";
    }
    return closeAndRead(out);
  }
  int inputs_ = 0;
};

TEST_F(QpBody, EndsAtTheMailsBoundaryItsLineEndTheBoundarys) {
  int r = 0;
  std::string rest;
  EXPECT_EQ(decoded("a=\nb\n--x\n---\n--=20\nc\n\n--b\nContent-Type: text/plain\n", true, "b", r, &rest),
            "ab\n--x\n---\n-- \nc\n");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(rest, "--b\n");  // left to be read
  EXPECT_EQ(decoded("a\n--b--  \n", true, "b", r), "a");
  EXPECT_EQ(r, 1);
  // No boundary known: any boundary line ends it.
  EXPECT_EQ(decoded("a\n--x\n", true, "", r), "a");
  EXPECT_EQ(r, 1);
}

TEST_F(QpBody, LineEndsOfEveryKindAreOneHardBreak) {
  int r = 0;
  EXPECT_EQ(decoded("a  \r\nb=\r\nc\rd\n--b\r\n", true, "b", r), "a\nbc\nd");
  EXPECT_EQ(r, 1);
}

TEST_F(QpBody, MessageOfOnePartEndsWithTheInputOrTheMailbox) {
  int r = 0;
  std::string rest;
  EXPECT_EQ(decoded("a\n--b\n\nc\n", false, "", r), "a\n--b\n\nc\n");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(decoded("a\n\nFrom x@example.net\nSubject: next\n", false, "", r, &rest), "a\n");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(rest, "From x@example.net\n");
}

TEST_F(QpBody, CutOffBeforeItsBoundaryIsIncomplete) {
  int r = 0;
  EXPECT_EQ(decoded("a=\nb\n", true, "b", r), "ab\n");
  EXPECT_EQ(r, -1);
  EXPECT_EQ(decoded("a\n\nFrom x@example.net\n", true, "b", r), "a\n");
  EXPECT_EQ(r, 0);
}

// Lines longer than the decoder's buffer and its pieces: an "=XY" on every
// place around their edges, blanks behind, a soft break at the end.
TEST_F(QpBody, LongLinesDecodeAsShortOnes) {
  for (const size_t size : {1020u, 1021u, 1022u, 1023u, 1024u, 1025u, 4094u, 4095u, 4096u, 4097u, 4098u, 9001u}) {
    for (size_t at = size - 4; at < size; ++at) {
      std::string line(size, 'x');
      line.replace(at - 3, 3, "=4A");
      std::string want(size - 2, 'x');
      want[at - 3] = 'J';
      bool soft = false;
      EXPECT_TRUE(decodedLine(line, soft) == want) << size << " " << at;
      int r = 0;
      EXPECT_TRUE(decoded(line + "   \t\n" + line + "= \n" + "y\n--b\n", true, "b", r) == want + "\n" + want + "y")
          << size << " " << at;
      EXPECT_EQ(r, 1);
    }
  }
}

TEST(QpBoundary, OnlyTheDeclaredOnes) {
  Boundaries b;
  b.keep(declaredBoundary("Content-Type: multipart/mixed;\n\tboundary=\"=_a b\""));
  b.keep(declaredBoundary("Content-Type: MULTIPART/alternative; BOUNDARY=inner"));
  EXPECT_EQ(declaredBoundary("Content-Type: text/plain; boundary=x"), 0u);
  EXPECT_TRUE(endsMimeBody(b, "--=_a b\n"));
  EXPECT_TRUE(endsMimeBody(b, "--=_a b--\r\n"));
  EXPECT_TRUE(endsMimeBody(b, "--inner \t\n"));
  EXPECT_FALSE(endsMimeBody(b, "--=_a\n"));
  EXPECT_FALSE(endsMimeBody(b, "--Inner\n"));  // boundaries keep their letter case
  EXPECT_FALSE(endsMimeBody(b, "--inner-x\n"));
  EXPECT_FALSE(endsMimeBody(b, "---\n"));
}

}  // namespace
