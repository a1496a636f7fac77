// Reading and writing for the engine's loops: its inputs through a reader of
// its own, its outputs through stdio. The engine runs on one thread, so the
// stream locks of the plain calls buy nothing.
#pragma once

#include <cstddef>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vykio {

// What one physical line took from its input.
struct LineRead {
  long bytes = 0;    // taken from the input, line end included
  int text = 0;      // the line's length without its line end
  bool cut = false;  // the text did not fit the buffer beside a line end
  bool nul = false;  // the text holds a NUL byte, so strlen does not measure it
};

// Set when the engine could not go back to a place of its input (a pipe
// cannot): what it read from there on is not to be trusted. The run clears
// it before it hands the engine an input and looks at it afterwards.
extern bool readBackFailed;

// The engine's inputs: a file descriptor (or a block of memory) read through
// a buffer of the reader's own, which knows the file offset of its first
// byte. Moving within the buffer costs no system call, and the line reader
// scans the buffer itself instead of going through stdio's private fields.
// Read by one thread; not copyable.
class Reader {
 public:
  // 64 KB stays in the cache beside the output's buffer; 4 KB put a third
  // of a large run in the kernel, 256 KB and more made its copies slower.
  static constexpr size_t DefaultBuffer = 64 * 1024;
  // Bytes of the last read a seekable reader keeps in front of the next.
  static constexpr size_t Behind = 16 * 1024;

  // Reads `fd` from its current offset, and closes it at the end when
  // `owned`. A descriptor that cannot seek (a pipe) is read in order; a move
  // outside the buffer then fails.
  explicit Reader(int fd, bool owned = true, size_t bufferSize = DefaultBuffer);
  // The same for a plain file whose offset is known to be `at`: no system
  // call asks for it (a queue of many small files pays one for each). Its
  // end is where a read finds nothing: a file that grows while it is read
  // is read to its new end, as it always was.
  Reader(int fd, bool owned, size_t bufferSize, long long at);
  // Reads `size` bytes at `data`, which must outlive the reader, as if they
  // were a file; `seekable` false makes them behave like a pipe.
  Reader(const void* data, size_t size, size_t bufferSize = DefaultBuffer, bool seekable = true);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Reads one physical line: up to LF, CR LF or a lone CR (old Macintosh
  // files), or the end of the input. The buffer gets the text and its line
  // end, NUL-terminated; a text longer than size - 2 bytes is cut, the rest
  // of the line is read past, and `cut` says so: such a line is judged
  // whole, never as pieces. Answers false at the end of the input.
  bool readLine(char* buf, int size, LineRead& line);
  // The same, for callers that need only the text: buf, or nullptr at the end.
  char* fgets(char* buf, int size) {
    LineRead line;
    return readLine(buf, size, line) ? buf : nullptr;
  }

  // One byte, or EOF; ungetc gives back the byte getc just took (and only
  // that one): false otherwise.
  int getc() {
    if (pos_ == end_ && !fill()) return EOF;
    return static_cast<unsigned char>(buf_[pos_++]);
  }
  bool ungetc(int c) {
    if (c == EOF || pos_ == 0 || static_cast<unsigned char>(buf_[pos_ - 1]) != c) return false;
    --pos_;
    eof_ = false;
    return true;
  }

  // Up to n bytes into p, as fread reads them: fewer only at the end of the
  // input or on a failed read.
  size_t fread(void* p, size_t n);

  // Where the reader stands, as an offset from the start of the input.
  long ftell() const { return static_cast<long>(start_ + static_cast<long long>(pos_)); }
  // Moves to an offset as fseek does (SEEK_SET, SEEK_CUR or SEEK_END); a
  // place past the end is allowed and reads as the end. 0, or -1 where the
  // input cannot go there.
  int fseek(long offset, int whence);
  // Moves to `pos`, a place ftell gave; false, and readBackFailed set, where
  // the input cannot go there.
  bool seekTo(long pos);
  // Moves back over `bytes` just read, or on over `bytes` not yet read.
  bool stepBack(long bytes) {
    return bytes >= 0 && bytes <= static_cast<long>(pos_) ? moveBy(-bytes) : seekTo(ftell() - bytes);
  }
  bool stepOver(long bytes) {
    return bytes >= 0 && bytes <= static_cast<long>(end_ - pos_) ? moveBy(bytes) : seekTo(ftell() + bytes);
  }

  // The bytes buffered behind the position, for a decoder that takes whole
  // lines straight from the buffer instead of copying each out: `n` gets
  // how many. What it takes it passes with `take`; a line the buffer holds
  // only in part is left to readLine. Dot-stuffing is not undone here.
  const char* buffered(size_t& n) const {
    n = end_ - pos_;
    return buf_ + pos_;
  }
  // Passes n of the buffered bytes (n at most what buffered gave), as read.
  // The line buffer readLine filled last no longer holds the last line.
  void take(size_t n) {
    pos_ += n;
    lastBuf_ = nullptr;
    lastBytes_ = -1;
  }

  // The end of the input was met, or a read failed; both end the reading.
  bool feof() const { return eof_; }
  bool ferror() const { return error_; }
  // As an input opened afresh: no end or error seen yet.
  void clearerr() { eof_ = error_ = false; }

  // Whether readLine undoes dot-stuffing: an article in the wire format of
  // a news spool gives "..x" as ".x".
  bool wireFormat() const { return wire_; }
  void setWireFormat(bool wire) { wire_ = wire; }

  // The descriptor read, -1 for bytes in memory.
  int fd() const { return data_ ? -1 : fd_; }
  // Hands the descriptor to the caller, who closes it: the reader reads on
  // only what its buffer holds.
  int release() {
    owned_ = false;
    return fd();
  }

  // The last line readLine put into `buf` took this many bytes; -1 when buf
  // holds something else. Stepping back over a line must not trust strlen:
  // a NUL byte or a cut line makes the text shorter than what was read.
  long lastLineBytes(const char* buf) const;

  // Reads the first line from the reader's position that is not blank (past
  // at most `blanks` blank lines) and goes back to that position; false
  // when the input ends first.
  bool peekText(char* buf, int size, LineRead& line, int blanks = 16);

  // The size of the input as it stands; -1 where it is not known.
  long long size() const;

 private:
  // Reads the bytes behind the buffer into it, once all of it is read;
  // false, and the buffer kept, at the end of the input or on a failed read.
  bool fill();
  bool moveBy(long bytes) {
    pos_ = static_cast<size_t>(static_cast<long>(pos_) + bytes);
    eof_ = false;
    return true;
  }

  int fd_ = -1;
  bool owned_ = false;
  bool seekable_ = true;
  const char* data_ = nullptr;  // the block read instead of fd_
  size_t dataSize_ = 0;
  char* buf_ = nullptr;
  size_t cap_ = 0;
  size_t pos_ = 0;       // next byte to read in buf_
  size_t end_ = 0;       // bytes held in buf_
  long long start_ = 0;  // offset of buf_[0] in the input
  bool eof_ = false;
  bool error_ = false;
  bool wire_ = false;
  const char* lastBuf_ = nullptr;
  long lastBytes_ = -1;
};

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

// Opens an input for reading; nullptr where it cannot be opened or is no
// plain file (only a plain file can be read again where the engine steps
// back over a line, and opening a FIFO must not wait for a writer). An
// article in the wire format of a news spool (lines ending in CR LF, a "."
// line at its end) is read with its dot-stuffing undone. Close it with
// closeInput. `bufferSize` is the reader's (a small one lets tests meet
// its edges).
Reader* openInput(const char* path, size_t bufferSize = Reader::DefaultBuffer);
void closeInput(Reader* in);

inline size_t write(const void* p, size_t n, FILE* out) {
#ifdef __GLIBC__
  return fwrite_unlocked(p, 1, n, out);
#else
  return std::fwrite(p, 1, n, out);
#endif
}

inline bool failed(FILE* f) {
#ifdef __GLIBC__
  return ferror_unlocked(f) != 0;
#else
  return std::ferror(f) != 0;
#endif
}

// Decoded bytes gathered in a block of their own and handed to the stream
// a few kilobytes at a time instead of line by line: the same bytes in the
// same order. A failed write shows in the stream's error indicator as it
// did; a decoder learns of it at the next hand-over, and at its end.
class OutBlock {
 public:
  static constexpr size_t Size = 16384;

  explicit OutBlock(FILE* out) : out_(out) {}
  OutBlock(const OutBlock&) = delete;
  OutBlock& operator=(const OutBlock&) = delete;
  ~OutBlock() { flush(); }

  // Room for n more bytes (n at most Size); add() then counts those used.
  unsigned char* room(size_t n) {
    if (used_ + n > Size) flush();
    return buf_ + used_;
  }
  void add(size_t n) {
    used_ += n;
    if (n) wrote_ = true;
  }
  // A write of nothing that still asks whether the stream has failed.
  void addNothing() { wrote_ = true; }
  const unsigned char* pending() const { return buf_; }
  size_t pendingBytes() const { return used_; }

  // Hands the gathered bytes to the stream; answers false once it failed.
  bool flush() {
    if (used_) {
      write(buf_, used_, out_);
      used_ = 0;
    }
    failed_ = failed_ || failed(out_);
    return !failed_;
  }
  // Whether anything was added while the stream had failed, as far as the
  // hand-overs so far show.
  bool failedWrite() const { return failed_ && wrote_; }

 private:
  FILE* out_;
  size_t used_ = 0;
  bool wrote_ = false;
  bool failed_ = false;
  unsigned char buf_[Size];
};

inline char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Does `s` begin with `word` (written in lower case), letter case ignored?
inline bool startsWithNoCase(const char* s, const char* word) {
  for (; *word; ++s, ++word)
    if (lowerAscii(*s) != *word) return false;
  return true;
}

inline bool startsWithEnd(const char* buf) {
  return buf[0] == 'e' && buf[1] == 'n' && buf[2] == 'd';
}

// "end" alone, trailing blanks and the line end aside: the end line of a UU
// or XX body, as opposed to a data line or text that begins with the word.
inline bool isEndLine(const char* buf) {
  if (!startsWithEnd(buf)) return false;
  for (const char* p = buf + 3; *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  return true;
}

// Nothing but a line end (or nothing at all).
inline bool isBlankLine(const char* buf) {
  return buf[0] == '\0' || buf[0] == '\n' || buf[0] == '\r';
}

}  // namespace vykio
