// The scanner: finds where encoded sections start, which part of a series a
// file holds, and the further sections of a file.
#include <cstring>

#include "check.h"
#include "decoder.h"
#include "io.h"
#include "parse.h"

namespace {

constexpr int LineSize = 128;
constexpr int RunLineSize = 256;

inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithWord(const char* buf, const char* word) {
  for (; *word; ++buf, ++word)
    if (lower(*buf) != *word) return false;
  return true;
}

bool isStartLine(const char* buf) {
  for (const char* const* w = beginLines; *w; ++w)
    if (startsWithWord(buf, *w)) return true;
  return false;
}

inline int16 add16(int a, int b) { return static_cast<int16>(a + b); }

// What parse4part may change in a record. A line that turns out to be
// encoded data is no header: numbers it seemed to carry are put back.
struct Numbers {
  int16 part, of, aolPart, aolOf;
  char sLine[20];
  explicit Numbers(const Fnames& f) : part(f.part), of(f.of), aolPart(f.aolPart), aolOf(f.aolOf) {
    std::memcpy(sLine, f.sLine, sizeof sLine);
  }
  void restore(Fnames& f) const {
    f.part = part;
    f.of = of;
    f.aolPart = aolPart;
    f.aolOf = aolOf;
    std::memcpy(f.sLine, sLine, sizeof sLine);
  }
};

void copyString(char* dst, const char* src, size_t size) {
  size_t i = 0;
  for (; i + 1 < size && src[i]; ++i) dst[i] = src[i];
  dst[i] = '\0';
}

}  // namespace

int checkIfBegin(char* buf, FILE* in) {
  if (isStartLine(buf)) {
    fnames[pointer]->type = 1;
    return 1;
  }
  const int type = checkIfEncLine(buf, in);
  if (type != 0) fnames[pointer]->type = static_cast<signed char>(type);
  return type;
}

char* checkIfStartBegin(Fnames* fname, char* buf) {
  static char tempfiledest[LineSize];
  for (char* p = buf; *p; ++p) *p = lower(*p);
  tempfiledest[0] = '\0';
  if (fname->type == 3) copyString(tempfiledest, fname->outFname, sizeof tempfiledest);
  unsigned int mode = 0;
  char name[LineSize];
  if (std::sscanf(buf, "begin %o %127s", &mode, name) == 2) copyString(tempfiledest, name, sizeof tempfiledest);
  if (tempfiledest[0] == '\0') return nullptr;
  if (!(fname->options & OptNameKnown)) {
    int i = 0;
    for (; i < 13 && tempfiledest[i]; ++i) {
      const char c = tempfiledest[i];
      fname->outFname[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    fname->outFname[i] = '\0';
  }
  fname->options = static_cast<signed char>(fname->options | OptNameKnown);
  return tempfiledest;
}

namespace {

// The search of checkfile. Answers whether a run was found, so that a run
// at the very start of a file, whose position is 0, still counts.
bool findRun(FILE* in, long& startpos) {
  startpos = std::ftell(in);
  char buf[RunLineSize];
  do {
    if (!vykio::readLine(buf, RunLineSize, in)) return false;
  } while (buf[0] == '\0' || check4length(buf) == 0);
  const int type = checkIfEncLine(buf, in);
  if (type == 0) {
    std::fseek(in, startpos, SEEK_SET);
    return false;
  }
  int previous = 0;
  while (buf[0] != '\0' && buf[0] != '\n') {
    if (!vykio::readLine(buf, RunLineSize, in)) break;
    const int length = check4length(buf);
    const int t = type == 3 ? checkIfMimeBodyLine(buf, length, previous) : checkIfType(type, buf, length);
    if (t == -1) break;
    previous = length;
  }
  return true;
}

// After an encoded line the stream stands at its start again. When no run
// follows there (the first 127 characters of a longer line looked encoded,
// the whole line does not), the next read must not return the same piece:
// go on behind it.
void skipPiece(FILE* in, bool startLine, long afterLine) {
  if (!startLine) std::fseek(in, afterLine, SEEK_SET);
}

}  // namespace

long checkfile(FILE* in) {
  long startpos = 0;
  return findRun(in, startpos) ? startpos : 0;
}

void scan(FILE* in) {
  Fnames* rec = fnames[pointer];
  Fnames* tempFname = newSectionRecord();
  tempFname->begin = std::ftell(in);
  Fnames* fpoint = rec;
  const signed char oldType = rec->type;
  char buf[LineSize];
  for (;;) {
    if (!vykio::readLine(buf, LineSize, in)) {
      fnames[pointer]->scanstatus = 1;
      break;
    }
    const long afterLine = std::ftell(in);
    const Numbers before(*tempFname);
    parse4part(buf, *tempFname);
    const bool startLine = isStartLine(buf);
    if (checkIfBegin(buf, in) == 0) continue;
    if (!startLine) before.restore(*tempFname);
    long runStart;
    if (!findRun(in, runStart)) {
      skipPiece(in, startLine, afterLine);
      continue;
    }
    checkIfStartBegin(tempFname, buf);
    tempFname->options = static_cast<signed char>(tempFname->options | OptNameKnown);
    copyString(tempFname->fname, rec->fname, sizeof tempFname->fname);
    tempFname->inpath = rec->inpath;
    tempFname->outpath = rec->outpath;
    tempFname->status = 1;
    tempFname->scanstatus = 1;
    tempFname->ifiles = 0;
    fpoint->nextFname = tempFname;
    fpoint = tempFname;
    ++entries;
    rec->ifiles = add16(rec->ifiles, 1);
    fnames.addItem(tempFname);
    tempFname = newSectionRecord();
    tempFname->begin = std::ftell(in);
  }
  rec->type = oldType;
  freeSectionRecord(tempFname);
}

int scanFile(FILE* in, FInfo& expectedInfo) {
  int fnamefound = 0;
  Fnames* rec = fnames[pointer];
  if (rec->status == 0) return 0;
  if (rec->scanstatus == 1) {
    if (rec->part == expectedInfo.part && rec->of == expectedInfo.of) {
      // the expected part: read it
    } else if (expectedInfo.part != 0) {
      return 0;
    } else if (!(rec->options & OptNameKnown)) {
      return 0;
    }
  }
  std::fseek(in, rec->begin, SEEK_SET);
  char buf[LineSize];
  while (vykio::readLine(buf, LineSize, in)) {
    const long afterLine = std::ftell(in);
    const Numbers before(*rec);
    parse(buf, expectedInfo, *rec, fnamefound);
    if (expectedInfo.part == 0 && expectedInfo.of == 0) fnamefound = 1;
    const bool startLine = isStartLine(buf);
    if (checkIfBegin(buf, in) == 0) continue;
    if (!startLine) before.restore(*rec);

    if (const char* tempfiledest = checkIfStartBegin(rec, buf)) {
      rec->options = static_cast<signed char>(rec->options | OptFirstFile);
      if (expectedInfo.part == 0 && expectedInfo.of == 0 && expectedInfo.aolPart == 0 &&
          expectedInfo.aolOf == 0 && !(rec->options & OptScanning)) {
        copyString(expectedInfo.fname, tempfiledest, sizeof expectedInfo.fname);
        expectedInfo.firstFile = rec;
        expectedInfo.part = add16(rec->part, 1);
        expectedInfo.of = rec->of;
        std::memcpy(expectedInfo.sLine, rec->sLine, sizeof expectedInfo.sLine);
        expectedInfo.aolPart = add16(rec->aolPart, 1);
        expectedInfo.aolOf = rec->aolOf;
        return 2;
      }
    }

    if (fnamefound == 1) {
      if (rec->part == expectedInfo.part && rec->of == expectedInfo.of) {
        expectedInfo.part = add16(expectedInfo.part, 1);
        return 1;
      }
      if (expectedInfo.sLine[0] && rec->aolPart == expectedInfo.aolPart && rec->aolOf == expectedInfo.aolOf) {
        expectedInfo.aolPart = add16(expectedInfo.aolPart, 1);
        return 1;
      }
    }

    long runStart;
    if (!findRun(in, runStart)) {
      skipPiece(in, startLine, afterLine);
      continue;
    }
    if (rec->scanstatus != 0) continue;
    rec->ifiles = add16(rec->ifiles, 1);
    break;
  }
  if (rec->scanstatus == 0) scan(in);
  if (add16(expectedInfo.part, expectedInfo.aolPart) == 0 && add16(expectedInfo.of, expectedInfo.aolOf) == 0 &&
      rec->ifiles == 0)
    return -1;
  return 0;
}
