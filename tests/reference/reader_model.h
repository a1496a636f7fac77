// The engine's reader written the plain way: a std::string and a position,
// one byte at a time, no buffer. The tests and the fast-path fuzzer drive
// the real reader and this one with the same moves and compare them.
#pragma once

#include <cstddef>
#include <string>

#include "engine/io.h"

namespace ref {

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
