// Feeds arbitrary bytes, as an input file, through the scanner and the section
// decoder in the order a decoding run calls them, once for every setting of
// the switches strictChecking, mimeDecoding and detectCRC.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/check.h"
#include "engine/decoder.h"
#include "engine/structs.h"

namespace {

// A real run ends on its own, but one input can hold hundreds of sections,
// each a queue entry whose search goes once round the whole queue; these caps
// keep one input far below the time limit without cutting the paths short
// for any input of sensible size.
constexpr int kMaxQueueEntries = 64;
constexpr int kMaxScans = 512;

// The input lives in a memory file so that it behaves like a real file for
// every seek and read (fmemopen refuses a seek past the end, a file does not)
// and can be opened afresh like the run opens it.
int inputFd = -1;
char inputPath[64];
FILE* scratchOut = nullptr;

FILE* openInput() {
  return std::fopen(inputPath, "rb");
}

// One decoding run over a queue holding just this file: visits the queue
// entries (the file and the further sections scan appends), starts a fresh
// series at each, and searches round the queue whenever a part goes on.
void decodingRun() {
  initTables();
  auto* rec = new Fnames;
  std::strcpy(rec->fname, "input.txt");
  fnames.addItem(rec);
  pointer = fnames.numItems() - 1;
  entries = fnames.numItems();
  stopDecoding = 0;

  int scans = 0;
  bool runEnded = false;
  for (int point = 0; point < entries && point < kMaxQueueEntries && !runEnded; ++point) {
    pointer = point;
    if (fnames[pointer]->status == 0) continue;
    FInfo expectedInfo;
    int searchStart = point;
    for (;;) {
      if (++scans > kMaxScans) {
        runEnded = true;
        break;
      }
      FILE* in = openInput();
      if (!in) std::abort();
      int last = scanFile(in, expectedInfo);
      if (last == -1 || (last == 0 && expectedInfo.part + expectedInfo.aolPart == 0)) {
        std::fclose(in);
        break;
      }
      if (last == 0) {
        ++pointer;
      } else {
        int d = mainDecode(in, scratchOut);
        if (d == -1) {
          std::fclose(in);
          break;
        }
        if (d < -1) {
          std::fclose(in);
          runEnded = true;
          break;
        }
        searchStart = pointer;
        ++pointer;
        last = d;
      }
      std::fclose(in);
      if (last != 0) break;
      if (pointer >= entries) pointer = 0;
      if (pointer == searchStart) break;
    }
  }

  clearFnames();
  deleteFnames(rec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  inputFd = memfd_create("fuzz-input", MFD_CLOEXEC);
  if (inputFd < 0) std::abort();
  std::snprintf(inputPath, sizeof inputPath, "/proc/self/fd/%d", inputFd);
  scratchOut = std::fopen("/dev/null", "wb");
  if (!scratchOut) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (ftruncate(inputFd, 0) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(inputFd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }

  for (int bits = 0; bits < 8; ++bits) {
    strictChecking = bits & 1;
    mimeDecoding = (bits >> 1) & 1;
    detectCRC = (bits >> 2) & 1;
    decodingRun();
  }
  return 0;
}
