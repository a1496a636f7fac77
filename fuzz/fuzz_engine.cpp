// Feeds arbitrary bytes, as an input file, through the scanner and the section
// decoder in the order a decoding run calls them. The input's first byte
// chooses the switches strictChecking, mimeDecoding and detectCRC and the
// size of the reader's buffer; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/check.h"
#include "engine/decoder.h"
#include "engine/io.h"
#include "engine/structs.h"
#include "engine/yenc.h"
#include "memfile.h"

namespace {

// A real run ends on its own, but one input can hold hundreds of sections,
// each a queue entry whose search goes once round the whole queue; these caps
// keep one input far below the time limit without cutting the paths short
// for any input of sensible size.
constexpr int kMaxQueueEntries = 64;
constexpr int kMaxScans = 512;

// A run reads its inputs through the reader's own buffer; the smaller ones
// put the buffer's edge inside the lines of a small input, where the line
// reader refills in the middle of a line.
constexpr size_t kBufferSizes[4] = {vykio::Reader::DefaultBuffer, 4096, 61, 7};

const uint8_t* inputData = nullptr;
size_t inputSize = 0;
size_t bufferSize = vykio::Reader::DefaultBuffer;
fuzzmem::Sink sinkBytes;
FILE* sink = nullptr;

// Opened afresh for every scan, as the run opens the file again.
vykio::Reader* openInput() { return new vykio::Reader(inputData, inputSize, bufferSize); }

// The yEnc decoder carries a file's running size and CRC-32 from part to
// part of one output stream, and the sink is the same stream for every
// input: a section of one "=yend" line starts the count afresh, so that no
// input is decoded with what the one before left.
void resetYencCount() {
  static const char endLine[] = "=yend\n";
  static Fnames rec;
  rec.initFname();
  fnames.addItem(&rec);
  pointer = 0;
  vykio::Reader in(endLine, sizeof endLine - 1, 64);
  yenc::decode(&in, sink);
  clearFnames();
}

// One decoding run over a queue holding just this file: visits the queue
// entries (the file and the further sections scan appends), starts a fresh
// series at each, and searches round the queue whenever a part goes on.
void decodingRun() {
  auto* rec = new Fnames;
  rec->fname = "input.txt";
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
      vykio::Reader* in = openInput();
      int last = scanFile(in, expectedInfo);
      if (last == -1 || (last == 0 && expectedInfo.part + expectedInfo.aolPart == 0)) {
        delete in;
        break;
      }
      if (last == 0) {
        ++pointer;
      } else {
        int d = mainDecode(in, sink);
        if (d == -1) {
          delete in;
          break;
        }
        if (d < -1) {
          delete in;
          runEnded = true;
          break;
        }
        searchStart = pointer;
        ++pointer;
        last = d;
      }
      delete in;
      if (last != 0) break;
      if (pointer >= entries) pointer = 0;
      if (pointer == searchStart) break;
    }
  }

  clearFnames();
  deleteFnames(rec);
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// The switches byte is one of thousands in a big input, where the usual
// mutations would seldom reach it: one mutation in eight sets it afresh,
// the others change the file.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  if (maxSize < 2) return size;
  if (size == 0) {
    data[0] = static_cast<uint8_t>(seed >> 8);
    return 1;
  }
  if (size == 1) {
    data[1] = static_cast<uint8_t>(seed >> 16);
    return 2;
  }
  if (seed % 8 == 0) {
    data[0] = static_cast<uint8_t>(data[0] ^ (1u << ((seed >> 3) % 5)));
    return size;
  }
  return 1 + LLVMFuzzerMutate(data + 1, size - 1, maxSize - 1);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The tables never change once built; a run builds them when it starts.
  initTables();
  sink = fuzzmem::openSink(sinkBytes);
  if (!sink) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  strictChecking = mode & 1;
  mimeDecoding = (mode >> 1) & 1;
  detectCRC = (mode >> 2) & 1;
  bufferSize = kBufferSizes[(mode >> 3) & 3];
  inputData = data + 1;
  inputSize = size - 1;

  resetYencCount();
  decodingRun();
  return 0;
}
