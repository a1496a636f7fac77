#include "yenc.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "check.h"
#include "io.h"

namespace yenc {

namespace {

// Lines of any length the posters chose ("line=128" is usual, 256 and more
// are seen); a line longer than this is damage and fails the check.
constexpr int LineSize = 8192;

struct CrcTable {
  std::uint32_t v[256];
  CrcTable() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      v[i] = c;
    }
  }
};
const CrcTable table;

bool startsWith(const char* s, const char* word) { return std::strncmp(s, word, std::strlen(word)) == 0; }

// The keyword must stand at the start of a word: "part=" is not found in
// "ypart=".
const char* findKey(const char* buf, const char* key) {
  const size_t n = std::strlen(key);
  for (const char* p = std::strstr(buf, key); p; p = std::strstr(p + 1, key))
    if ((p == buf || p[-1] == ' ') && p[n] == '=') return p + n + 1;
  return nullptr;
}

bool hex32(const char* buf, const char* key, std::uint32_t& value) {
  const char* p = findKey(buf, key);
  if (!p) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(p, &end, 16);
  if (end == p) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

// What the parts of one output file have added up to so far: the whole
// file's CRC-32 and size are checked at its last part.
struct Running {
  FILE* out = nullptr;
  std::uint32_t crc = 0;
  long bytes = 0;
};
Running running;

}  // namespace

std::uint32_t crc32(std::uint32_t crc, const unsigned char* p, size_t n) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table.v[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

bool isBeginLine(const char* buf) { return startsWith(buf, "=ybegin "); }

bool number(const char* buf, const char* key, long& value) {
  const char* p = findKey(buf, key);
  if (!p) return false;
  char* end = nullptr;
  const long v = std::strtol(p, &end, 10);
  if (end == p) return false;
  value = v;
  return true;
}

void name(const char* buf, char* out, size_t size) {
  out[0] = '\0';
  const char* p = std::strstr(buf, " name=");
  if (!p || size == 0) return;
  p += 6;
  size_t n = std::strcspn(p, "\r\n");
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t')) --n;
  if (n >= size) n = size - 1;
  std::memcpy(out, p, n);
  out[n] = '\0';
}

bool skipBody(FILE* in) {
  char buf[LineSize];
  vykio::LineRead line;
  while (!stopDecoding && vykio::readLine(buf, LineSize, in, line)) {
    check4length(buf);
    if (startsWith(buf, "=yend")) return true;
  }
  return false;
}

int decode(FILE* in, FILE* out) {
  Fnames* rec = fnames[pointer];
  rec->type = Type;
  char buf[LineSize];
  unsigned char bytes[LineSize];
  vykio::LineRead line;
  std::uint32_t crc = 0;
  long count = 0;
  long first = -1, last = -1;  // from "=ypart begin= end="
  bool damaged = false;
  bool started = false;
  const long partStart = std::ftell(out);
  // The first part of a file, or a file in one piece, starts the count of
  // the whole file; a later part goes on from where the one before ended.
  auto start = [&] {
    if (started) return;
    started = true;
    if (first <= 1 || running.out != out) running = Running{out, 0, 0};
  };
  while (vykio::readLine(buf, LineSize, in, line)) {
    check4length(buf);
    if (stopDecoding) return 0;
    if (!started && startsWith(buf, "=ypart ")) {
      number(buf, "begin", first);
      number(buf, "end", last);
      continue;
    }
    if (startsWith(buf, "=yend")) {
      start();
      bool good = !damaged;
      long size = -1;
      std::uint32_t want = 0;
      if (number(buf, "size", size) && size != count) good = false;
      const bool inParts = first >= 1;
      if (inParts && (first != running.bytes - count + 1 || (last >= first && last - first + 1 != count))) good = false;
      if (hex32(buf, "pcrc32", want) && want != crc) good = false;
      // The whole file: its size from the "=ybegin" line, its CRC-32 from
      // the last part's "=yend" line.
      const bool whole = !inParts || (rec->ySize >= 0 && running.bytes >= rec->ySize);
      if (whole) {
        if (rec->ySize >= 0 && running.bytes != rec->ySize) good = false;
        if (hex32(buf, "crc32", want) && want != running.crc) good = false;
      }
      if (!good) {
        // What the bad part wrote goes again: the kept file holds only
        // parts that passed their checks.
        if (partStart >= 0 && std::fflush(out) == 0 && ftruncate(fileno(out), partStart) == 0)
          std::fseek(out, partStart, SEEK_SET);
        running.bytes -= count;
        return CheckFailed;
      }
      return whole ? 1 : 0;
    }
    start();
    if (line.cut) damaged = true;
    // The text of the line, line end aside; every byte is 42 more than it
    // stands for, an escaped one 64 more again.
    const size_t n = std::strcspn(buf, "\r\n");
    unsigned char* o = bytes;
    for (size_t i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(buf[i]);
      if (c == '=') {
        if (++i >= n) {
          damaged = true;
          break;
        }
        c = static_cast<unsigned char>(static_cast<unsigned char>(buf[i]) - 64);
      }
      *o++ = static_cast<unsigned char>(c - 42);
    }
    const size_t produced = static_cast<size_t>(o - bytes);
    if (produced) {
      vykio::write(bytes, produced, out);
      if (vykio::failed(out)) return -17;
      crc = crc32(crc, bytes, produced);
      running.crc = crc32(running.crc, bytes, produced);
      count += static_cast<long>(produced);
      running.bytes += static_cast<long>(produced);
    }
  }
  return -1;
}

bool isBase64BeginLine(const char* buf) {
  static const char word[] = "begin-base64 ";
  for (size_t i = 0; i < sizeof word - 1; ++i)
    if ((buf[i] >= 'A' && buf[i] <= 'Z' ? buf[i] + 32 : buf[i]) != word[i]) return false;
  return true;
}

bool isBase64Line(const char* buf, const vykio::LineRead& line) {
  if (line.cut || vykio::isBlankLine(buf)) return false;
  const size_t n = std::strcspn(buf, "\r\n");
  // Characters of the alphabet, padding only at the end.
  size_t i = 0;
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(buf[i]);
    const bool b64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!b64) break;
  }
  if (i == 0) return false;
  for (size_t k = i; k < n; ++k)
    if (buf[k] != '=' || k - i >= 2) return false;
  return true;
}

void skipBase64Body(FILE* in) {
  char buf[LineSize];
  vykio::LineRead line;
  while (!stopDecoding && vykio::readLine(buf, LineSize, in, line)) {
    check4length(buf);
    if (std::strncmp(buf, "====", 4) == 0) return;
    if (!isBase64Line(buf, line)) {
      vykio::stepBack(in, line.bytes);
      return;
    }
  }
}

int decodeBase64(FILE* in, FILE* out) {
  Fnames* rec = fnames[pointer];
  rec->type = Base64Type;
  char buf[LineSize];
  unsigned char bytes[LineSize];
  vykio::LineRead line;
  static const struct Values {
    unsigned char v[256] = {};
    Values() {
      const char* set = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(set[i])] = static_cast<unsigned char>(i);
    }
  } b64;
  // Groups may run across lines: bits carry over.
  unsigned acc = 0;
  int bits = 0;
  while (vykio::readLine(buf, LineSize, in, line)) {
    check4length(buf);
    if (stopDecoding) return 0;
    if (std::strncmp(buf, "====", 4) == 0) return 1;
    if (!isBase64Line(buf, line)) {
      // A signature or the next part's text: this part is over.
      if (!vykio::isBlankLine(buf)) vykio::stepBack(in, line.bytes);
      return 0;
    }
    unsigned char* o = bytes;
    for (const char* p = buf; *p && *p != '=' && *p != '\r' && *p != '\n'; ++p) {
      acc = (acc << 6) | b64.v[static_cast<unsigned char>(*p)];
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        *o++ = static_cast<unsigned char>(acc >> bits);
      }
    }
    if (std::strchr(buf, '=')) bits = 0;  // padding ends a group
    if (o > bytes) {
      vykio::write(bytes, static_cast<size_t>(o - bytes), out);
      if (vykio::failed(out)) return -17;
    }
  }
  return 0;
}

}  // namespace yenc
