// The scanner's fast paths against the plain way, on arbitrary bytes; any
// difference aborts. Each line goes through the header-line tests of both;
// then the bytes as a file: its further sections read one after the other
// as a run reads them (later reads may take an earlier one's outcome), and
// each read again on a file that counts as changed, so that it reads all.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/binhex.h"
#include "engine/bodyline.h"
#include "engine/charclass.h"
#include "engine/check.h"
#include "engine/decoder.h"
#include "engine/io.h"
#include "engine/parse.h"
#include "engine/structs.h"
#include "engine/yenc.h"
#include "tests/reference/scan_reference.h"

namespace {

// A run's reads of many sections each cost a pass over the rest of the
// input when they take nothing from each other; this keeps one input fast.
constexpr size_t kMaxSections = 48;

int inputFd = -1;
char inputPath[64];

void check(bool same) {
  if (!same) std::abort();
}

std::string str(const char* s, size_t size) {
  return std::string(s, strnlen(s, size));
}

void sameFields(const Fnames& a, const Fnames& b, bool raw) {
  check(a.part == b.part && a.of == b.of && a.aolPart == b.aolPart && a.aolOf == b.aolOf);
  check(a.type == b.type && a.ySize == b.ySize);
  if (raw) {
    check(std::memcmp(a.sLine, b.sLine, sizeof a.sLine) == 0);
    check(std::memcmp(a.outFname, b.outFname, sizeof a.outFname) == 0);
  } else {
    check(str(a.sLine, sizeof a.sLine) == str(b.sLine, sizeof b.sLine));
    check(str(a.outFname, sizeof a.outFname) == str(b.outFname, sizeof b.outFname));
    check(std::strcmp(a.mimeName, b.mimeName) == 0);
    check(std::strcmp(a.partialId, b.partialId) == 0);
    check(a.options == b.options && a.ifiles == b.ifiles);
  }
}

void lineTests(const char* line, size_t n, Fnames& current) {
  // As the scanner's line buffer holds it: at most 1022 bytes and a NUL.
  char buf[1024];
  if (n > 1022) n = 1022;
  std::memcpy(buf, line, n);
  buf[n] = '\0';
  check(announcesBase64(buf) == scanref::announcesBase64(buf));
  Fnames start;
  start.options = OptAutoChain;
  start.part = static_cast<int16>(n % 3);
  Fnames fast = start, plain = start;
  parse4part(buf, fast);
  scanref::parse4part(buf, plain);
  sameFields(fast, plain, true);
  FInfo nothing, named;
  std::strcpy(named.fname, "Name.Zip");
  for (const FInfo* e : {&nothing, &named}) {
    current = start, fast = start, plain = start;
    Fnames plainCurrent = start;
    int foundFast = 0, foundPlain = 0;
    parse(buf, *e, fast, foundFast);
    scanref::parse(buf, *e, plain, foundPlain, plainCurrent);
    sameFields(fast, plain, true);
    check(foundFast == foundPlain && current.type == plainCurrent.type);
  }
  const int text = static_cast<int>(std::strcspn(buf, "\r\n"));
  if (!charclass::mayBeShortUU(buf, text, false, bodyline::MaxEncodedText))
    check(!scanref::shortUULine(buf, text, static_cast<long>(n), false));

  // The pre-filter passes over only lines that every test passes over, as
  // readLine hands them over.
  vykio::Reader reader(line, n);
  char read[1024];
  vykio::LineRead got;
  if (reader.readLine(read, sizeof read, got)) {
    if (inertLine(read, got)) check(scanref::inertFailure(read, got).empty());
    const int t = static_cast<int>(std::strcspn(read, "\r\n"));
    if (noBodyLine(read, t)) {
      const int crc = detectCRC, mime = mimeDecoding;
      mimeDecoding = 1;
      for (int c = 0; c < 2; ++c) {
        detectCRC = c;
        check(checkForType(read, check4length(read)) == 0);
      }
      detectCRC = crc;
      mimeDecoding = mime;
    }
  }
}

// The inert lines passed straight from the reader's buffer by the wide
// tests are those inertText passes line by line, whatever the buffer's
// size.
void sameInertPasses(const char* data, size_t size, size_t bufferSize) {
  vykio::Reader wide(data, size, bufferSize), plain(data, size, bufferSize);
  char buf[1024];
  vykio::LineRead line;
  for (;;) {
    check(passInertLines(&wide, -1, sizeof buf) == passInertLines(&plain, -1, sizeof buf, nullptr, true));
    check(wide.ftell() == plain.ftell());
    const bool more = wide.readLine(buf, sizeof buf, line);
    check(more == plain.readLine(buf, sizeof buf, line));
    if (!more) break;
  }
}

struct Read {
  int answer;
  long pos;
  Fnames rec;
  FInfo e;
};

void sameRead(const Read& a, const Read& b) {
  check(a.answer == b.answer && a.pos == b.pos);
  sameFields(a.rec, b.rec, false);
  check(str(a.e.fname, sizeof a.e.fname) == str(b.e.fname, sizeof b.e.fname));
  check(a.e.firstFile == b.e.firstFile && a.e.part == b.e.part && a.e.of == b.e.of);
  check(a.e.aolPart == b.e.aolPart && a.e.aolOf == b.e.aolOf && a.e.type == b.e.type);
  check(str(a.e.sLine, sizeof a.e.sLine) == str(b.e.sLine, sizeof b.e.sLine));
  check(str(a.e.partialId, sizeof a.e.partialId) == str(b.e.partialId, sizeof b.e.partialId));
}

// The input as the queue's one entry, current, and opened as the run opens
// it.
vykio::Reader* queueInput(Fnames*& rec, size_t bufferSize = vykio::Reader::DefaultBuffer) {
  rec = new Fnames;
  rec->fname = "input.txt";
  rec->options = OptAutoChain;
  fnames.addItem(rec);
  pointer = 0;
  entries = 1;
  stopDecoding = 0;
  vykio::Reader* in = vykio::openInput(inputPath, bufferSize);
  if (!in) std::abort();
  return in;
}

void sectionReads() {
  Fnames* rec;
  vykio::Reader* in = queueInput(rec);
  scan(in);
  std::vector<Fnames*> sections;
  for (Fnames* s = rec->nextFname; s && sections.size() < kMaxSections; s = s->nextFname)
    sections.push_back(s);
  std::vector<Fnames> before;
  for (Fnames* s : sections) before.push_back(*s);
  std::vector<Read> reads;
  for (size_t i = 0; i < sections.size(); ++i) {
    pointer = static_cast<int>(i) + 1;
    FInfo e;
    const int answer = scanFile(in, e);
    reads.push_back({answer, in->ftell(), *sections[i], e});
  }
  for (size_t i = 0; i < sections.size(); ++i) {
    *sections[i] = before[i];
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(1000000 + i), 0}};
    if (futimens(inputFd, times) != 0) std::abort();
    pointer = static_cast<int>(i) + 1;
    FInfo e;
    const int answer = scanFile(in, e);
    sameRead(reads[i], {answer, in->ftell(), *sections[i], e});
  }
  vykio::closeInput(in);
  clearFnames();
  deleteFnames(rec);
}

// A whole run's reads of the file: the first, which scans it, then every
// record again as searches for a series in each of a few states would.
struct Pass {
  std::vector<int> answers;
  std::vector<long> positions;
  std::vector<Fnames> records;
  std::vector<FInfo> expected;
  std::vector<int> firstFiles;  // as an index in the chain, -1 for none
};

Pass wholeReads(bool prefilter, size_t bufferSize = vykio::Reader::DefaultBuffer) {
  scanPrefilter = prefilter;
  Pass pass;
  Fnames* rec;
  vykio::Reader* in = queueInput(rec, bufferSize);
  std::vector<Fnames*> chain;
  auto note = [&](int answer, const FInfo& e) {
    pass.answers.push_back(answer);
    pass.positions.push_back(in->ftell());
    pass.expected.push_back(e);
    int first = -1;
    for (size_t k = 0; k < chain.size(); ++k)
      if (chain[k] == e.firstFile) first = static_cast<int>(k);
    pass.firstFiles.push_back(first);
  };
  FInfo first;
  const int answer = scanFile(in, first);
  // A first read that stopped at a section: the rest is scanned as a
  // decode's end scans it.
  if (rec->scanstatus == 0) scan(in);
  for (Fnames* s = rec; s && chain.size() <= kMaxSections; s = s->nextFname) chain.push_back(s);
  note(answer, first);
  std::vector<FInfo> states(5);
  std::strcpy(states[1].fname, "Name.Zip");
  states[1].part = 2, states[1].of = 3, states[1].type = 1;
  states[2].type = yenc::Base64Type, states[2].part = 2;
  states[4].type = binhex::Type, states[4].part = 2;
  std::strcpy(states[3].sLine, "holiday");
  states[3].aolPart = 1, states[3].aolOf = 4, states[3].type = 2;
  for (const FInfo& state : states)
    for (size_t i = 0; i < chain.size(); ++i) {
      pointer = static_cast<int>(i);
      FInfo e = state;
      note(scanFile(in, e), e);
    }
  for (Fnames* s : chain) pass.records.push_back(*s);
  vykio::closeInput(in);
  clearFnames();
  deleteFnames(rec);
  scanPrefilter = true;
  return pass;
}

void samePasses(const Pass& a, const Pass& b) {
  check(a.answers == b.answers && a.positions == b.positions && a.firstFiles == b.firstFiles);
  check(a.records.size() == b.records.size());
  for (size_t i = 0; i < a.records.size(); ++i) check(scanref::recordDifference(a.records[i], b.records[i]).empty());
  for (size_t i = 0; i < a.expected.size(); ++i) {
    const FInfo &x = a.expected[i], &y = b.expected[i];
    check(str(x.fname, sizeof x.fname) == str(y.fname, sizeof y.fname));
    check(x.part == y.part && x.of == y.of && x.aolPart == y.aolPart && x.aolOf == y.aolOf && x.type == y.type);
    check(str(x.sLine, sizeof x.sLine) == str(y.sLine, sizeof y.sLine));
    check(str(x.partialId, sizeof x.partialId) == str(y.partialId, sizeof y.partialId));
    check(str(x.subject, sizeof x.subject) == str(y.subject, sizeof y.subject));
    check(x.messageId == y.messageId && x.ySize == y.ySize && x.multipart == y.multipart);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  inputFd = memfd_create("fuzz-scanpaths", MFD_CLOEXEC);
  if (inputFd < 0) std::abort();
  std::snprintf(inputPath, sizeof inputPath, "/proc/self/fd/%d", inputFd);
  initTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  {
    auto* current = new Fnames;
    fnames.addItem(current);
    pointer = 0;
    for (size_t at = 0; at < size;) {
      const void* nl = std::memchr(text + at, '\n', size - at);
      const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text) + 1 : size;
      lineTests(text + at, end - at, *current);
      at = end;
    }
    clearFnames();
    delete current;
  }

  sameInertPasses(text, size, 4096);
  sameInertPasses(text, size, 16 + (size ? data[0] : 0) % 100);

  if (ftruncate(inputFd, 0) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = pwrite(inputFd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  for (int bits = 0; bits < 4; ++bits) {
    strictChecking = bits & 1;
    mimeDecoding = (bits >> 1) & 1;
    detectCRC = 0;
    sectionReads();
    // The scan with its pre-filter against the scan that tests every line.
    detectCRC = bits == 3;
    const Pass plain = wholeReads(false);
    samePasses(plain, wholeReads(true));
    // Lines passed straight from the reader's buffer meet its end at every
    // place: a line in part, a CR as its last byte.
    samePasses(plain, wholeReads(true, 17 + (size ? data[size / 2] : 0) % 200));
  }
  detectCRC = 0;
  return 0;
}
