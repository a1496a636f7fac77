// The engine's reader written the plain way: a std::string and a position,
// one byte at a time, no buffer. The tests and the fast-path fuzzer drive
// the real reader and this one with the same moves and compare them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "engine/io.h"

namespace ref {

// readLine the plain way, a byte at a time from `source` (its getc and
// ungetc): LF, CR LF or a lone CR ends a line; a text longer than size - 2
// is cut and the rest of the line read past. Both plain readers use it;
// `kept` gets the bytes put into buf before its NUL.
template <class Source>
bool plainReadLine(Source& source, char* buf, int size, vykio::LineRead& line, int* kept = nullptr) {
  line = vykio::LineRead{};
  const int room = size - 1;
  int n = 0;
  int c = source.getc();
  if (c == EOF) {
    buf[0] = '\0';
    return false;
  }
  for (; c != EOF && c != '\n' && c != '\r'; c = source.getc()) {
    ++line.bytes;
    ++line.text;
    if (c == '\0') line.nul = true;
    if (n < room) buf[n++] = static_cast<char>(c);
  }
  line.cut = line.text > size - 2;
  if (c == '\n' || c == '\r') {
    ++line.bytes;
    if (n < room) buf[n++] = static_cast<char>(c);
    if (c == '\r') {
      const int d = source.getc();
      if (d == '\n') {
        ++line.bytes;
        if (n < room) buf[n++] = '\n';
      } else if (d != EOF) {
        source.ungetc(d);
      }
    }
  }
  buf[n] = '\0';
  if (kept) *kept = n;
  return true;
}

class TextReader {
 public:
  explicit TextReader(std::string text, bool wire = false) : text_(std::move(text)), wire_(wire) {}

  bool readLine(char* buf, int size, vykio::LineRead& line);
  int getc();
  bool ungetc(int c);
  size_t fread(void* p, size_t n);
  long ftell() const { return pos_; }
  int fseek(long offset, int whence);
  bool feof() const { return eof_; }

 private:
  std::string text_;
  bool wire_;
  long pos_ = 0;
  bool eof_ = false;
};

// Drives `reader` (over the bytes of `text`, from their start) and the plain
// model with the moves that `ops` spell, `n` bytes of them: lines of
// several buffer sizes, bytes, blocks, steps back and on, seeks, tells, peeks. On
// the first difference answers false and says what differed in `why`.
// `seekable` false: the reader cannot leave its buffer (a pipe), so a move
// may fail; it must then say so and stay where it was.
bool readerAgrees(vykio::Reader& reader, const std::string& text, const unsigned char* ops, size_t n,
                  bool seekable, std::string& why);

}  // namespace ref
