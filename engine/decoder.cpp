// The section decoder: decodes the body lines of one UU, XX or MIME base64
// section into the output and judges whether the encoded file is complete.
#include "decoder.h"

#include <cstring>

#include "check.h"
#include "io.h"

namespace {

constexpr int LineSize = 128;

inline unsigned char uc(char c) { return static_cast<unsigned char>(c); }

// One fwrite per line instead of one per group: the same bytes reach the
// stream in the same order, and a failed write still shows in its error
// indicator, which is what the group writer reports.
int flushLine(const unsigned char* bytes, size_t n, FILE* out) {
  if (n) vykio::write(bytes, n, out);
  return vykio::failed(out) ? 17 : 0;
}

// Decodes the groups of a UU (xx false) or XX body line owing n bytes,
// starting behind the count character; never more than n bytes.
int decodeBodyLine(const char* buf, int n, bool xx, FILE* out) {
  unsigned char bytes[66];
  unsigned char* o = bytes;
  const char* p = buf + 1;
  // n is at most 63, so the groups read at most up to buf[84].
  for (; n > 0; p += 4, n -= 3) {
    int v0, v1, v2, v3;
    if (xx) {
      v0 = table[uc(p[0]) & 127];
      v1 = table[uc(p[1]) & 127];
      v2 = table[uc(p[2]) & 127];
      v3 = table[uc(p[3]) & 127];
    } else {
      v0 = UUTable[uc(p[0])];
      v1 = UUTable[uc(p[1])];
      v2 = UUTable[uc(p[2])];
      v3 = UUTable[uc(p[3])];
    }
    o[0] = static_cast<unsigned char>((v0 << 2) | (v1 >> 4));
    o[1] = static_cast<unsigned char>(((v1 & 15) << 4) | (v2 >> 2));
    o[2] = static_cast<unsigned char>(((v2 & 3) << 6) | v3);
    o += n < 3 ? n : 3;
  }
  return flushLine(bytes, static_cast<size_t>(o - bytes), out);
}

}  // namespace

int decode(FILE* in, FILE* out) {
  Fnames* rec = fnames[pointer];
  rec->type = 1;
  bool seenData = false;
  // Zeroed once: a group of a short line may read past the line's text.
  char buf[LineSize] = {};
  while (vykio::readLine(buf, LineSize, in)) {
    const int m = check4length(buf);
    if (m <= 0 && !seenData) continue;
    seenData = true;
    for (;;) {
      const bool xx = rec->type == 2;
      const int n = xx ? table[uc(buf[0]) & 127] : ((uc(buf[0]) - 32) & 63);
      if (vykio::startsWithEnd(buf) || n <= 0 || m <= 0) return 1;
      const int e = checkIfUUELine(buf, m);
      if (e != 0 && !xx) {
        if (checkIfXXELine(buf, m) == 0) {
          rec->type = 2;
          continue;
        }
        if (e == -1) return 1;
        // Trailing spaces lost on the way: put them back, but only as far as
        // the count character's groups reach.
        const int announced = ((n + 2) / 3) * 4;
        const int last = m + 1 + e < announced ? m + 1 + e : announced;
        for (int i = m + 1; i <= last && i < LineSize - 1; ++i) buf[i] = ' ';
      }
      const int r = decodeBodyLine(buf, n, xx, out);
      if (r != 0) return -r;
      break;
    }
  }
  return 1;
}

int mimeDecode(FILE* in, FILE* out) {
  bool decodedBefore = false;
  int previous = 0;
  char buf[LineSize];
  unsigned char bytes[LineSize];
  while (vykio::readLine(buf, LineSize, in)) {
    const int m = check4length(buf);
    if (buf[0] == '\0' || buf[0] == '\n') return 1;
    if (checkIfMimeLine(buf, m) != 0) return 1;
    // m is at least 1 here and at most 126, so the cut lies in the buffer.
    buf[m + 1] = '\0';
    const int textLen = static_cast<int>(std::strlen(buf));
    unsigned char* o = bytes;
    for (int i = 0; i < textLen; i += 4) {
      const int avail = textLen - i < 4 ? textLen - i : 4;
      int v[4] = {0, 0, 0, 0};
      int d = 0;
      for (int k = 0; k < avail; ++k) {
        const unsigned char c = uc(buf[i + k]);
        if (c == '=') continue;
        ++d;
        v[k] = c < 128 ? ascii_to_base64[c] : 0;
      }
      const unsigned char b[3] = {static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4)),
                                  static_cast<unsigned char>(((v[1] & 15) << 4) | (v[2] >> 2)),
                                  static_cast<unsigned char>(((v[2] & 3) << 6) | v[3])};
      const int k = (6 * d) / 8;
      for (int j = 0; j < k; ++j) *o++ = b[j];
    }
    const int r = flushLine(bytes, static_cast<size_t>(o - bytes), out);
    if (r != 0) return -r;
    if (decodedBefore && m != previous) return 0;
    previous = m;
    decodedBefore = true;
  }
  return -1;
}

int mainDecode(FILE* in, FILE* out) {
  Fnames* rec = fnames[pointer];
  char buf[LineSize];
  int r;
  for (;;) {
    if (!vykio::readLine(buf, LineSize, in)) {
      // No body at all (a begin line at the very end of a part, or a run
      // being cancelled): this part is over and the file may go on in the
      // next one.
      r = 1;
      break;
    }
    rec->type = static_cast<signed char>(checkForType(buf, check4length(buf)));
    if (rec->type != 0) {
      std::fseek(in, -static_cast<long>(std::strlen(buf)), SEEK_CUR);
      r = rec->type == 3 ? mimeDecode(in, out) : decode(in, out);
      if (r < 0) return r;
      break;
    }
  }
  rec->status = 0;
  const long p = std::ftell(in);
  int result;
  if (vykio::readLine(buf, LineSize, in) && vykio::startsWithEnd(buf))
    result = 1;
  else
    result = r == 0 ? 1 : 0;
  if (rec->scanstatus == 0 && strictChecking) {
    std::fseek(in, p, SEEK_SET);
    scan(in);
  }
  return result;
}
