#include "check.h"

#include <cstring>

#include "decoder.h"
#include "structs.h"

MessageQueueHook messageQueueHook = nullptr;

namespace {

inline unsigned char uc(char c) { return static_cast<unsigned char>(c); }

inline int toUpperAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

inline int announcedLength(int count) { return ((count + 2) / 3) * 4; }

// The base64 alphabet, for the MIME line test.
struct Base64Class {
  bool ok[256] = {};
  Base64Class() {
    for (int c = 'A'; c <= 'Z'; ++c) ok[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) ok[c] = true;
    for (int c = '0'; c <= '9'; ++c) ok[c] = true;
    ok[uc('+')] = true;
    ok[uc('/')] = true;
  }
};
const Base64Class base64Class;

}  // namespace

int check4length(const char* buf) {
  if (messageQueueHook) messageQueueHook();
  if (stopDecoding) return 0;
  if (buf[0] == '\0') return -1;
  int n = 0;
  for (const char* p = buf + 1; *p; ++p)
    if (*p != '\r' && *p != '\n') ++n;
  return n;
}

int checkIfUUELine(const char* buf, int length) {
  const int count = (toUpperAscii(uc(buf[0])) - 32) & 63;
  const int announced = announcedLength(count);
  if (announced == 0) return -1;
  if (std::strstr(buf, "BOUNDARY")) return -1;
  int examined = length;
  if (detectCRC && length != announced) --examined;
  // Every examined position lies within the line's text: the measure never
  // exceeds the characters after the first.
  for (int i = 0; i < examined; ++i) {
    const unsigned char c = uc(buf[i]);
    if (c < 32 || c > 96) return -1;
  }
  const int diff = length - announced;
  return diff < 0 ? -diff : diff;
}

int checkIfXXELine(const char* buf, int length) {
  const int count = table[uc(buf[0]) & 127];
  const int announced = announcedLength(count);
  if (announced == 0) return -1;
  int examined = length;
  if (detectCRC && length != announced) --examined;
  for (int i = 0; i < examined; ++i)
    if (XXCheckTable[uc(buf[i])] == 0) return -1;
  return length - announced;
}

int checkIfMimeLine(const char* buf, int length) {
  if (!mimeDecoding) return -1;
  if (buf[0] == 'e' && buf[1] == 'n' && buf[2] == 'd') return -1;
  for (int i = 0; i < length; ++i) {
    const unsigned char c = uc(buf[i]);
    if (!base64Class.ok[c] && !(c == '=' && i == length - 1)) return -1;
  }
  if (length == 0) return -1;
  return 0;
}

int checkIfType(int type, const char* buf, int length) {
  switch (type) {
    case 1:
      return checkIfUUELine(buf, length);
    case 2:
      return checkIfXXELine(buf, length);
    case 3:
      return checkIfMimeLine(buf, length);
    default:
      return -1;
  }
}

int checkForType(const char* buf, int length) {
  if (checkIfUUELine(buf, length) == 0) return 1;
  if (checkIfXXELine(buf, length) == 0) return 2;
  if (checkIfMimeLine(buf, length) == 0) return 3;
  return 0;
}

int checkIfEncLine(const char* buf, FILE* in) {
  const int t = checkForType(buf, check4length(buf));
  if (t == 0) return 0;
  std::fseek(in, -static_cast<long>(std::strlen(buf)), SEEK_CUR);
  return t;
}

int acceptLongNames = 0;

int checkExist(const char* dest) {
  FILE* f = std::fopen(dest, "rb");
  if (!f) return -1;
  const int c = std::fgetc(f);
  std::fclose(f);
  // An empty file holds nothing to lose.
  if (c == EOF) return -1;
  if (fnames[pointer]->options & OptOverwrite) return -3;
  switch (yesonall) {
    case 1:
      return -3;
    case 2:
      return -2;
    default:
      // A mode the program does not know (a hand-edited settings file) must
      // not overwrite an existing file unasked.
      return 0;
  }
}

int checkUnix(const char* dest) {
  // The name comes from the input file: it must not be able to leave the
  // output directory or name the directory itself.
  if (dest[0] == '\0' || std::strchr(dest, '/') || std::strcmp(dest, ".") == 0 || std::strcmp(dest, "..") == 0)
    return 0;
  const size_t len = std::strlen(dest);
  if (acceptLongNames) return len <= 255 ? -1 : 0;
  if (len > 12) return 0;
  const char* dot = std::strchr(dest, '.');
  if (dot && std::strchr(dot + 1, '.')) return 0;
  return -1;
}
