// Steps back and seeks, inside the stream's buffer and outside it, must land
// where a plain fseek would: a model of the position checks every step.
#include "engine/io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

TEST(StreamMoves, LandWhereTheModelSays) {
  std::mt19937 rng(3);
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    const int len = static_cast<int>(rng() % 90);
    for (int k = 0; k < len; ++k) text += static_cast<char>('a' + rng() % 26);
    text += (rng() % 5 == 0) ? "\r\n" : "\n";
  }
  for (size_t bufSize : {size_t(16), size_t(100), size_t(4096), size_t(1) << 20}) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    std::setvbuf(f, nullptr, _IOFBF, bufSize);
    long pos = 0;
    char buf[128];
    for (int step = 0; step < 20000; ++step) {
      const unsigned op = rng() % 10;
      vykio::LineRead line;
      if (op < 6) {
        const bool got = vykio::readLine(buf, sizeof buf, f, line);
        ASSERT_EQ(got, pos < static_cast<long>(text.size())) << bufSize << " " << step;
        if (!got) continue;
        const size_t end = text.find('\n', static_cast<size_t>(pos));
        ASSERT_EQ(line.bytes, static_cast<long>(end) + 1 - pos) << bufSize << " " << step;
        ASSERT_EQ(std::string(buf, static_cast<size_t>(line.text)),
                  text.substr(static_cast<size_t>(pos), static_cast<size_t>(line.text)));
        if (op < 2) {
          ASSERT_TRUE(vykio::stepBack(f, line.bytes));
        } else {
          pos += line.bytes;
        }
      } else if (op < 9) {
        const long to = static_cast<long>(rng() % (text.size() + 1));
        // A place ftell gave: the start of a line.
        const long at = to == 0 ? 0 : static_cast<long>(text.rfind('\n', static_cast<size_t>(to - 1)) + 1);
        ASSERT_TRUE(vykio::seekTo(f, at));
        pos = at;
      } else if (pos < static_cast<long>(text.size()) && rng() % 2) {
        // Over the next line without reading it.
        const long bytes = static_cast<long>(text.find('\n', static_cast<size_t>(pos))) + 1 - pos;
        ASSERT_TRUE(vykio::stepOver(f, bytes));
        pos += bytes;
      } else {
        ASSERT_EQ(vykio::tell(f), pos) << bufSize << " " << step;
        ASSERT_EQ(std::ftell(f), pos) << bufSize << " " << step;
      }
    }
    std::fclose(f);
  }
}

}  // namespace
