#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/io.h"
#include "engine/yenc.h"
#include "fuzz/encode.h"
#include "fuzz/memfile.h"

namespace {

std::string slurp(const std::string& name) {
  std::ifstream f(std::string(VYK_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l;
  return s;
}

// The body lines of a fixture: from the line behind the first line that
// begins with `after` (or right behind `after` when it ends a line) up to
// the line that begins with `until` (or the end).
std::string bodyOf(const std::string& text, const std::string& after, const std::string& until) {
  const size_t at = text.find(after);
  const size_t start = after.back() == '\n' ? at + after.size() : text.find("\n", at) + 1;
  const size_t end = until.empty() ? text.size() : text.find("\n" + until, start) + 1;
  return text.substr(start, end - start);
}

TEST(FuzzEncoders, WriteWhatTheRealEncodersWrote) {
  const std::string bin = slurp("sample.bin");
  ASSERT_EQ(bin.size(), 1000u);
  struct Case {
    const char* fixture;
    std::string encoded;
    const char* after;
    const char* until;
  } cases[] = {
      {"sample.uue", joined(fuzzenc::uuLines(bin, false)), "begin 644", "`\nend"},  // uuencode
      {"sample.xxe", joined(fuzzenc::uuLines(bin, true)), "begin 644", "+\nend"},   // uuenview -x
      {"sample-uum.txt", joined(fuzzenc::base64Lines(bin, 45)), "\n\n", "===="},    // uuencode -m
      {"sample-b64.txt", joined(fuzzenc::base64Lines(bin, 57)), "\n\n", ""},        // base64
  };
  for (const Case& c : cases) {
    std::string body = bodyOf(slurp(c.fixture), c.after, c.until);
    // The mail ends with the body; anything behind a blank line is not data.
    if (const size_t blank = body.find("\n\n"); blank != std::string::npos) body.resize(blank + 1);
    EXPECT_EQ(c.encoded, body) << c.fixture;
  }
}

TEST(FuzzEncoders, EmptyInputHasNoBodyLines) {
  EXPECT_TRUE(fuzzenc::uuLines("", false).empty());
  EXPECT_TRUE(fuzzenc::base64Lines("", 57).empty());
  EXPECT_EQ(fuzzenc::yencLines(""), "");
}

TEST(FuzzEncoders, Crc32IsTheEnginesAndTheStandardOne) {
  EXPECT_EQ(fuzzenc::crc32("123456789"), 0xCBF43926u);
  std::string all;
  for (int i = 0; i < 600; ++i) all += static_cast<char>(i * 37);
  for (size_t n : {0u, 1u, 7u, 8u, 9u, 600u})
    EXPECT_EQ(fuzzenc::crc32(all.substr(0, n)),
              yenc::crc32(0, reinterpret_cast<const unsigned char*>(all.data()), n))
        << n;
  EXPECT_EQ(fuzzenc::hex8(0xCBF43926u), "cbf43926");
}

// Every byte value, at every place of a line: decoded back, and no line
// a news server or a mail program would change (a bare '.' or blank at its
// start, a blank at its end, NUL, CR or a lone '=').
TEST(FuzzEncoders, YencLinesDecodeBackAndSurviveTransport) {
  std::string data;
  for (int round = 0; round < 3; ++round)
    for (int c = 0; c < 256; ++c) data += static_cast<char>(c);
  const std::string text = fuzzenc::yencLines(data);
  std::string back;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_FALSE(line.empty());
    EXPECT_LE(line.size(), 129u);
    EXPECT_NE(line.front(), '.');
    EXPECT_NE(line.front(), ' ');
    EXPECT_NE(line.back(), ' ');
    EXPECT_NE(line.back(), '\t');
    EXPECT_NE(line.back(), '=');
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_EQ(line.find('\0'), std::string::npos);
    for (size_t i = 0; i < line.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      if (c == '=') c = static_cast<unsigned char>(line[++i] - 64);
      back += static_cast<char>(c - 42);
    }
  }
  EXPECT_EQ(back, data);
}

// The same reads and seeks on a real file and on the block of memory the
// harnesses hand the engine, a step at a time: each step must answer the
// same and leave the reader at the same place.
TEST(FuzzMemFile, BehavesLikeAFileForEveryReadAndSeek) {
  const std::string content = "begin 644 a\nline two\r\nthree\rend\n";
  enum Op { Getc, SeekSet, SeekCur, SeekEnd, Ungetc, Gets };
  struct Step {
    Op op;
    long arg;
  } steps[] = {
      {Getc, 0},       {Gets, 0},    {SeekCur, -3}, {Gets, 0},     {SeekSet, 100}, {Getc, 0},
      {SeekCur, 0},    {SeekEnd, 5}, {Getc, 0},     {SeekSet, -1}, {Getc, 0},      {SeekSet, 0},
      {Ungetc, 'x'},   {Getc, 0},    {Getc, 0},     {SeekEnd, -4}, {Gets, 0},      {Gets, 0},
      {SeekCur, -100}, {SeekSet, 7}, {Ungetc, '4'}, {Gets, 0},     {SeekEnd, 0},   {Getc, 0},
      {SeekCur, -1},   {Getc, 0},    {Ungetc, '\n'}, {Getc, 0},
  };
  // Buffers of one byte, of a few and of a disk block: the edge of the
  // buffer falls everywhere.
  for (size_t bufferSize : {1u, 3u, 4096u}) {
    FILE* file = std::tmpfile();
    ASSERT_TRUE(file);
    std::fwrite(content.data(), 1, content.size(), file);
    std::fflush(file);
    ASSERT_EQ(lseek(fileno(file), 0, SEEK_SET), 0);
    vykio::Reader real(fileno(file), false, bufferSize);
    vykio::Reader mem(content.data(), content.size(), bufferSize);
    int n = 0;
    for (const Step& s : steps) {
      auto run = [&](vykio::Reader& f) {
        char line[64];
        switch (s.op) {
          case Getc:
            return std::to_string(f.getc());
          case Ungetc:
            return std::to_string(f.ungetc(static_cast<int>(s.arg)));
          case Gets:
            return std::string(f.fgets(line, sizeof line) ? line : "<null>");
          default: {
            const int whence = s.op == SeekSet ? SEEK_SET : s.op == SeekCur ? SEEK_CUR : SEEK_END;
            return std::to_string(f.fseek(s.arg, whence));
          }
        }
      };
      const std::string a = run(real), b = run(mem);
      EXPECT_EQ(a, b) << "step " << n << ", buffer " << bufferSize;
      EXPECT_EQ(real.ftell(), mem.ftell()) << "step " << n << ", buffer " << bufferSize;
      EXPECT_EQ(real.feof(), mem.feof()) << "step " << n << ", buffer " << bufferSize;
      ++n;
    }
    std::fclose(file);
  }
}

TEST(FuzzMemFile, SinkCountsWhatItIsGivenAndKnowsItsPlace) {
  fuzzmem::Sink s;
  FILE* f = fuzzmem::openSink(s);
  ASSERT_TRUE(f);
  std::fputs("twelve bytes", f);
  EXPECT_EQ(std::ftell(f), 12);
  EXPECT_EQ(std::fseek(f, 4, SEEK_SET), 0);
  std::fputs("xy", f);
  std::fflush(f);
  EXPECT_EQ(std::ftell(f), 6);
  EXPECT_EQ(s.size, 12);
  std::fclose(f);
}

}  // namespace
