#include "structs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

LinkedList<Fnames> fnames;
int pointer = 0;
int entries = 0;
int stopDecoding = 0;
int yesonall = 0;
int strictChecking = 1;
int mimeDecoding = 1;
int detectCRC = 0;
DirectoryEntries paths;
LinkedList<PathEntry> LinkedPaths;
const char* const beginLines[] = {"begin", "section", "start", nullptr};

namespace {
// Directory strings live as long as the program; free them at its end, so
// that a leak check sees only real leaks. Destroyed before LinkedPaths,
// which is defined above it.
struct PathsAtExit {
  ~PathsAtExit() {
    for (ListEntry<PathEntry>* e = LinkedPaths.first; e; e = e->next) {
      delete e->object;
      e->object = nullptr;
    }
  }
} pathsAtExit;
}  // namespace

const unsigned char BitMaskOn[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
const unsigned char BitMaskOff[8] = {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};

void Fnames::initFname() {
  fname.clear();
  outFname[0] = '\0';
  inpath = nullptr;
  outpath = nullptr;
  nextFname = nullptr;
  status = 1;
  scanstatus = 0;
  scannedWith = 0;
  subjectKnown = 0;
  subjectPart = -1;
  subjectOf = 0;
  sectionType = 0;
  plainText = 0;
  readsOwed = 0;
  options = 3;
  part = -1;
  of = 0;
  firstFile = nullptr;
  aolPart = -1;
  aolOf = -1;
  sLine[0] = '\0';
  begin = 0;
  ifiles = 0;
  type = 0;
  position = -1;
  mimeName.clear();
  ySize = -1;
  partialId.clear();
  subject.clear();
  numbersFrom = NumbersNone;
  messageId = 0;
  for (std::uint64_t& r : references) r = 0;
  referenceCount = 0;
  multipart = 0;
  boundaries = Boundaries{};
  attachment = 0;
  startName = 0;
  lineLength = 0;
  runLines = 0;
}

FInfo::FInfo() : firstFile(nullptr), part(0), of(0), aolPart(0), aolOf(0) {
  fname[0] = '\0';
  sLine[0] = '\0';
}

void listFatal(const char* what, bool withErrno) {
  if (withErrno) {
    std::perror(what);
  } else {
    std::fputs(what, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  // A list that cannot grow or reach an index leaves the engine without a
  // consistent state; end, and say that it failed.
  std::exit(EXIT_FAILURE);
}

PathEntry* DirectoryEntries::addPath(char* path) {
  for (ListEntry<PathEntry>* e = LinkedPaths.first; e; e = e->next) {
    if (e->object->path && std::strcmp(e->object->path, path) == 0) {
      delete[] path;
      return e->object;
    }
  }
  auto* entry = new PathEntry(path);
  LinkedPaths.addItem(entry);
  ++numPaths;
  return entry;
}

void SetOptionBit(long& OptionVal, int BitNum, char NewVal) {
  if (NewVal == 1)
    OptionVal |= BitNum;
  else
    OptionVal &= ~static_cast<long>(BitNum);
}

namespace {

// Records the engine made and must free: blanks (made for an index past the
// end of a list) and further sections (made by the scanner).
struct OwnedRecords {
  std::unordered_set<Fnames*> blanks;
  std::unordered_set<Fnames*> sections;
  ~OwnedRecords() {
    for (Fnames* f : blanks) delete f;
    for (Fnames* f : sections) delete f;
  }
};

OwnedRecords& owned() {
  static OwnedRecords records;
  return records;
}

void dropFromWorkingList(const Fnames* rec) {
  for (int i = 0; i < fnames.numItems();) {
    if (fnames.gotoItem(i)->object == rec)
      fnames.removeItem();
    else
      ++i;
  }
}

}  // namespace

template <>
Fnames* makeBlankItem<Fnames>() {
  auto* f = new Fnames();
  owned().blanks.insert(f);
  return f;
}

Fnames* newSectionRecord() {
  auto* f = new Fnames();
  owned().sections.insert(f);
  return f;
}

void freeSectionRecord(Fnames* rec) {
  if (owned().sections.erase(rec)) delete rec;
}

bool isSectionRecord(const Fnames* rec) { return owned().sections.count(const_cast<Fnames*>(rec)) != 0; }

void clearFnames() {
  fnames.clear();
  auto& blanks = owned().blanks;
  for (Fnames* f : blanks) delete f;
  blanks.clear();
}

signed char scanSwitches() {
  return static_cast<signed char>((mimeDecoding ? 1 : 0) | (strictChecking ? 2 : 0) | (detectCRC ? 4 : 0));
}

void forgetScan(Fnames* rec) {
  Fnames* next = rec->nextFname;
  while (next && isSectionRecord(next)) {
    Fnames* after = next->nextFname;
    dropFromWorkingList(next);
    freeSectionRecord(next);
    next = after;
  }
  rec->nextFname = next;
  rec->scanstatus = 0;
  rec->ifiles = 0;
  rec->subjectKnown = 0;
  rec->readsOwed = 0;
}

void deleteFnames(Fnames* rec) {
  if (!rec) return;
  // Further sections are chained only from the record the scanner found them
  // in, and from each other.
  Fnames* next = rec->nextFname;
  dropFromWorkingList(rec);
  if (!isSectionRecord(rec) && !owned().blanks.count(rec)) delete rec;
  while (next && isSectionRecord(next)) {
    Fnames* after = next->nextFname;
    dropFromWorkingList(next);
    freeSectionRecord(next);
    next = after;
  }
}
