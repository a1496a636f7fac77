// Base64, as MIME bodies, "begin-base64" sections, a body written as one
// long line and RFC 2047 words carry it: one decoder for all of them.
#pragma once

#include <cstddef>

namespace base64 {

// The six-bit value of a base64 letter; -1 for any other byte, the pad
// character '=' included.
int value(unsigned char c);

// Letters carry six bits each and give a byte whenever eight have come
// together; the pad character ends a group (the whole bytes it held were
// given out already, the bits left over are dropped); any other byte
// carries nothing. Bits carry over from one call to the next until reset.
class Decoder {
 public:
  // Decodes p[0 .. n), of which the first `clean` characters are known to
  // be letters, into `out`, which must have room for n * 3 / 4 + 8 bytes.
  // Answers how many bytes it wrote.
  size_t decode(const char* p, size_t n, unsigned char* out, size_t clean = 0);
  // No bits are left over from a group: whole groups decode alike with a
  // decoder of their own.
  bool aligned() const { return bits_ == 0; }
  // A new run of groups begins (a MIME body's next line): what was left of
  // a group is dropped.
  void reset() {
    acc_ = 0;
    bits_ = 0;
  }

 private:
  unsigned acc_ = 0;
  int bits_ = 0;
};

}  // namespace base64
