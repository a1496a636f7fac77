#include "io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "check.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vykio {

bool readBackFailed = false;

namespace {

// memcpy for the few dozen bytes of a line, without the call: blocks of
// 16, the last one overlapping, and nothing outside either range touched.
inline void copyText(char* dst, const char* src, size_t len) {
#if defined(__SSE2__)
  if (len >= 16) {
    size_t i = 0;
    for (; i + 16 <= len; i += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    if (i < len)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + len - 16),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + len - 16)));
    return;
  }
#endif
  std::memcpy(dst, src, len);
}

// An article as a news server stores and sends it: CR LF line ends (its
// first line shows them) and a line of one dot at its end.
bool looksLikeWireFormat(int fd, off_t size) {
  char tail[5];
  if (size == 3) return pread(fd, tail, 3, 0) == 3 && std::memcmp(tail, ".\r\n", 3) == 0;
  if (size < 5 || pread(fd, tail, 5, size - 5) != 5 || std::memcmp(tail, "\r\n.\r\n", 5) != 0) return false;
  char head[4096];
  const ssize_t n = pread(fd, head, sizeof head, 0);
  if (n <= 0) return false;
  const char* lf = static_cast<const char*>(std::memchr(head, '\n', static_cast<size_t>(n)));
  // A first line longer than the look: the end of the file decides.
  return !lf || (lf > head && lf[-1] == '\r');
}

// The same for a file held whole in memory.
bool looksLikeWireFormat(const char* p, size_t size) {
  if (size == 3) return std::memcmp(p, ".\r\n", 3) == 0;
  if (size < 5 || std::memcmp(p + size - 5, "\r\n.\r\n", 5) != 0) return false;
  const size_t look = size < 4096 ? size : 4096;
  const char* lf = static_cast<const char*>(std::memchr(p, '\n', look));
  return !lf || (lf > p && lf[-1] == '\r');
}

}  // namespace

Reader::Reader(int fd, bool owned, size_t bufferSize)
    : fd_(fd), owned_(owned), cap_(bufferSize ? bufferSize : 1) {
  buf_ = new char[cap_ + Behind];
  const off_t at = lseek(fd, 0, SEEK_CUR);
  seekable_ = at >= 0;
  start_ = seekable_ ? static_cast<long long>(at) : 0;
}

Reader::Reader(int fd, bool owned, size_t bufferSize, long long at)
    : fd_(fd), owned_(owned), cap_(bufferSize ? bufferSize : 1), start_(at) {
  buf_ = new char[cap_ + Behind];
}

Reader::Reader(const void* data, size_t size, size_t bufferSize, bool seekable)
    : seekable_(seekable),
      data_(static_cast<const char*>(data)),
      dataSize_(size),
      cap_(bufferSize ? bufferSize : 1) {
  buf_ = new char[cap_ + Behind];
}

Reader::~Reader() {
  delete[] buf_;
  if (owned_ && fd_ >= 0) close(fd_);
}

bool Reader::fill() {
  if (eof_ || error_) return false;
  const long long next = start_ + static_cast<long long>(end_);
  if ((data_ || fd_ < 0) && next >= static_cast<long long>(dataSize_)) {
    // The buffer stays as it was: a step back from the end of the input
    // needs no read.
    eof_ = true;
    return false;
  }
  // The last bytes read stay in front of the new ones: a look ahead over
  // the buffer's end that steps back (a run that was none, a peek at the
  // next lines) reads nothing again.
  // A reader that cannot seek keeps its buffer as it was until the read
  // brings more.
  const size_t keep = seekable_ ? std::min(end_, Behind) : 0;
  if (keep) {
    std::memmove(buf_, buf_ + end_ - keep, keep);
    start_ = next - static_cast<long long>(keep);
    pos_ = end_ = keep;
  }
  char* const to = buf_ + keep;
  ssize_t n = 0;
  if (data_ || fd_ < 0) {
    n = static_cast<ssize_t>(std::min(cap_, dataSize_ - static_cast<size_t>(next)));
    std::memcpy(to, data_ + next, static_cast<size_t>(n));
  } else {
    // pread keeps the reader's own offset the only one that counts: a seek
    // is a change of start_, paid for by the read that follows.
    do n = seekable_ ? pread(fd_, to, cap_, static_cast<off_t>(next)) : read(fd_, to, cap_);
    while (n < 0 && errno == EINTR);
  }
  if (n <= 0) {
    if (n < 0)
      error_ = true;
    else
      eof_ = true;
    return false;
  }
  start_ = next - static_cast<long long>(keep);
  pos_ = keep;
  end_ = keep + static_cast<size_t>(n);
  return true;
}

size_t Reader::fread(void* p, size_t n) {
  char* to = static_cast<char*>(p);
  size_t done = 0;
  while (done < n && (pos_ < end_ || fill())) {
    const size_t k = std::min(n - done, end_ - pos_);
    std::memcpy(to + done, buf_ + pos_, k);
    pos_ += k;
    done += k;
  }
  return done;
}

int Reader::fseek(long offset, int whence) {
  long long base = 0;
  if (whence == SEEK_CUR) {
    base = ftell();
  } else if (whence == SEEK_END) {
    base = size();
    if (base < 0) return -1;
  } else if (whence != SEEK_SET) {
    return -1;
  }
  long long to;
  if (__builtin_add_overflow(base, static_cast<long long>(offset), &to) || to < 0 ||
      to > static_cast<long long>(std::numeric_limits<long>::max()))
    return -1;
  if (to >= start_ && to <= start_ + static_cast<long long>(end_)) {
    pos_ = static_cast<size_t>(to - start_);
  } else {
    if (!seekable_) return -1;
    start_ = to;
    pos_ = end_ = 0;
  }
  eof_ = false;
  return 0;
}

bool Reader::seekTo(long pos) {
  if (fseek(pos, SEEK_SET) == 0) return true;
  readBackFailed = true;
  return false;
}

long long Reader::size() const {
  if (data_ || fd_ < 0) return static_cast<long long>(dataSize_);
  struct stat st;
  return fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
}

Reader* openInput(const char* path, size_t bufferSize) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  // O_NONBLOCK, there for the open of a FIFO, does nothing to the reads of
  // a plain file: it stays set.
  auto* in = new Reader(fd, true, bufferSize, 0);
  // The first read is the reader's own: a file it holds whole shows its
  // last line without a read of its own.
  size_t held = 0;
  const char* head = nullptr;
  if (st.st_size >= 3) {
    in->ungetc(in->getc());
    head = in->buffered(held);
  }
  in->setWireFormat(held == static_cast<size_t>(st.st_size) && held > 0 ? looksLikeWireFormat(head, held)
                                                                       : looksLikeWireFormat(fd, st.st_size));
  return in;
}

void closeInput(Reader* in) {
  delete in;
}

bool Reader::readLine(char* buf, int size, LineRead& line) {
  // The message pump runs for every line the engine reads, whatever tests
  // the line then passes or skips: a long text that holds nothing encoded
  // is cancelled at once as well.
  if (messageQueueHook) messageQueueHook();
  line = LineRead{};
  const int room = size - 1;  // bytes the buffer holds besides the NUL
  int n = 0;
  if (pos_ == end_ && !fill()) {
    buf[0] = '\0';
    lastBuf_ = buf;
    lastBytes_ = -1;
    return false;
  }
  int c = EOF;  // the line end met
  for (;;) {
    const char* p = buf_ + pos_;
    const char* e = buf_ + end_;
    const char* q = findLineEnd(p, e, line.nul);
    const long len = q - p;
    const long take = len < room - n ? len : room - n;
    if (take > 0) {
      copyText(buf + n, p, static_cast<size_t>(take));
      n += static_cast<int>(take);
    }
    line.bytes += len;
    line.text += static_cast<int>(len);
    pos_ = static_cast<size_t>(q - buf_);
    if (q < e) {
      c = static_cast<unsigned char>(*q);
      ++pos_;
      break;
    }
    if (!fill()) break;
  }
  line.cut = line.text > size - 2;
  if (c != EOF) {
    ++line.bytes;
    if (n < room) buf[n++] = static_cast<char>(c);
    if (c == '\r' && (pos_ < end_ || fill()) && buf_[pos_] == '\n') {
      ++pos_;
      ++line.bytes;
      if (n < room) buf[n++] = '\n';
    }
  }
  buf[n] = '\0';
  // Undoes the stuffing of a wire-format line: a line that begins with a
  // dot was sent with one more.
  if (wire_ && buf[0] == '.' && buf[1] == '.') {
    std::memmove(buf, buf + 1, static_cast<size_t>(n));
    --line.text;
  }
  lastBuf_ = buf;
  lastBytes_ = line.bytes;
  return true;
}

bool Reader::peekText(char* buf, int size, LineRead& line, int blanks) {
  const long back = ftell();
  bool found = false;
  for (int n = 0; n <= blanks && readLine(buf, size, line); ++n) {
    if (isBlankLine(buf)) continue;
    found = true;
    break;
  }
  seekTo(back);
  return found;
}

long Reader::lastLineBytes(const char* buf) const {
  if (lastBuf_ != buf) return -1;
  return static_cast<long>(std::strlen(buf)) <= lastBytes_ ? lastBytes_ : -1;
}

}  // namespace vykio
