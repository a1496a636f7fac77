// The engine's reader against the plain model of tests/reference: random
// streams (LF, CR LF and lone CR line ends, NUL bytes, long lines, dot-
// stuffed lines), buffers of one byte up, random moves. Steps back and
// seeks, inside the buffer and outside it, must land where a plain fseek
// would.
#include "engine/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/reference/reader_model.h"

namespace {

std::string randomStream(std::mt19937& rng) {
  std::string text;
  const int lines = static_cast<int>(rng() % 60);
  static const char* const ends[] = {"\n", "\r\n", "\r", "\n", "\r\r\n", "\n\r"};
  for (int i = 0; i < lines; ++i) {
    const unsigned shape = rng() % 16;
    int len = static_cast<int>(rng() % 40);
    if (shape == 0) len = static_cast<int>(100 + rng() % 9000);  // cut by every size but the largest
    if (shape == 1) text += "..";
    for (int k = 0; k < len; ++k) {
      const unsigned r = rng() % 64;
      text += r == 0 ? '\0' : r == 1 ? '.' : static_cast<char>('a' + r % 26);
    }
    if (i + 1 < lines || rng() % 2) text += ends[rng() % (sizeof ends / sizeof ends[0])];
  }
  return text;
}

std::vector<unsigned char> randomMoves(std::mt19937& rng) {
  std::vector<unsigned char> ops(rng() % 600);
  for (auto& b : ops) b = static_cast<unsigned char>(rng());
  return ops;
}

size_t randomBuffer(std::mt19937& rng) {
  const unsigned r = rng() % 8;
  return r == 0 ? vykio::Reader::DefaultBuffer : r == 1 ? 4096 : 1 + rng() % 64;
}

int memoryFile(const std::string& text) {
  const int fd = memfd_create("reader-test", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
  return fd;
}

TEST(Reader, AgreesWithThePlainModel) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = randomStream(rng);
    const auto ops = randomMoves(rng);
    const size_t buffer = randomBuffer(rng);
    const bool wire = rng() % 4 == 0;
    const bool fromFd = rng() % 2;
    // A file opened at its start, its offset given.
    const bool sized = fromFd && round % 3 == 0;
    std::unique_ptr<vykio::Reader> reader =
        sized    ? std::make_unique<vykio::Reader>(memoryFile(text), true, buffer, 0)
        : fromFd ? std::make_unique<vykio::Reader>(memoryFile(text), true, buffer)
                 : std::make_unique<vykio::Reader>(text.data(), text.size(), buffer);
    reader->setWireFormat(wire);
    std::string why;
    ASSERT_TRUE(ref::readerAgrees(*reader, text, ops.data(), ops.size(), true, why))
        << why << "; round " << round << ", buffer " << buffer
        << (sized ? ", file at a given offset" : fromFd ? ", file" : ", memory") << (wire ? ", wire" : "");
  }
}

// A file that grows while it is read is read to its end as it is then:
// after its old end was met and the reader is asked again (clearerr, as the
// run does for a file's next section), and after a move back to bytes the
// reader has not read yet.
TEST(Reader, FileThatGrowsIsReadToItsNewEnd) {
  const std::string first = "line one\nline two\n", more = std::string(300, 'x') + "\nlast\n";
  for (const size_t buffer : {size_t{8}, size_t{64}, vykio::Reader::DefaultBuffer}) {
    for (const bool metFirst : {true, false}) {
      const int fd = memoryFile(first);
      vykio::Reader in(fd, true, buffer, 0);
      std::string got;
      if (metFirst) {
        for (int c; (c = in.getc()) != EOF;) got += static_cast<char>(c);
        ASSERT_EQ(got, first) << buffer;
      }
      ASSERT_EQ(pwrite(fd, more.data(), more.size(), static_cast<off_t>(first.size())),
                static_cast<ssize_t>(more.size()));
      in.clearerr();
      if (!metFirst) ASSERT_EQ(in.fseek(2, SEEK_SET), 0);
      for (int c; (c = in.getc()) != EOF;) got += static_cast<char>(c);
      EXPECT_EQ(got, metFirst ? first + more : (first + more).substr(2)) << buffer << (metFirst ? ", end met" : "");
    }
  }
}

// A pipe cannot go back beyond what the buffer holds: such a move fails,
// says so in readBackFailed and leaves the reader where it was; every
// other move and line is as in a file.
TEST(Reader, InputThatCannotSeekRefusesOnlyMovesOutsideItsBuffer) {
  std::mt19937 rng(12);
  for (int round = 0; round < 1500; ++round) {
    const std::string text = randomStream(rng);
    const auto ops = randomMoves(rng);
    const size_t buffer = randomBuffer(rng);
    std::unique_ptr<vykio::Reader> reader;
    if (round % 4 == 0 && text.size() < 32768) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
      close(fds[1]);
      reader = std::make_unique<vykio::Reader>(fds[0], true, buffer);
    } else {
      reader = std::make_unique<vykio::Reader>(text.data(), text.size(), buffer, false);
    }
    std::string why;
    ASSERT_TRUE(ref::readerAgrees(*reader, text, ops.data(), ops.size(), false, why))
        << why << "; round " << round << ", buffer " << buffer;
  }
  vykio::readBackFailed = false;
}

// A look ahead over the buffer's end that steps back again reads nothing a
// second time: the bytes in front of the new read are the ones read before
// (the file, written over behind the reader's back, shows it).
TEST(Reader, StepBackOverTheBufferEndReadsNothingAgain) {
  std::string text;
  for (int i = 0; text.size() < 3 * vykio::Reader::DefaultBuffer; ++i) text += "line " + std::to_string(i) + "\n";
  const int fd = memoryFile(text);
  vykio::Reader f(fd, false, vykio::Reader::DefaultBuffer, 0);
  char buf[128];
  vykio::LineRead line;
  long back = 0;
  while (f.ftell() <= static_cast<long>(vykio::Reader::DefaultBuffer)) {
    back = f.ftell();
    ASSERT_TRUE(f.readLine(buf, sizeof buf, line));
  }
  // Some lines more, then back to the line that crossed the end.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(f.readLine(buf, sizeof buf, line));
  const std::string old = text.substr(static_cast<size_t>(back), text.find('\n', static_cast<size_t>(back)) - back);
  const std::string other(old.size(), 'x');
  ASSERT_EQ(pwrite(fd, other.data(), other.size(), back), static_cast<ssize_t>(other.size()));
  ASSERT_TRUE(f.seekTo(back));
  ASSERT_TRUE(f.readLine(buf, sizeof buf, line));
  EXPECT_EQ(std::string(buf, old.size()), old);
  close(fd);
}

TEST(Reader, MovesLandWhereTheModelSays) {
  std::mt19937 rng(3);
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    const int len = static_cast<int>(rng() % 90);
    for (int k = 0; k < len; ++k) text += static_cast<char>('a' + rng() % 26);
    text += (rng() % 5 == 0) ? "\r\n" : "\n";
  }
  for (size_t bufSize : {size_t(16), size_t(100), size_t(4096), size_t(1) << 20}) {
    vykio::Reader f(memoryFile(text), true, bufSize);
    long pos = 0;
    char buf[128];
    for (int step = 0; step < 20000; ++step) {
      const unsigned op = rng() % 10;
      vykio::LineRead line;
      if (op < 6) {
        const bool got = f.readLine(buf, sizeof buf, line);
        ASSERT_EQ(got, pos < static_cast<long>(text.size())) << bufSize << " " << step;
        if (!got) continue;
        const size_t end = text.find('\n', static_cast<size_t>(pos));
        ASSERT_EQ(line.bytes, static_cast<long>(end) + 1 - pos) << bufSize << " " << step;
        ASSERT_EQ(std::string(buf, static_cast<size_t>(line.text)),
                  text.substr(static_cast<size_t>(pos), static_cast<size_t>(line.text)));
        if (op < 2) {
          ASSERT_TRUE(f.stepBack(line.bytes));
        } else {
          pos += line.bytes;
        }
      } else if (op < 9) {
        const long to = static_cast<long>(rng() % (text.size() + 1));
        // A place ftell gave: the start of a line.
        const long at = to == 0 ? 0 : static_cast<long>(text.rfind('\n', static_cast<size_t>(to - 1)) + 1);
        ASSERT_TRUE(f.seekTo(at));
        pos = at;
      } else if (pos < static_cast<long>(text.size()) && rng() % 2) {
        // Over the next line without reading it.
        const long bytes = static_cast<long>(text.find('\n', static_cast<size_t>(pos))) + 1 - pos;
        ASSERT_TRUE(f.stepOver(bytes));
        pos += bytes;
      } else {
        ASSERT_EQ(f.ftell(), pos) << bufSize << " " << step;
      }
    }
  }
}

// An opened input knows whether it is an article in a news spool's wire
// format, whether the first read holds all of it or not, and reads from its
// first byte all the same. A descriptor handed over stays open.
TEST(Reader, OpenedInputKnowsItsWireFormatAtAnyLength) {
  const std::string crlfLines = [] {
    std::string t;
    for (int i = 0; i < 3000; ++i) t += "line " + std::to_string(i) + " of an article\r\n";
    return t;
  }();
  const std::string lfLines = [] {
    std::string t;
    for (int i = 0; i < 3000; ++i) t += "line " + std::to_string(i) + " of an article\n";
    return t;
  }();
  const struct {
    std::string text;
    bool wire;
  } cases[] = {
      {"", false},
      {"ab", false},
      {".\r\n", true},
      {".\n\n", false},
      {"a\r\n.\r\n", true},
      {"a\n.\r\n", false},
      {"a\r\nb\n", false},
      {crlfLines + ".\r\n", true},
      {lfLines + ".\r\n", false},
      {"..x\r\n" + crlfLines + ".\r\n", true},
      {std::string(5000, 'x') + "\r\n.\r\n", true},
      // A first line longer than the look: the end decides.
      {std::string(5000, 'x') + "\ny\r\n.\r\n", true},
      {std::string(100000, 'x') + "\ny\r\n.\r\n", true},
      {"a\n" + std::string(100000, 'x') + "\r\n.\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20) + " (" + std::to_string(c.text.size()) + " bytes)");
    const int fd = memoryFile(c.text);
    vykio::Reader* in = vykio::openInput(("/proc/self/fd/" + std::to_string(fd)).c_str());
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->wireFormat(), c.wire);
    EXPECT_EQ(in->ftell(), 0);
    char buf[256];
    vykio::LineRead line;
    if (c.text.empty()) {
      EXPECT_FALSE(in->readLine(buf, sizeof buf, line));
    } else {
      ASSERT_TRUE(in->readLine(buf, sizeof buf, line));
      const size_t lf = c.text.find('\n');
      EXPECT_EQ(line.bytes, static_cast<long>(lf == std::string::npos ? c.text.size() : lf + 1));
    }
    const int kept = in->release();
    vykio::closeInput(in);
    EXPECT_NE(fcntl(kept, F_GETFD), -1);
    close(kept);
    close(fd);
  }
}

}  // namespace
