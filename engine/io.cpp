#include "io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "check.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vykio {

bool readBackFailed = false;

namespace {

struct LastLine {
  const char* buf = nullptr;
  FILE* in = nullptr;
  long bytes = -1;
};
LastLine last;

inline int getByte(FILE* in) {
#ifdef __GLIBC__
  return getc_unlocked(in);
#else
  return std::getc(in);
#endif
}

// The first CR or LF in [p, e), or e; `nul` is set when a NUL byte stands
// before it.
inline const char* findLineEnd(const char* p, const char* e, bool& nul) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  for (; e - p >= 16; p += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned m =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, lf))));
    const unsigned z = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, zero)));
    if (m) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(m));
      if (z & ((1u << at) - 1)) nul = true;
      return p + at;
    }
    if (z) nul = true;
  }
#endif
  for (; p < e && *p != '\r' && *p != '\n'; ++p)
    if (*p == '\0') nul = true;
  return p;
}

// memcpy for the few dozen bytes of a line, without the call: blocks of
// 16, the last one overlapping, and nothing outside either range touched.
inline void copyText(char* dst, const char* src, size_t len) {
#if defined(__SSE2__)
  if (len >= 16) {
    size_t i = 0;
    for (; i + 16 <= len; i += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    if (i < len)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + len - 16),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + len - 16)));
    return;
  }
#endif
  std::memcpy(dst, src, len);
}

// The streams whose lines are read with their dot-stuffing undone; few are
// open at once.
std::vector<FILE*> wireStreams;

// Undoes the stuffing of a wire-format line: a line that begins with a
// dot was sent with one more. `n` bytes stand in the buffer before its NUL.
inline void unstuff(char* buf, int n, FILE* in, LineRead& line) {
  if (buf[0] != '.' || buf[1] != '.' || wireStreams.empty() || !wireFormat(in)) return;
  std::memmove(buf, buf + 1, static_cast<size_t>(n));
  --line.text;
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

}  // namespace

bool wireFormat(FILE* in) { return std::find(wireStreams.begin(), wireStreams.end(), in) != wireStreams.end(); }

void setWireFormat(FILE* in, bool wire) {
  const auto at = std::find(wireStreams.begin(), wireStreams.end(), in);
  if (wire && at == wireStreams.end()) wireStreams.push_back(in);
  if (!wire && at != wireStreams.end()) wireStreams.erase(at);
}

FILE* openInput(const char* path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const bool wire = looksLikeWireFormat(fd, st.st_size);
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    close(fd);
    return nullptr;
  }
#ifdef __GLIBC__
  // stdio reads a file 4 KB at a time, which puts a third of a large run in
  // the kernel. A larger buffer, handed to the stream as one it allocated
  // itself (the user-buffer flag cleared), so that fclose frees it. 64 KB
  // stays in the cache beside the output's buffer: 256 KB and more made
  // the kernel's copies slower again.
  constexpr size_t InputBuffer = 64 * 1024;
  constexpr int UserBuffer = 0x0001;  // glibc's _IO_USER_BUF
  if (char* buf = static_cast<char*>(std::malloc(InputBuffer))) {
    if (setvbuf(f, buf, _IOFBF, InputBuffer) == 0)
      f->_flags &= ~UserBuffer;
    else
      std::free(buf);
  }
#endif
  // A stream at the address of one closed before is another stream.
  setWireFormat(f, wire);
  return f;
}

void closeInput(FILE* in) {
  setWireFormat(in, false);
  std::fclose(in);
}

bool readLine(char* buf, int size, FILE* in, LineRead& line) {
  // The message pump runs for every line the engine reads, whatever tests
  // the line then passes or skips: a long text that holds nothing encoded
  // is cancelled at once as well.
  if (messageQueueHook) messageQueueHook();
  line = LineRead{};
  const int room = size - 1;  // bytes the buffer holds besides the NUL
  int n = 0;
  int c = getByte(in);
  if (c == EOF) {
    buf[0] = '\0';
    last = {buf, in, -1};
    return false;
  }
  for (;;) {
    if (c == '\n' || c == '\r') break;
    // One text byte in c; with glibc, the rest of the text straight from
    // the stream's buffer.
    ++line.bytes;
    ++line.text;
    if (c == '\0') line.nul = true;
    if (n < room) buf[n++] = static_cast<char>(c);
#ifdef __GLIBC__
    const char* p = in->_IO_read_ptr;
    const char* e = in->_IO_read_end;
    if (p < e) {
      const char* q = findLineEnd(p, e, line.nul);
      const long len = q - p;
      const long take = len < room - n ? len : room - n;
      if (take > 0) {
        copyText(buf + n, p, static_cast<size_t>(take));
        n += static_cast<int>(take);
      }
      line.bytes += len;
      line.text += static_cast<int>(len);
      in->_IO_read_ptr = const_cast<char*>(q);
    }
#endif
    c = getByte(in);
    if (c == EOF) break;
  }
  line.cut = line.text > size - 2;
  if (c == '\n' || c == '\r') {
    ++line.bytes;
    if (n < room) buf[n++] = static_cast<char>(c);
    if (c == '\r') {
      const int d = getByte(in);
      if (d == '\n') {
        ++line.bytes;
        if (n < room) buf[n++] = '\n';
      } else if (d != EOF) {
        std::ungetc(d, in);
      }
    }
  }
  buf[n] = '\0';
  unstuff(buf, n, in, line);
  last = {buf, in, line.bytes};
  return true;
}

bool peekText(FILE* in, char* buf, int size, LineRead& line, int blanks) {
  const long back = tell(in);
  bool found = false;
  for (int n = 0; n <= blanks && readLine(buf, size, in, line); ++n) {
    if (isBlankLine(buf)) continue;
    found = true;
    break;
  }
  seekTo(in, back);
  return found;
}

long lastLineBytes(const char* buf, FILE* in) {
  if (last.buf != buf || last.in != in) return -1;
  return static_cast<long>(std::strlen(buf)) <= last.bytes ? last.bytes : -1;
}

}  // namespace vykio
