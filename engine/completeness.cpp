#include "completeness.h"

#include "io.h"

namespace completeness {

namespace {

// A fraction in a line of prose ("I ate 1/2 of the cake") numbers no part
// well enough to deny a file its own end.
bool numbered(const Fnames& rec) { return rec.part >= 1 && rec.numbersFrom != NumbersBody; }

}  // namespace

bool beforeLast(const Fnames& rec) { return numbered(rec) && rec.of > rec.part; }

bool mayGoOn(const Fnames& rec) { return numbered(rec) && (rec.of == 0 || rec.of > rec.part); }

bool uuComplete(const Fnames& rec, const char* next) {
  // "end of part 1, part 2 follows" is text, and an end line in part 1 of
  // 3 ends no file.
  return next && vykio::isEndLine(next) && !beforeLast(rec);
}

bool base64Complete(const Fnames& rec, Base64End how) {
  switch (how) {
    case Base64End::Boundary:
    case Base64End::Padding:
      return true;
    case Base64End::WidthChange:
      // A multipart body's lines may vary; only its boundary ends it.
      return !rec.multipart;
    case Base64End::MessageEnd:
    case Base64End::InputEnd:
      // A cut-off multipart mail has no boundary at its end.
      return !rec.multipart && !mayGoOn(rec);
    case Base64End::Other:
      return false;
  }
  return false;
}

bool seriesWhole(const FInfo& expected, const Fnames& last, int parts) {
  if (parts <= 1 || expected.of <= 0) return true;
  // uuenview posts the end lines of a file that filled its parts exactly
  // as one more part, "(3/2)".
  return expected.firstPart == 1 && last.part >= expected.of;
}

}  // namespace completeness
