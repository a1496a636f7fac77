// Line reading and writing for the engine's loops. The engine runs on one
// thread, so the stream locks of the plain calls buy nothing.
#pragma once

#include <cstdio>

namespace vykio {

// What one physical line took from its stream.
struct LineRead {
  long bytes = 0;    // taken from the stream, line end included
  int text = 0;      // the line's length without its line end
  bool cut = false;  // the text did not fit the buffer beside a line end
  bool nul = false;  // the text holds a NUL byte, so strlen does not measure it
};

// Reads one physical line: up to LF, CR LF or a lone CR (old Macintosh
// files), or the end of the input. The buffer gets the text and its line
// end, NUL-terminated; a text longer than size - 2 bytes is cut, the rest
// of the line is read past, and `cut` says so: such a line is judged whole,
// never as pieces. Answers false at the end of the input.
bool readLine(char* buf, int size, FILE* in, LineRead& line);

// The same, for callers that need only the text.
inline char* readLine(char* buf, int size, FILE* in) {
  LineRead line;
  return readLine(buf, size, in, line) ? buf : nullptr;
}

// Opens an input for reading; nullptr where it cannot be opened or is no
// plain file (only a plain file can be read again where the engine steps
// back over a line, and opening a FIFO must not wait for a writer). An
// article in the wire format of a news spool (lines ending in CR LF, a "."
// line at its end) is read with its dot-stuffing undone: readLine gives
// "..x" as ".x". Close it with closeInput.
FILE* openInput(const char* path);
void closeInput(FILE* in);
// Whether readLine undoes dot-stuffing on this stream.
bool wireFormat(FILE* in);
// Tells readLine how to read `in`: what openInput found for it. Streams
// opened otherwise are read as they are.
void setWireFormat(FILE* in, bool wire);

// The last line readLine put into `buf` from `in` took this many bytes;
// -1 when buf holds something else. Stepping back over a line must not
// trust strlen: a NUL byte or a cut line makes the text shorter than what
// was read.
long lastLineBytes(const char* buf, FILE* in);

// Set when the engine could not go back to a place of its input (a pipe
// cannot): what it read from there on is not to be trusted. The run clears
// it before it hands the engine an input and looks at it afterwards.
extern bool readBackFailed;

#ifdef __GLIBC__
// A place still in the stream's buffer is reached by moving the read
// pointer: glibc's fseek asks the kernel for the offset every time, which
// costs a system call at every step back over a line.
inline bool moveInBuffer(FILE* in, const char* to) {
  if ((in->_flags & 0x100) != 0 || to < in->_IO_read_base || to > in->_IO_read_end) return false;  // ungetc backup
  in->_IO_read_ptr = const_cast<char*>(to);
  in->_flags &= ~_IO_EOF_SEEN;
  return true;
}
#endif

// Where the stream stands, as ftell says, without asking the kernel when
// the buffer's place in the file is known.
inline long tell(FILE* in) {
#ifdef __GLIBC__
  if (in->_offset >= 0 && in->_IO_read_base && (in->_flags & 0x100) == 0 && in->_IO_write_ptr == in->_IO_write_base)
    return static_cast<long>(in->_offset) - (in->_IO_read_end - in->_IO_read_ptr);
#endif
  return std::ftell(in);
}

// Moves the stream on over `bytes` not yet read; false where it cannot.
inline bool stepOver(FILE* in, long bytes) {
#ifdef __GLIBC__
  if (bytes >= 0 && bytes <= in->_IO_read_end - in->_IO_read_ptr && moveInBuffer(in, in->_IO_read_ptr + bytes))
    return true;
#endif
  if (std::fseek(in, bytes, SEEK_CUR) == 0) return true;
  readBackFailed = true;
  return false;
}

// Moves the stream back over `bytes` just read.
inline bool stepBack(FILE* in, long bytes) {
#ifdef __GLIBC__
  if (bytes >= 0 && bytes <= in->_IO_read_ptr - in->_IO_read_base && moveInBuffer(in, in->_IO_read_ptr - bytes))
    return true;
#endif
  if (std::fseek(in, -bytes, SEEK_CUR) == 0) return true;
  readBackFailed = true;
  return false;
}

// Moves the stream to `pos`, a place ftell gave.
inline bool seekTo(FILE* in, long pos) {
#ifdef __GLIBC__
  // The kernel's offset stands at the buffer's end once a seek or a read
  // made it known.
  if (pos >= 0 && in->_offset >= 0 && in->_IO_read_base) {
    const long start = static_cast<long>(in->_offset) - (in->_IO_read_end - in->_IO_read_base);
    if (pos >= start && pos <= static_cast<long>(in->_offset) && moveInBuffer(in, in->_IO_read_base + (pos - start)))
      return true;
  }
#endif
  if (pos >= 0 && std::fseek(in, pos, SEEK_SET) == 0) return true;
  readBackFailed = true;
  return false;
}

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

inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Does `s` begin with `word` (written in lower case), letter case ignored?
inline bool startsWithNoCase(const char* s, const char* word) {
  for (; *word; ++s, ++word)
    if (lowerAscii(*s) != *word) return false;
  return true;
}

inline bool startsWithEnd(const char* buf) { return buf[0] == 'e' && buf[1] == 'n' && buf[2] == 'd'; }

// "end" alone, trailing blanks and the line end aside: the end line of a UU
// or XX body, as opposed to a data line or text that begins with the word.
inline bool isEndLine(const char* buf) {
  if (!startsWithEnd(buf)) return false;
  for (const char* p = buf + 3; *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  return true;
}

// Nothing but a line end (or nothing at all).
inline bool isBlankLine(const char* buf) { return buf[0] == '\0' || buf[0] == '\n' || buf[0] == '\r'; }

// Reads the first line from the stream's position that is not blank (past
// at most `blanks` blank lines) and goes back to that position; false when
// the input ends first.
bool peekText(FILE* in, char* buf, int size, LineRead& line, int blanks = 16);

}  // namespace vykio
