#include "base64.h"

#include "decoder.h"
#include "fastgroups.h"

namespace base64 {

namespace {

struct Values {
  signed char v[256];
  Values() {
    for (int c = 0; c < 256; ++c) v[c] = -1;
    for (int c = 0; c < 128; ++c)
      if (ascii_to_base64[c] != 0 || c == 'A') v[c] = ascii_to_base64[c];
  }
};
const Values values;

}  // namespace

int value(unsigned char c) {
  return values.v[c];
}

size_t Decoder::decode(const char* p, size_t n, unsigned char* out, size_t clean) {
  size_t i = 0, o = 0;
  if (clean > n) clean = n;
  // Whole groups of letters at a time while no bits are left over; the
  // runs may write 4 bytes behind their groups, inside the room asked for.
  if (bits_ == 0 && clean >= 4) {
    const size_t whole = clean / 4;
    fastgroups::base64(p, whole, out);
    i = 4 * whole;
    o = 3 * whole;
  }
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '=') {
      reset();
      continue;
    }
    const int v = values.v[c];
    if (v < 0) continue;
    acc_ = ((acc_ << 6) | static_cast<unsigned>(v)) & 0xFFFFFFu;
    bits_ += 6;
    if (bits_ >= 8) {
      bits_ -= 8;
      out[o++] = static_cast<unsigned char>(acc_ >> bits_);
    }
  }
  return o;
}

}  // namespace base64
