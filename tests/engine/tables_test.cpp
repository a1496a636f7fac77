// Character tables and the group decoders that turn four characters into
// up to three output bytes.
#include <cstring>
#include <string>
#include <vector>

#include "engine/base64.h"
#include "engine/decoder.h"
#include "engine_test_util.h"

namespace {

using vyktest::EngineTest;

TEST(Tables, ValuesOfTheThreeAlphabets) {
  initTables();
  EXPECT_STREQ(set, "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  for (int j = 0; j < 256; ++j) EXPECT_EQ(UUTable[j], (j - 32) & 63) << j;
  EXPECT_EQ(UUTable[' '], 0);
  EXPECT_EQ(UUTable['`'], 0);
  EXPECT_EQ(UUTable[0xE1], UUTable['!']);

  int members = 0;
  for (int c = 0; c < 256; ++c) members += XXCheckTable[c];
  EXPECT_EQ(members, 64);
  for (int v = 0; v < 64; ++v) {
    unsigned char c = static_cast<unsigned char>(set[v]);
    EXPECT_EQ(table[c], v) << set[v];
    EXPECT_EQ(XXCheckTable[c], 1) << set[v];
  }
  for (int c : {int('/'), int('='), int(' '), int('`'), int('\n'), 0xAB}) {
    EXPECT_EQ(XXCheckTable[c], 0) << c;
    if (c < 128) {
      EXPECT_EQ(table[c], 0) << c;
    }
  }

  const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int v = 0; v < 64; ++v) EXPECT_EQ(ascii_to_base64[static_cast<unsigned char>(b64[v])], v) << b64[v];
  for (int c : {'=', '-', ' ', '\n', '\0'}) EXPECT_EQ(ascii_to_base64[c], 0) << c;
}

TEST(Tables, BuildingThemAgainChangesNothing) {
  initTables();
  signed char uu[256], xx[128], check[256];
  std::memcpy(uu, UUTable, sizeof uu);
  std::memcpy(xx, table, sizeof xx);
  std::memcpy(check, XXCheckTable, sizeof check);
  initTables();
  initUUTable();
  initXXTable();
  EXPECT_EQ(std::memcmp(uu, UUTable, sizeof uu), 0);
  EXPECT_EQ(std::memcmp(xx, table, sizeof xx), 0);
  EXPECT_EQ(std::memcmp(check, XXCheckTable, sizeof check), 0);
}

class GroupTest : public EngineTest {
 protected:
  using Group = int (*)(const char*, FILE*, int);
  // Output of one group routine call.
  std::string run(Group g, const std::string& chars, int n, int* result = nullptr) {
    FILE* out = openOutput();
    int r = g(chars.c_str(), out, n);
    if (result) *result = r;
    EXPECT_EQ(r, 0) << chars;
    return closeAndRead(out);
  }
};

TEST_F(GroupTest, WorkedExampleDecodesToCatInEveryFormat) {
  EXPECT_EQ(run(outdec, "0V%T", 3), "Cat");
  EXPECT_EQ(run(xxoutdec, "Eq3o", 3), "Cat");
  EXPECT_EQ(run(mimeOutDec, "Q2F0", 4), "Cat");
}

TEST_F(GroupTest, UUAndXXGroupsWriteWhatTheLineStillOwes) {
  struct Case {
    int n;
    std::string want;
  } cases[] = {{1, "C"}, {2, "Ca"}, {3, "Cat"}, {45, "Cat"}, {0, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(run(outdec, "0V%T", c.n), c.want) << c.n;
    EXPECT_EQ(run(xxoutdec, "Eq3o", c.n), c.want) << c.n;
  }
  EXPECT_EQ(run(outdec, "    ", 3), std::string(3, '\0'));
  EXPECT_EQ(run(outdec, "````", 3), std::string(3, '\0'));
  // The high bit does not change a UU value, nor the XX value of the low seven bits.
  EXPECT_EQ(run(outdec, "\xE1!!!", 3), run(outdec, "!!!!", 3));
  EXPECT_EQ(run(xxoutdec, "\xC5q3o", 3), "Cat");
}

TEST_F(GroupTest, Base64GroupsWriteWhatTheirCharactersCarry) {
  struct Case {
    std::string chars;
    int n;
    std::string want;
  } cases[] = {
      {"QUJD", 4, "ABC"}, {"QUI=", 4, "AB"}, {"QQ==", 4, "A"},     {"QUJ", 3, "AB"},
      {"QQ", 2, "A"},     {"Q", 1, ""},      {"QUJDRA", 6, "ABC"},  // one group at a time
  };
  for (const Case& c : cases) EXPECT_EQ(run(mimeOutDec, c.chars, c.n), c.want) << c.chars;
}

// A stream whose first write fails and whose later writes succeed, to show
// that a failure sticks.
ssize_t failOnce(void* cookie, const char*, size_t size) {
  int& writes = *static_cast<int*>(cookie);
  return writes++ == 0 ? -1 : static_cast<ssize_t>(size);
}

TEST_F(GroupTest, AWriteErrorIsReportedByEveryLaterCall) {
  int writes = 0;
  cookie_io_functions_t io{};
  io.write = failOnce;
  FILE* out = fopencookie(&writes, "w", io);
  ASSERT_NE(out, nullptr);
  files_.push_back(out);
  setvbuf(out, nullptr, _IONBF, 0);

  EXPECT_EQ(toFile("abc", out, 3), 17);
  EXPECT_EQ(toFile("abc", out, 3), 17);
  EXPECT_GE(writes, 2);  // the later write went through, the error stays
  EXPECT_EQ(outdec("0V%T", out, 3), 17);
  EXPECT_EQ(xxoutdec("Eq3o", out, 3), 17);
  EXPECT_EQ(mimeOutDec("Q2F0", out, 4), 17);
}

TEST_F(GroupTest, ToFileWritesAtMostThreeBytes) {
  for (int n : {0, 1, 2, 3, 4, 60}) {
    FILE* out = openOutput();
    EXPECT_EQ(toFile("wxyz", out, n), 0);
    EXPECT_EQ(closeAndRead(out), std::string("wxyz", n < 3 ? n : 3)) << n;
  }
}

}  // namespace

namespace {

// The one base64 decoder of MIME lines, "begin-base64" sections, long
// lines and RFC 2047 words.
TEST(Base64Decoder, LettersPaddingAndTheRest) {
  struct Case {
    std::vector<std::string> pieces;  // fed one call after another
    bool resetBetween;
    std::string want;
  } cases[] = {
      {{"Q2F0"}, false, "Cat"},
      {{"QUI="}, false, "AB"},
      {{"QQ=="}, false, "A"},
      {{"QUI"}, false, "AB"},                // no padding: the whole bytes there are
      {{"Q2", "F0"}, false, "Cat"},          // a group across two calls
      {{"Q2", "F0"}, true, "C\x17"},         // a new line begins new groups
      {{"QQ==QUJD"}, false, "AABC"},         // padding ends a group, the next begins
      {{"Q2 F0\t!"}, false, "Cat"},          // other bytes carry nothing
      {{"Q2F\xC3" "0"}, false, "Cat"},
  };
  for (const Case& c : cases) {
    for (size_t clean : {size_t{0}, size_t{4}}) {
      base64::Decoder d;
      std::string got;
      for (const std::string& p : c.pieces) {
        if (c.resetBetween) d.reset();
        unsigned char out[64];
        const size_t letters = clean && p.find_first_not_of(
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") ==
                                            std::string::npos
                                   ? p.size()
                                   : 0;
        got.append(reinterpret_cast<const char*>(out), d.decode(p.data(), p.size(), out, letters));
      }
      EXPECT_EQ(got, c.want) << c.pieces[0] << " clean " << clean;
    }
  }
}

}  // namespace
