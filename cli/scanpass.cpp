/*
 * Runs the scanner over a list of input records and turns what it left in them into text.
 * scanRecords lends each record to the global list `fnames` and aims the global `pointer` at it
 * while scanFile works, so the findings land in the record itself. Sections found further on in
 * the same input become records of their own, reached through nextFname. printScanReport reads
 * that chain afterwards, so it has something to show only once the pass has run.
 */
#include "scanpass.h"

#include <string>

#include "engine/decoder.h"
#include "engine/io.h"
#include "engine/binhex.h"
#include "engine/check.h"
#include "engine/qp.h"
#include "engine/yenc.h"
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
    case yenc::Type:
      return "yEnc";
    case yenc::Base64Type:
      return "begin-base64";
    case qp::Type:
      return "quoted-printable";
    case binhex::Type:
      return "BinHex";
    default:
      return "?";
  }
}

// Writes no line end: the caller adds the section count or the newline behind it.
void printFindings(FILE* out, const Fnames& rec) {
  std::fprintf(out, "type %d (%s), part %d of %d, subject #%d(%d) \"%s\", output name \"%s\"", rec.type,
               typeName(rec.type), rec.part, rec.of, rec.aolPart, rec.aolOf, escaped(rec.sLine, true).c_str(),
               escaped(rec.outFname, true).c_str());
}

// A null answer makes partText leave out the bracketed source.
const char* numbersSource(int from) {
  switch (from) {
    case NumbersSubject:
      return "from the subject";
    case NumbersYenc:
      return "from the yEnc line";
    case NumbersPartial:
      return "from message/partial";
    case NumbersBody:
      return "from a line of text";
    case NumbersHand:
      return "given by hand";
    case NumbersSection:
      return "from the section line";
    default:
      return nullptr;
  }
}

// "part 2 of 5 (from the subject)", or "no number".
std::string partText(const Fnames& rec) {
  int part = rec.part, of = rec.of;
  // A negative part means no number was set, while 0 counts as one. With part -1, aolPart 2 and
  // aolOf 5 the text begins "part 2 of 5"; with part 3 and of 0 it is "part 3, of an unknown
  // number".
  if (part < 0 && rec.aolPart > 0) {
    part = rec.aolPart;
    of = rec.aolOf;
  }
  if (part < 0) return "no number";
  std::string text = "part " + std::to_string(part);
  text += of > 0 ? " of " + std::to_string(of) : ", of an unknown number";
  if (const char* from = numbersSource(rec.numbersFrom)) text += std::string(" (") + from + ")";
  return text;
}

// The name the run would write the section's file under, quoted, and what
// the name rule says of it; a section that starts no file names none.
std::string nameText(const Fnames& rec) {
  // A MIME name takes precedence over the output name.
  const char* name = rec.mimeName[0] ? rec.mimeName : rec.outFname;
  if (!name[0]) return "no name";
  std::string text = "\"" + escaped(name, true) + "\"";
  if (checkUnix(name) == 0) text += " (an illegal name: asked for, or not written)";
  return text;
}

// One section: input, format, name, numbers and what the scan found.
void printSection(FILE* out, const char* input, const Fnames& rec, int type, long at) {
  const bool starts = (rec.options & OptFirstFile) || rec.mimeName[0] || rec.outFname[0];
  std::string found = starts ? "starts a file" : "continues a file";
  // Negative values of `at` and ySize mean unknown, and their phrases are left out.
  if (at >= 0) found += " at byte " + std::to_string(at);
  if (rec.ySize >= 0) found += ", " + std::to_string(rec.ySize) + " bytes in all";
  std::fprintf(out, "%s: %s, %s, %s, %s\n", input, typeName(type), nameText(rec).c_str(), partText(rec).c_str(),
               found.c_str());
}

}  // namespace

size_t scanRecords(const std::vector<Fnames*>& records, ConsoleView& view) {
  // A stop request left from an earlier run would otherwise still be in force for this scan.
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
      // Nothing has been changed for this record yet, so only the pointer, restored behind the
      // loop, needs undoing.
      break;
    }
    rec->options = static_cast<signed char>(rec->options | OptScanning);
    fnames.addItem(rec);
    // The record just added is the last one: in a list that held 3 items its index is 3.
    pointer = fnames.numItems() - 1;
    view.followFile(in, rec->fname);
    scanFile(in, info);
    // The view must let go of the reader before closeInput ends it.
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

void printScanReport(FILE* out, const Fnames& rec, bool verbose) {
  if (!verbose) {
    const std::string input = escaped(rec.fname);
    bool any = false;
    if (rec.type != 0 && rec.ifiles > 0) {
      // The record stands for the input's first section, whose offset is not reported, hence -1.
      printSection(out, input.c_str(), rec, rec.sectionType ? rec.sectionType : rec.type, -1);
      any = true;
    }
    // The chain runs on into other inputs' records, so the first one that is no section record
    // ends the walk.
    for (const Fnames* s = rec.nextFname; s && isSectionRecord(s); s = s->nextFname) {
      printSection(out, input.c_str(), *s, s->type ? s->type : s->sectionType, s->begin);
      any = true;
    }
    if (!any) {
      std::string what = "nothing encoded found";
      // Attachments are mentioned only when no section was printed; both kinds can be named in one
      // line, with the same reason.
      const char* why = mimeDecoding ? "its body was not found" : "MIME detection is off (try --mime)";
      if (rec.attachment & AttachmentBase64) what += std::string("; it holds a base64 attachment: ") + why;
      if (rec.attachment & AttachmentQp) what += std::string("; it holds a quoted-printable attachment: ") + why;
      std::fprintf(out, "%s: %s\n", input.c_str(), what.c_str());
    }
    return;
  }
  std::fprintf(out, "%s: ", escaped(rec.fname).c_str());
  printFindings(out, rec);
  std::fprintf(out, ", %d section%s\n", rec.ifiles, rec.ifiles == 1 ? "" : "s");
  for (const Fnames* s = rec.nextFname; s && isSectionRecord(s); s = s->nextFname) {
    std::fprintf(out, "  further section at byte %ld: ", s->begin);
    printFindings(out, *s);
    std::fputc('\n', out);
  }
}
