// Decodes the first encoded file of one input file the way a decoding run
// does (scan, then decode into the output path), and nothing else, so that
// its time is the engine's time. Silent on success.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/decoder.h"
#include "engine/io.h"
#include "engine/structs.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
    return 2;
  }
  const char* inPath = argv[1];
  const char* outPath = argv[2];

  initTables();
  auto* rec = new Fnames;
  const char* base = std::strrchr(inPath, '/');
  rec->fname = base ? base + 1 : inPath;
  fnames.addItem(rec);
  pointer = 0;
  entries = 1;

  // Opened as a decoding run opens its inputs, with the same buffer.
  vykio::Reader* in = vykio::openInput(inPath);
  if (!in) {
    std::fprintf(stderr, "%s: %s\n", inPath, errno ? std::strerror(errno) : "no plain file");
    return 1;
  }
  // The output's buffer as a decoding run gives it, so that the driver's
  // time is the engine's and not stdio's 4 KB calls.
  static char outBuf[256 * 1024];
  FInfo expectedInfo;
  int r = scanFile(in, expectedInfo);
  if (r != 2) {
    std::fprintf(stderr, "%s: no encoded file starts here (scanFile answered %d)\n", inPath, r);
    return 1;
  }
  FILE* out = std::fopen(outPath, "wb");
  if (!out) {
    std::fprintf(stderr, "%s: %s\n", outPath, std::strerror(errno));
    return 1;
  }
  setvbuf(out, outBuf, _IOFBF, sizeof outBuf);
  int d = mainDecode(in, out);
  vykio::closeInput(in);
  if (std::fclose(out) != 0 || d < 0) {
    std::fprintf(stderr, "%s: decoding failed (mainDecode answered %d)\n", inPath, d);
    return 1;
  }
  if (d != 1) {
    std::fprintf(stderr, "%s: the encoded file is not complete\n", inPath);
    return 1;
  }

  clearFnames();
  deleteFnames(rec);
  return 0;
}
