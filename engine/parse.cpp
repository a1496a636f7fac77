// Part numbers, subject numbering and MIME attachment names from header
// lines.
#include "parse.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Header lines reach here from 128-byte line buffers; twice that leaves room.
constexpr size_t WorkSize = 256;

void lowerCopy(const char* src, char* dst) {
  size_t i = 0;
  for (; src[i] && i < WorkSize - 1; ++i) {
    const char c = src[i];
    dst[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  dst[i] = '\0';
}

// A position is part of a number when atoi finds one there.
bool belongsToNumber(const char* q) { return std::atoi(q) != 0 || *q == '0'; }

}  // namespace

void parse4name(char* buf, char* fname) {
  if (!std::strstr(buf, "Content-Type:")) return;
  const char* p = std::strstr(buf, "name=\"");
  if (!p) return;
  p += 6;
  int i = 0;
  // outFname holds 14 characters and its NUL.
  while (p[i] && p[i] != '"' && i < 14) {
    fname[i] = p[i];
    ++i;
  }
  fname[i] = '\0';
  fnames[pointer]->type = 3;
}

void parse4part(char* buf, Fnames& fInfo) {
  if (!(fInfo.options & OptAutoChain)) return;
  char work[WorkSize];
  lowerCopy(buf, work);

  int tpart = fInfo.part;
  int tof = fInfo.of;
  int taolPart = 0;
  int taolOf = 0;

  if (std::sscanf(work, "subject:\t#%d(%d)", &taolPart, &taolOf) != 0) {
    fInfo.aolPart = static_cast<int16>(taolPart);
    fInfo.aolOf = static_cast<int16>(taolOf);
    std::memset(fInfo.sLine, 0, sizeof fInfo.sLine);
    const char* paren = std::strchr(work, ')');
    if (paren && paren[1] != '\0') std::strncpy(fInfo.sLine, paren + 2, sizeof fInfo.sLine - 1);
  }

  if (std::sscanf(work, "section %d", &tpart) != 0 && !std::strchr(work, '/')) {
    fInfo.part = static_cast<int16>(tpart);
    fInfo.of = 0;
    return;
  }
  if (std::sscanf(work, "section %d/%d", &tpart, &tof) != 0) {
    fInfo.part = static_cast<int16>(tpart);
    fInfo.of = static_cast<int16>(tof);
    return;
  }

  static const char* const separators[] = {"/", "of"};
  for (const char* sep : separators) {
    const char* s = std::strstr(buf, sep);
    if (!s) continue;
    tof = std::atoi(s + std::strlen(sep));
    if (s == buf) continue;
    const char* p = s - 1;
    while (p != buf && *p == ' ') --p;
    const char* q = p;
    while (belongsToNumber(q) && q != buf) --q;
    const char* start = (q == buf && belongsToNumber(q)) ? q : q + 1;
    tpart = std::atoi(start);
    if (tpart != 0 && tof != 0) {
      fInfo.part = static_cast<int16>(tpart);
      fInfo.of = static_cast<int16>(tof);
      return;
    }
  }
}

void parse(char* buf, FInfo expectedInfo, Fnames& fInfo, int& fnamefound) {
  char work[WorkSize];
  lowerCopy(buf, work);
  parse4name(buf, fInfo.outFname);
  if (std::strstr(work, expectedInfo.fname))
    fnamefound = 1;
  else if (expectedInfo.sLine[0] && std::strstr(work, expectedInfo.sLine))
    fnamefound = 1;
  if (fInfo.firstFile == expectedInfo.firstFile) fnamefound = 1;
  parse4part(buf, fInfo);
}
