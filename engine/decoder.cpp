// The section decoder: decodes the body lines of one UU, XX or MIME base64
// section (yEnc, begin-base64 and quoted-printable have decoders of their
// own) into the output and judges whether the encoded file is complete.
#include "decoder.h"

#include <algorithm>
#include <cstring>

#include "base64.h"
#include "binhex.h"
#include "bodyline.h"
#include "charclass.h"
#include "check.h"
#include "completeness.h"
#include "fastgroups.h"
#include "groups.h"
#include "io.h"
#include "membership.h"
#include "parse.h"
#include "qp.h"
#include "shaped.h"
#include "yenc.h"

namespace {

constexpr int LineSize = 128;

// One fwrite per line instead of one per group: the same bytes reach the
// stream in the same order, and a failed write still shows in its error
// indicator, which is what the group writer reports.
int flushLine(const unsigned char* bytes, size_t n, FILE* out) {
  if (n) vykio::write(bytes, n, out);
  return vykio::failed(out) ? 17 : 0;
}


// Decodes the groups of a UU (xx false) or XX body line owing n bytes,
// starting behind the count character; never more than n bytes. Answers
// 17 once a write failed.
int decodeBodyLine(const char* buf, int n, bool xx, vykio::OutBlock& block) {
  if (n <= 0) return 0;
  // 63 bytes at most, plus the spare bytes a run of groups may write.
  unsigned char* bytes = block.room(72);
  // n is at most 63, so the groups read at most up to buf[84].
  const size_t count = static_cast<size_t>(n + 2) / 3;
  if (xx)
    fastgroups::xx(buf + 1, count, bytes);
  else
    fastgroups::uu(buf + 1, count, bytes);
  // The last group may carry fewer than three bytes.
  block.add(static_cast<size_t>(n));
  return block.failedWrite() ? 17 : 0;
}

// Decodes the base64 text buf[0..textLen) of one MIME body line, of which
// the first `clean` characters are known to be letters: a line is a run of
// whole groups of its own.
size_t decodeMimeText(const char* buf, int textLen, int clean, unsigned char* o) {
  base64::Decoder d;
  return d.decode(buf, static_cast<size_t>(textLen), o, clean > 0 ? static_cast<size_t>(clean) : 0);
}

using shaped::PumpLines;

// After an exact UU or XX data line: the lines behind it that have its
// shape and pass the same test are decoded straight from the reader's
// buffer, as decodeSectionInto would decode them one by one; the first
// that does not, or that the buffer holds only in part, is left for the
// line rules. 0, or 1 for a cancelled run, or 17 once a write failed.
int decodeShapedLines(vykio::Reader* in, vykio::OutBlock& out, const fastgroups::LineShape& shape, bool xx) {
  const int n = bodyline::countOf(&shape.first, xx);
  const size_t groups = static_cast<size_t>(n + 2) / 3;
  const auto alphabet = xx ? fastgroups::Alphabet::XX : fastgroups::Alphabet::UU;
  return shaped::takeLines(in, out, shape, [&](const char* p, size_t want) {
    // Room for the lines' bytes and the spare bytes the last line's groups
    // may write.
    unsigned char* o = out.room(PumpLines * 63 + 8);
    const size_t lines = fastgroups::shapedDecode(alphabet, p, want, shape, 1, groups, static_cast<size_t>(n), o);
    out.add(lines * static_cast<size_t>(n));
    return lines;
  });
}

}  // namespace

namespace {

// Decodes a UU or XX body from the stream's position. `firstType` is the
// format the section is read as at first (1, or 2 for a body whose first
// line was judged XX); `trusted` lines from the first on have been judged
// data already (lines that lost their trailing blanks).
int decodeSectionInto(vykio::Reader* in, vykio::OutBlock& out, signed char firstType, int trusted) {
  using bodyline::Kind;
  Fnames* rec = fnames[pointer];
  rec->type = firstType;
  bool seenData = false;
  bodyline::BlankRule blanks;
  // Zeroed once: a group of a short line may read past the line's text.
  char buf[LineSize] = {};
  vykio::LineRead line;
  while (in->readLine(buf, LineSize, line)) {
    const int m = check4length(buf, line);
    const bool vouched = trusted > 0;
    if (vouched) --trusted;
    // A cancelled run reads no further.
    if (stopDecoding) return 1;
    if (m <= 0 && !seenData && !vouched) continue;
    seenData = true;
    for (;;) {
      const bool xx = rec->type == 2;
      const int n = bodyline::countOf(buf, xx);
      // The common line, an exact line of the format, without the rest of
      // the judgement.
      const bool exact = !line.cut && n > 0 && !vykio::startsWithEnd(buf) &&
                         (xx ? checkIfXXELine(buf, m) == 0 : checkIfUUELine(buf, m, line) == 0);
      Kind k = exact ? Kind::Data : bodyline::judge(buf, line, xx);
      if (k == Kind::Short && !vouched && !blanks.lostBlanks(in, buf, trusted)) k = Kind::Text;
      switch (k) {
        case Kind::End:
        case Kind::ZeroCount:
        case Kind::Stop:
        case Kind::Blank:
          return 1;
        case Kind::Text:
          // Not this body's: read again as what may start the next section.
          in->stepBack(line.bytes);
          return 1;
        case Kind::Data:
        case Kind::Short:
          break;
      }
      if (!xx && !exact && k == Kind::Data && checkIfUUELine(buf, m) != 0 && checkIfXXELine(buf, m) == 0) {
        // The rest of the section is XX.
        rec->type = 2;
        continue;
      }
      if (k == Kind::Short) {
        // Trailing spaces lost on the way: put them back, but only as far as
        // the count character's groups reach.
        const int announced = bodyline::announcedLength(n);
        for (int i = m + 1; i <= announced && i < LineSize - 1; ++i) buf[i] = ' ';
      } else {
        blanks.data(buf, line, xx);
      }
      const int r = decodeBodyLine(buf, n, xx, out);
      if (r != 0) return -r;
      // The lines behind an exact one are most often its like: taken from
      // the reader's buffer without the line rules, which none of them
      // would change. Vouched lines are counted one by one.
      fastgroups::LineShape shape;
      if (exact && trusted == 0 && blanks.settled(xx) && shaped::shapeOf(in, buf, line, true, shape)) {
        const int f = decodeShapedLines(in, out, shape, xx);
        if (f == 17) return -17;
        if (f != 0) return f;
      }
      break;
    }
  }
  return 1;
}

int decodeSection(vykio::Reader* in, FILE* out, signed char firstType, int trusted) {
  vykio::OutBlock block(out);
  const int r = decodeSectionInto(in, block, firstType, trusted);
  block.flush();
  return r >= 0 && block.failedWrite() ? -17 : r;
}

}  // namespace

int decode(vykio::Reader* in, FILE* out) { return decodeSection(in, out, 1, 0); }

namespace {

// A body written as one long line: decoded as it is read, however long.
// Answers 0, or 17 when a write failed.
int decodeLongLine(vykio::Reader* in, FILE* out) {
  char text[3 * 1024];
  unsigned char bytes[sizeof text * 3 / 4 + 8];
  base64::Decoder d;
  size_t n = 0;
  for (;;) {
    const int c = in->getc();
    const bool end = c == EOF || c == '\n' || c == '\r';
    if (c == '\r') {
      const int next = in->getc();
      if (next != '\n' && next != EOF) in->ungetc(next);
    }
    if (!end) text[n++] = static_cast<char>(c);
    if (end || n == sizeof text) {
      if (flushLine(bytes, d.decode(text, n, bytes), out) != 0) return 17;
      n = 0;
    }
    if (end) return 0;
  }
}

}  // namespace

namespace {

using completeness::Base64End;

// Behind a blank line: is the next line that is not blank a boundary?
bool boundaryFollows(vykio::Reader* in) {
  char next[LineSize];
  vykio::LineRead line;
  return in->peekText(next, LineSize, line) && isBoundaryLine(next);
}

// Behind a blank line: the base64 of the message is over. The input ends,
// the next mail of a mailbox begins, or what follows the blank lines is no
// base64 (a signature, a list's footer).
bool messageEndsHere(vykio::Reader* in) {
  char next[LineSize];
  vykio::LineRead line;
  if (!in->peekText(next, LineSize, line)) return true;
  return std::strncmp(next, "From ", 5) == 0 || line.cut || !bareBase64Length(line.text) ||
         checkIfMimeBodyLine(next, check4length(next)) != 0;
}

// mimeDecode's answer for a body that ended so: 0 complete, 1 it goes on
// (or stays short), -1 the input ended inside it.
int mimeEnded(const Fnames& rec, Base64End how) {
  if (completeness::base64Complete(rec, how)) return 0;
  return how == Base64End::InputEnd ? -1 : 1;
}

// Base64 lines of one shape, all letters, decoded straight from the
// reader's buffer as mimeDecodeInto decodes such a line: each a run of
// groups of its own. As decodeShapedLines answers.
int decodeShapedMime(vykio::Reader* in, vykio::OutBlock& out, const fastgroups::LineShape& shape) {
  // Each line whole groups of letters, or each a run of groups of its own.
  return shaped::base64Lines(in, out, shape, shape.text % 4 == 0, [&](const char* p) {
    return decodeMimeText(p, shape.text, shape.text - 2, out.room(LineSize));
  });
}

int mimeDecodeInto(vykio::Reader* in, FILE* out, vykio::OutBlock& block) {
  bool decodedBefore = false;
  bool afterLongLine = false;
  int previous = 0;
  char buf[LineSize];
  vykio::LineRead line;
  const Fnames* rec = fnames[pointer];
  // Only a body a header announced by name may come as one long line.
  const bool named = rec->mimeName[0] || rec->outFname[0];
  while (in->readLine(buf, LineSize, line)) {
    // Blanks behind base64 text are dropped before it is judged.
    const int m = base64Measure(buf, check4length(buf, line));
    // A body that reaches a MIME boundary is whole, its last line full or
    // not; a blank line before the boundary changes nothing.
    if (decodedBefore && !stopDecoding && (isBoundaryLine(buf) || (vykio::isBlankLine(buf) && boundaryFollows(in)))) {
      if (!vykio::isBlankLine(buf)) in->stepBack(line.bytes);
      return mimeEnded(*rec, Base64End::Boundary);
    }
    if (afterLongLine && (vykio::isBlankLine(buf) || line.cut || checkIfMimeBodyLine(buf, m) != 0)) {
      // The long line was the body: what follows it ends it complete.
      if (!vykio::isBlankLine(buf) && !stopDecoding) in->stepBack(line.bytes);
      return mimeEnded(*rec, Base64End::WidthChange);
    }
    if (vykio::isBlankLine(buf))
      return mimeEnded(*rec, decodedBefore && messageEndsHere(in) ? Base64End::MessageEnd : Base64End::Other);
    if (line.cut && named && !stopDecoding && charclass::allBase64(buf, LineSize - 2)) {
      in->stepBack(line.bytes);
      // What came before goes first.
      if (!block.flush() && block.failedWrite()) return -17;
      if (const int r = decodeLongLine(in, out)) return -r;
      afterLongLine = true;
      decodedBefore = true;
      continue;
    }
    if (line.cut || checkIfMimeBodyLine(buf, m) != 0) {
      // Not base64: read again as what may start the next section.
      if (!stopDecoding) in->stepBack(line.bytes);
      return 1;
    }
    // The lines behind it of its length, all letters, are data that no
    // rule here would stop at; its shape is taken before its end is cut.
    fastgroups::LineShape shape;
    const bool shaped =
        !afterLongLine && mimeDecoding && m + 1 == line.text && shaped::shapeOf(in, buf, line, false, shape);
    // m is at least 1 here and at most 126, so the cut lies in the buffer.
    buf[m + 1] = '\0';
    // Without a NUL in the line, m + 1 is its text's length.
    const int textLen = line.nul ? static_cast<int>(std::strlen(buf)) : m + 1;
    // The line test let only base64 characters stand before position m - 1.
    const int clean = m - 1 < textLen ? m - 1 : textLen;
    block.add(decodeMimeText(buf, textLen, clean, block.room(LineSize)));
    block.addNothing();  // every body line asks, as its own write did
    if (block.failedWrite()) return -17;
    // A line shorter or longer than the one before was the last, in a
    // message that has no boundary to end the body.
    if (decodedBefore && m != previous && !rec->multipart) return mimeEnded(*rec, Base64End::WidthChange);
    // Padding ends base64 data: nothing can follow it.
    if (const size_t text = std::strcspn(buf, "\r\n"); text > 0 && buf[text - 1] == '=')
      return mimeEnded(*rec, Base64End::Padding);
    previous = m;
    decodedBefore = true;
    if (shaped) {
      if (const int f = decodeShapedMime(in, block, shape)) return f == 17 ? -17 : 1;
    }
  }
  return decodedBefore ? mimeEnded(*rec, Base64End::InputEnd) : -1;
}

}  // namespace

int mimeDecode(vykio::Reader* in, FILE* out) {
  vykio::OutBlock block(out);
  const int r = mimeDecodeInto(in, out, block);
  block.flush();
  return r >= -1 && block.failedWrite() ? -17 : r;
}

namespace {

// The first body line of a UU section that lost its trailing blanks does
// not pass the exact test that finds a body; it is data when more data
// follows it. Answers the number of lines so vouched for, 0 for none.
int strippedFirstLine(vykio::Reader* in, const char* buf, const vykio::LineRead& line) {
  if (bodyline::judge(buf, line, false) != bodyline::Kind::Short) return 0;
  bodyline::BlankRule blanks;
  int shorts = 0;
  return blanks.lostBlanks(in, buf, shorts) ? 1 + shorts : 0;
}

// A named start line of another section than the record's own: "=ybegin",
// "begin-base64", or a begin line that gives another name than the one the
// record knows (it keeps 13 characters of it, upper-cased). The stream may
// stand before the record's own begin line, which is passed over.
bool startsAnotherSection(const char* buf, const Fnames& rec, vykio::Reader* in) {
  if (yenc::isBeginLine(buf) || yenc::isBase64BeginLine(buf)) return true;
  if (buf[0] == ':' && binhex::isStartLine(buf, in, in->lastLineBytes(buf))) return true;
  // A text line that begins with the word ("begin 2 days later") is passed
  // over, as any text between a begin line and its body is.
  char name[FnameSize];
  if (judgeBeginLine(buf, in) != BeginLine::Encoder || !beginLineName(buf, name, sizeof name)) return false;
  if (rec.startName) return membership::idHash(name, std::strlen(name)) != rec.startName;
  if (!rec.outFname[0]) return false;
  size_t i = 0;
  for (; i < 13 && name[i] && rec.outFname[i]; ++i)
    if (vykio::lowerAscii(name[i]) != vykio::lowerAscii(rec.outFname[i])) return true;
  return !(rec.outFname[i] == '\0' && (i == 13 || name[i] == '\0'));
}

// The part has been decoded from this record: with strict checking the rest
// of the input, from the stream's position, is scanned for further sections.
int partDone(vykio::Reader* in, Fnames* rec, int result) {
  rec->status = 0;
  if (rec->scanstatus == 0 && strictChecking) scan(in);
  return result;
}

}  // namespace

int mainDecode(vykio::Reader* in, FILE* out) {
  Fnames* rec = fnames[pointer];
  char buf[LineSize];
  vykio::LineRead line;
  int r;
  bool first = true;
  if (rec->type == yenc::Type || rec->type == yenc::Base64Type || rec->type == binhex::Type) {
    // The scanner stopped behind a "=ybegin" or "begin-base64" line (or at
    // the base64 line that goes on with one), or at a BinHex section's ':'
    // line (or the line that goes on with its body); the part judges itself.
    r = rec->type == yenc::Type     ? yenc::decode(in, out)
        : rec->type == binhex::Type ? binhex::decode(in, out)
                                    : yenc::decodeBase64(in, out);
    // A file that failed its check is over, and so is its section: what
    // follows it in the input is scanned as behind any other.
    static_assert(binhex::CheckFailed == yenc::CheckFailed, "one answer for a failed check");
    if (r == yenc::CheckFailed) partDone(in, rec, 0);
    // A BinHex body that goes on may go on further down this input (the
    // next article of a posting saved into one file): a file scanned
    // before, or not scanned behind its part, has the rest as a section.
    if (r == 0 && rec->type == binhex::Type && binhex::awaitsNextPart() && !stopDecoding &&
        (rec->scanstatus != 0 || !strictChecking)) {
      const bool registered = rec->nextFname && isSectionRecord(rec->nextFname) &&
                              rec->nextFname->begin <= in->ftell();
      if (!registered) {
        registerSection(in);
        // Read in the search for the next part, numbers and all.
        rec->nextFname->scanstatus = 0;
      }
    }
    return r < 0 ? r : partDone(in, rec, r);
  }
  if (rec->type == qp::Type) {
    // The scanner stopped behind the header block of a named
    // quoted-printable part: its body ends where a MIME body ends.
    r = qp::decode(in, out, *rec);
    // A numbered part before the last goes on in the next.
    if (r == -1 && !stopDecoding && completeness::beforeLast(*rec)) return partDone(in, rec, 0);
    return r < 0 ? r : partDone(in, rec, r);
  }
  // A MIME attachment of no bytes: the scanner stopped at the boundary that
  // closes its empty body.
  const bool mimeSection = rec->type == 3;
  // A section the scanner found as UU or XX (a begin line, a UU part) has a
  // UU or XX body: base64 lines or a MIME boundary before it are the next
  // section's ("begin 644 a.bin" quoted in a mail's text above its
  // attachment).
  const bool uuSection = rec->type == 1 || rec->type == 2;
  for (;;) {
    if (!in->readLine(buf, LineSize, line)) {
      // No body at all (a begin line at the very end of a part, or a run
      // being cancelled): this part is over and the file may go on in the
      // next one.
      r = 1;
      break;
    }
    if (mimeSection && first && isBoundaryLine(buf)) {
      in->stepBack(line.bytes);
      rec->type = 3;
      return partDone(in, rec, 1);
    }
    const int m = check4length(buf);
    if (stopDecoding) {
      r = 1;
      break;
    }
    rec->type = line.text > bodyline::MaxEncodedText ? 0 : static_cast<signed char>(checkForType(buf, m));
    // A named base64 body written as one long line.
    if (line.cut && mimeDecoding && !uuSection && (rec->mimeName[0] || rec->outFname[0]) &&
        charclass::allBase64(buf, LineSize - 2))
      rec->type = 3;
    // An empty file: its begin line, a zero-count line and "end", as
    // uuencode writes it. The body is over before it began; what follows
    // belongs to the next section.
    if (rec->type == 0 && first && vykio::isEndLine(buf)) return partDone(in, rec, 1);
    if (const int zero = rec->type == 0 && first ? bodyline::zeroCountType(buf, line) : 0) {
      rec->type = static_cast<signed char>(zero);
      // Complete, as any body, when its end line follows.
      vykio::LineRead next;
      const bool end = in->readLine(buf, LineSize, next) && completeness::uuComplete(*rec, buf);
      if (next.bytes > 0 && !end) in->stepBack(next.bytes);
      return partDone(in, rec, end ? 1 : 0);
    }
    // Another section's start before this one's body: this section has no
    // body here, and the start is left for the scan to find.
    if ((rec->type == 0 && startsAnotherSection(buf, *rec, in)) || (uuSection && (rec->type == 3 || isBoundaryLine(buf)))) {
      in->stepBack(line.bytes);
      // The scan of the rest of the file finds that section; a file scanned
      // before has it inside this record's region, and gets it now, unless
      // the scan registered it already.
      const bool registered = rec->nextFname && isSectionRecord(rec->nextFname) &&
                              rec->nextFname->begin <= in->ftell();
      if ((rec->scanstatus != 0 || !strictChecking) && !registered) registerSection(in);
      return partDone(in, rec, 0);
    }
    int vouched = 0;
    if (rec->type == 0 && first && !vykio::isBlankLine(buf)) {
      vouched = strippedFirstLine(in, buf, line);
      if (vouched) rec->type = 1;
    }
    // The line right behind a begin line is a body's first line too.
    if (!vykio::isBlankLine(buf)) first = vykio::startsWithNoCase(buf, "begin");
    if (rec->type != 0) {
      in->stepBack(line.bytes);
      r = rec->type == 3 ? mimeDecode(in, out) : decodeSection(in, out, 1, vouched);
      // A numbered part before the last (a mail split by message/partial,
      // a posting in parts) ends where its file ends: the file goes on.
      if (r == -1 && !stopDecoding && completeness::beforeLast(*rec)) return partDone(in, rec, 0);
      if (r < 0) return r;
      break;
    }
  }
  // Complete when the body decoder says so, or at the "end" line behind a
  // UU or XX body.
  const long p = in->ftell();
  const char* next = in->fgets(buf, LineSize);
  const int result = r == 0 || completeness::uuComplete(*rec, next) ? 1 : 0;
  if (rec->scanstatus == 0 && strictChecking) in->seekTo(p);
  return partDone(in, rec, result);
}
