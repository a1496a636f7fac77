#include "scanpass.h"

#include <string>

#include "engine/decoder.h"
#include "engine/io.h"
#include "engine/qp.h"
#include "escape.h"

namespace {

const char* typeName(int type) {
  switch (type) {
    case 0:
      return "unknown";
    case 1:
      return "UU";
    case 2:
      return "XX";
    case 3:
      return "MIME base64";
    case 4:
      return "none";
    case qp::Type:
      return "quoted-printable";
    case 8:
      return "BinHex";
    default:
      return "?";
  }
}

void printFindings(FILE* out, const Fnames& rec) {
  std::fprintf(out, "type %d (%s), part %d of %d, subject #%d(%d) \"%s\", output name \"%s\"", rec.type,
               typeName(rec.type), rec.part, rec.of, rec.aolPart, rec.aolOf, escaped(rec.sLine, true).c_str(),
               escaped(rec.outFname, true).c_str());
}

}  // namespace

size_t scanRecords(const std::vector<Fnames*>& records, ConsoleView& view) {
  stopDecoding = 0;
  initTables();
  const int savedPointer = pointer;
  size_t scanned = 0;
  for (Fnames* rec : records) {
    FInfo info;
    const std::string path = std::string(rec->inpath) + rec->fname;
    vykio::Reader* in = vykio::openInput(path.c_str());
    if (!in) {
      // The scan command stops at a file it cannot open.
      view.clearProgress();
      std::fprintf(stderr, "vyk: Error occured on open: %s\n", escaped(path).c_str());
      break;
    }
    rec->options = static_cast<signed char>(rec->options | OptScanning);
    fnames.addItem(rec);
    pointer = fnames.numItems() - 1;
    view.followFile(in, rec->fname);
    scanFile(in, info);
    view.followFile(nullptr, nullptr);
    // The record leaves the working list again; further sections the scanner
    // appended stay behind it until the pass is over.
    fnames.gotoItem(pointer);
    fnames.removeItem();
    rec->options = static_cast<signed char>(rec->options & ~OptScanning);
    vykio::closeInput(in);
    ++scanned;
  }
  pointer = savedPointer;
  return scanned;
}

void printScanReport(FILE* out, const Fnames& rec) {
  std::fprintf(out, "%s: ", escaped(rec.fname).c_str());
  printFindings(out, rec);
  std::fprintf(out, ", %d section%s\n", rec.ifiles, rec.ifiles == 1 ? "" : "s");
  for (const Fnames* s = rec.nextFname; s && isSectionRecord(s); s = s->nextFname) {
    std::fprintf(out, "  further section at byte %ld: ", s->begin);
    printFindings(out, *s);
    std::fputc('\n', out);
  }
}
