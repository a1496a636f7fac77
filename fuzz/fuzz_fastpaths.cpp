// Holds the engine's fast paths to the plain code of tests/reference on
// arbitrary bytes: the reader and its moves, the line reader, the line measure and tests, the group
// decoders, the CRC-32 and the four section decoders, with the wide paths
// on and off. Any difference in a result, a place in the input or an
// output byte aborts. The section decoders meet the input twice: as it is,
// and encoded as long bodies of lines of one shape with a few bytes
// changed, so that the paths that take many lines at once from the
// reader's buffer meet what stops them at every place.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "engine/check.h"
#include "engine/decoder.h"
#include "engine/fastgroups.h"
#include "engine/io.h"
#include "engine/structs.h"
#include "engine/yenc.h"
#include "encode.h"
#include "tests/reference/reader_model.h"
#include "tests/reference/reference.h"

namespace {

int inputFd = -1;
char inputPath[64];
// One output a side for the whole process: the yEnc decoders follow a file
// in parts by its output stream, and each side must see the same one.
int outFd[2] = {-1, -1};
FILE* out[2] = {nullptr, nullptr};

[[noreturn]] void differ(const char* what) {
  std::fprintf(stderr, "fast path differs from the plain code: %s\n", what);
  std::abort();
}

void check(bool same, const char* what) {
  if (!same) differ(what);
}

int makeFd(const char* name) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

FILE* openFd(int fd, const char* mode) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  FILE* f = std::fopen(path, mode);
  if (!f) std::abort();
  return f;
}

std::string contents(int side) {
  std::fflush(out[side]);
  const off_t size = lseek(outFd[side], 0, SEEK_END);
  std::string s(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0 && pread(outFd[side], s.data(), s.size(), 0) != size) std::abort();
  return s;
}

// The engine's reader over the input file with the buffer size the input
// chose; the plain code reads it a byte at a time.
size_t bufferSize = vykio::Reader::DefaultBuffer;

vykio::Reader* openInput(size_t buffer = bufferSize) {
  const int fd = dup(inputFd);
  if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) std::abort();
  return new vykio::Reader(fd, true, buffer);
}

void compareLines() {
  vykio::Reader* a = openInput();
  vykio::Reader* b = openInput(vykio::Reader::DefaultBuffer);
  char bufA[128], bufB[128];
  for (;;) {
    vykio::LineRead la, lb;
    const bool gotA = a->readLine(bufA, sizeof bufA, la);
    const bool gotB = ref::readLine(bufB, sizeof bufB, b, lb);
    check(gotA == gotB, "readLine's answer");
    if (!gotA) break;
    check(la.bytes == lb.bytes && la.text == lb.text && la.cut == lb.cut && la.nul == lb.nul, "readLine's line");
    const size_t stored = static_cast<size_t>(la.bytes < 127 ? la.bytes : 127);
    check(std::memcmp(bufA, bufB, stored + 1) == 0, "readLine's buffer");
    check(a->ftell() == b->ftell(), "readLine's stream position");
    const int m = ref::check4length(bufB);
    check(check4length(bufA) == m, "check4length");
    check(check4length(bufA, la) == m, "check4length of a line read");
    for (int length = m - 1; length <= m; ++length) {
      if (length < -1) continue;
      const int uu = ref::checkIfUUELine(bufB, length);
      check(checkIfUUELine(bufA, length) == uu, "checkIfUUELine");
      check(checkIfUUELine(bufA, length, la) == uu, "checkIfUUELine of a line read");
      check(checkIfXXELine(bufA, length) == ref::checkIfXXELine(bufB, length), "checkIfXXELine");
      check(checkIfMimeLine(bufA, length) == ref::checkIfMimeLine(bufB, length), "checkIfMimeLine");
      check(checkIfMimeBodyLine(bufA, length) == ref::checkIfMimeBodyLine(bufB, length), "checkIfMimeBodyLine");
    }
  }
  delete a;
  delete b;
}

// The reader against the plain model: the input is the text, and its bytes
// spell the moves too; over the file, over memory, and over memory that
// cannot seek.
void compareReader(const uint8_t* data, size_t size, bool wire) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string why;
  vykio::Reader* file = openInput();
  vykio::Reader memory(data, size, bufferSize);
  vykio::Reader pipe(data, size, bufferSize, false);
  vykio::Reader* readers[] = {file, &memory, &pipe};
  for (vykio::Reader* r : readers) {
    r->setWireFormat(wire);
    if (!ref::readerAgrees(*r, text, data, size, r != &pipe, why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      differ("the reader");
    }
  }
  delete file;
  vykio::readBackFailed = false;
}

void compareGroups(const uint8_t* data, size_t size) {
  // The groups at the end of their own allocation: any read behind them is
  // the sanitizer's to see.
  const size_t count = size / 4;
  std::vector<char> in(data, data + 4 * count);
  std::vector<unsigned char> got(3 * count + 4), want(3 * count + 4);
  void (*engine[])(const char*, size_t, unsigned char*) = {fastgroups::uu, fastgroups::xx, fastgroups::base64};
  void (*plain[])(const char*, size_t, unsigned char*) = {ref::uuGroups, ref::xxGroups, ref::base64Groups};
  for (int f = 0; f < 3; ++f) {
    engine[f](in.data(), count, got.data());
    plain[f](in.data(), count, want.data());
    check(std::memcmp(got.data(), want.data(), 3 * count) == 0, "group decoder");
  }
  const size_t split = size ? data[0] % (size + 1) : 0;
  check(yenc::crc32(yenc::crc32(0, data, split), data + split, size - split) == ref::crc32(0, data, size), "crc32");
}

struct Outcome {
  int result;
  long position;
  signed char type;
  std::string bytes;
};

Outcome runSection(int side, int (*routine)(vykio::Reader*, FILE*), long ySize, bool named) {
  auto* rec = new Fnames;
  rec->fname = "input.txt";
  rec->ySize = ySize;
  if (named) rec->mimeName = "data.bin";
  fnames.addItem(rec);
  pointer = fnames.numItems() - 1;
  entries = fnames.numItems();
  std::fflush(out[side]);
  if (ftruncate(outFd[side], 0) != 0) std::abort();
  std::rewind(out[side]);
  vykio::Reader* in = openInput();
  Outcome o;
  o.result = routine(in, out[side]);
  o.position = in->ftell();
  o.type = rec->type;
  o.bytes = contents(side);
  delete in;
  clearFnames();
  deleteFnames(rec);
  return o;
}

void compareSections(long ySize, bool named) {
  struct Pair {
    int (*engine)(vykio::Reader*, FILE*);
    int (*plain)(vykio::Reader*, FILE*);
    const char* name;
  };
  const Pair pairs[] = {
      {decode, ref::decode, "decode"},
      {mimeDecode, ref::mimeDecode, "mimeDecode"},
      {yenc::decode, ref::yencDecode, "yenc::decode"},
      {yenc::decodeBase64, ref::yencDecodeBase64, "yenc::decodeBase64"},
  };
  for (const Pair& p : pairs) {
    const Outcome e = runSection(0, p.engine, ySize, named);
    const Outcome r = runSection(1, p.plain, ySize, named);
    if (e.result != r.result || e.position != r.position || e.type != r.type || e.bytes != r.bytes) {
      std::fprintf(stderr, "%s: result %d/%d, position %ld/%ld, type %d/%d, %zu/%zu bytes\n", p.name, e.result,
                   r.result, e.position, r.position, e.type, r.type, e.bytes.size(), r.bytes.size());
      differ(p.name);
    }
  }
}

void writeInput(const std::string& text) {
  if (ftruncate(inputFd, 0) != 0) std::abort();
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = pwrite(inputFd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
}

// The bytes as a body of one format, its lines of one length (the last
// one shorter), with their line ends and the body's end line; then a few
// bytes replaced by ones that stop a line test, and text behind it.
std::string encodedBody(const uint8_t* data, size_t size) {
  const uint8_t how = data[0];
  const std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool crlf = how & 8;
  std::string text;
  auto add = [&](const std::vector<std::string>& lines) {
    for (std::string line : lines) {
      if (crlf) line.insert(line.size() - 1, "\r");
      text += line;
    }
  };
  switch (how & 7) {
    case 0:
    case 1:
      add(fuzzenc::uuLines(payload, how & 1));
      text += crlf ? "`\r\nend\r\n" : "`\nend\n";
      break;
    case 2:
      add(fuzzenc::base64Lines(payload, 45));
      text += "====\n";
      break;
    case 3:
      add(fuzzenc::base64Lines(payload, 57));
      text += "\n--frontier--\n";
      break;
    case 4:
      // Lines of another length than 60 or 76.
      add(fuzzenc::base64Lines(payload, 3 + 3 * (how >> 4)));
      break;
    default:
      text += fuzzenc::yencLines(payload);
      if (crlf) {
        std::string withCr;
        for (char c : text) {
          if (c == '\n') withCr += '\r';
          withCr += c;
        }
        text.swap(withCr);
      }
      text += "=yend size=" + std::to_string(payload.size()) + " crc32=" + fuzzenc::hex8(fuzzenc::crc32(payload)) +
              "\n";
      break;
  }
  text += "Trailing text.\n";
  // The changes: where from the payload's last bytes, what from a list of
  // words that end or bend a line test, written over the text or put in.
  static const char* const stops[] = {"\n", "\r", "=",   " ",    "BOUNDARY", "e",      "end",  "",
                                      "-",  ".",  "`",   "\x80", "M",        "--a",    "=y",   "====",
                                      "\t", "BO", "==",  "=\n",  "\r\n",      "end \n", "h",   "+"};
  const size_t edits = (how >> 4) % 4;
  for (size_t e = 0; e < edits && size > 4 + 3 * e; ++e) {
    const uint8_t* q = data + size - 3 * (e + 1);
    const size_t at = (static_cast<size_t>(q[0]) << 8 | q[1]) % text.size();
    const size_t pick = q[2] & 31;
    const std::string word = pick == 7 ? std::string(1, '\0')
                             : pick < sizeof stops / sizeof *stops ? std::string(stops[pick])
                                                                   : std::string(1, static_cast<char>(q[2]));
    if (q[2] & 128)
      text.insert(at, word);
    else
      text.replace(at, std::min(word.size(), text.size() - at), word);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  inputFd = makeFd("fuzz-input");
  std::snprintf(inputPath, sizeof inputPath, "/proc/self/fd/%d", inputFd);
  for (int side = 0; side < 2; ++side) {
    outFd[side] = makeFd(side ? "plain-out" : "engine-out");
    out[side] = openFd(outFd[side], "w+b");
  }
  initTables();
  return 0;
}

// The first byte chooses the switches; the rest is the input file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  ++data;
  --size;
  if (ftruncate(inputFd, 0) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = pwrite(inputFd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  stopDecoding = 0;
  strictChecking = 0;
  detectCRC = options & 1;
  mimeDecoding = (options >> 1) & 1 ? 0 : 1;
  const bool named = (options >> 2) & 1;
  // A yEnc size from the "=ybegin" line: none, or the input's own length
  // give or take.
  const long ySize = (options >> 3) & 1 ? static_cast<long>(size) - ((options >> 4) & 3) : -1;
  // The reader's buffer: its own size, a disk block, or small ones whose
  // edge falls inside the lines.
  static const size_t buffers[4] = {vykio::Reader::DefaultBuffer, 4096, 61, 7};
  bufferSize = buffers[(options >> 6) & 3];
  compareReader(data, size, (options >> 5) & 1);
  for (int width = fastgroups::widest(); width >= 0; --width) {
    fastgroups::setWidth(width);
    compareLines();
    compareGroups(data, size);
    compareSections(ySize, named);
  }
  // The encoded bodies, through buffers that end inside lines and hold a
  // few dozen of them.
  if (size >= 2) {
    writeInput(encodedBody(data, size));
    static const size_t bodyBuffers[4] = {vykio::Reader::DefaultBuffer, 4096, 1000, 333};
    bufferSize = bodyBuffers[(options >> 6) & 3];
    for (int width = fastgroups::widest(); width >= 0; --width) {
      fastgroups::setWidth(width);
      compareSections(ySize, named);
    }
  }
  fastgroups::setWide(true);
  return 0;
}
