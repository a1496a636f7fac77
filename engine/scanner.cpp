// The scanner: finds where encoded sections start, which part of a series a
// file holds, and the further sections of a file.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "binhex.h"
#include "bodyline.h"
#include "charclass.h"
#include "check.h"
#include "decoder.h"
#include "io.h"
#include "membership.h"
#include "parse.h"
#include "qp.h"
#include "series.h"
#include "shaped.h"
#include "yenc.h"

namespace {

// Header lines reach the parser whole; the line tests judge a line longer
// than any encoded line as text.
constexpr int LineSize = 1024;
constexpr int RunLineSize = 128;

using vykio::lowerAscii;

bool isStartLine(const char* buf) {
  // "=ybegin", "begin", "section", "start": most lines fail at their first
  // character.
  const char first = lowerAscii(buf[0]);
  if (first != '=' && first != 'b' && first != 's') return false;
  if (yenc::isBeginLine(buf)) return true;
  for (const char* const* w = beginLines; *w; ++w)
    if (vykio::startsWithNoCase(buf, *w)) return true;
  return false;
}

inline int16 add16(int a, int b) { return static_cast<int16>(a + b); }

// What parse4part may change in a record. A line that turns out to be
// encoded data is no header: numbers it seemed to carry are put back.
struct Numbers {
  int16 part, of, aolPart, aolOf;
  signed char from;
  char sLine[20];
  explicit Numbers(const Fnames& f)
      : part(f.part), of(f.of), aolPart(f.aolPart), aolOf(f.aolOf), from(f.numbersFrom) {
    std::memcpy(sLine, f.sLine, sizeof sLine);
  }
  void restore(Fnames& f) const {
    f.numbersFrom = from;
    f.part = part;
    f.of = of;
    f.aolPart = aolPart;
    f.aolOf = aolOf;
    std::memcpy(f.sLine, sLine, sizeof sLine);
  }
};

void copyString(char* dst, const char* src, size_t size) {
  size_t i = 0;
  for (; i + 1 < size && src[i]; ++i) dst[i] = src[i];
  dst[i] = '\0';
}

}  // namespace

namespace {

// checkIfBegin for a line whose text (up to its line end or a NUL) is
// `text` characters long.
int beginsHere(char* buf, vykio::Reader* in, int text);

}  // namespace

int checkIfBegin(char* buf, vykio::Reader* in) {
  return beginsHere(buf, in, static_cast<int>(std::strcspn(buf, "\r\n")));
}

namespace {

int beginsHere(char* buf, vykio::Reader* in, int text) {
  if (buf[0] == ':') {
    const long bytes = in->lastLineBytes(buf);
    const long lineBytes = bytes >= 0 ? bytes : static_cast<long>(std::strlen(buf));
    if (binhex::isStartLine(buf, in, lineBytes)) {
      // The ':' line is the body's first: the decoder reads it.
      in->stepBack(lineBytes);
      fnames[pointer]->type = binhex::Type;
      return binhex::Type;
    }
  }
  // A BinHex body that goes on from an earlier part: a line of 40 or more
  // of its letters. Most lines fail at one of their first 16 characters,
  // and only those that pass are measured and looked at whole.
  bool lead = buf[0] != ':';
  for (int i = 0; i < 16 && lead; ++i) lead = binhex::isLetter(static_cast<unsigned char>(buf[i]));
  // A line of UU or XX data is that, though its letters are all of BinHex's
  // alphabet too ("M````...", the zeros of a UU body): no BinHex line has
  // the length a UU or XX count announces.
  if (lead) {
    const int length = check4length(buf);
    lead = checkIfUUELine(buf, length) != 0 && checkIfXXELine(buf, length) != 0;
  }
  if (lead) {
    // What readLine said of the line: its text ends at its line end (or at
    // a NUL, where the body test ends too).
    vykio::LineRead line;
    line.bytes = in->lastLineBytes(buf);
    line.text = static_cast<int>(std::strcspn(buf, "\r\n"));
    line.nul = buf[line.text] == '\0' && line.bytes > static_cast<long>(line.text);
    if (line.bytes >= 0 && binhex::isBodyRun(buf, line, in)) {
      in->stepBack(line.bytes);
      fnames[pointer]->type = binhex::Type;
      return binhex::Type;
    }
  }
  if (yenc::isBeginLine(buf)) {
    fnames[pointer]->type = yenc::Type;
    return 1;
  }
  if (yenc::isBase64BeginLine(buf)) {
    fnames[pointer]->type = yenc::Base64Type;
    return 1;
  }
  if (isStartLine(buf)) {
    fnames[pointer]->type = 1;
    return 1;
  }
  // Most text fails every body line test at its alphabet.
  if (noBodyLine(buf, text)) return 0;
  const int type = checkIfEncLine(buf, in);
  if (type != 0) fnames[pointer]->type = static_cast<signed char>(type);
  return type;
}

}  // namespace

namespace {

// The section's name found: the record keeps its first 13 characters,
// upper-cased, unless it knew a name already.
char* nameFound(Fnames* fname, char* name) {
  if (name[0] == '\0') return nullptr;
  if (!(fname->options & OptNameKnown)) {
    int i = 0;
    for (; i < 13 && name[i]; ++i) {
      const char c = name[i];
      fname->outFname[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    fname->outFname[i] = '\0';
  }
  fname->options = static_cast<signed char>(fname->options | OptNameKnown);
  return name;
}

// A BinHex section starts at the stream's position: its header's name,
// kept whole as a yEnc name is.
char* binhexStart(Fnames* fname, vykio::Reader* in) {
  static char tempfiledest[FnameSize];
  binhex::name(in, tempfiledest, sizeof tempfiledest);
  if (tempfiledest[0]) fname->mimeName = tempfiledest;
  return nameFound(fname, tempfiledest);
}

}  // namespace

char* checkIfStartBegin(Fnames* fname, char* buf) {
  // Names are kept whole, up to what a file name may be here.
  static char tempfiledest[FnameSize];
  tempfiledest[0] = '\0';
  // A yEnc name keeps its letter case, blanks and all.
  if (yenc::isBeginLine(buf)) {
    yenc::name(buf, tempfiledest, sizeof tempfiledest);
    if (tempfiledest[0]) fname->mimeName = tempfiledest;
    return nameFound(fname, tempfiledest);
  }
  for (char* p = buf; *p; ++p) *p = lowerAscii(*p);
  if (fname->type == 3 || fname->type == qp::Type)
    copyString(tempfiledest, fname->mimeName[0] ? fname->mimeName : fname->outFname, sizeof tempfiledest);
  char name[FnameSize];
  if (beginLineName(buf, name, sizeof name)) {
    copyString(tempfiledest, name, sizeof tempfiledest);
    // Kept whole, as a MIME name is, for what reports the name.
    if (fname->type != 3 && fname->type != qp::Type) fname->mimeName = name;
  }
  return nameFound(fname, tempfiledest);
}

namespace {

// Names a MIME header gives in the forms real mailers write: folded over
// lines, unquoted, as filename= of Content-Disposition, RFC 2231 and 2047.
void followMimeField(const char* buf, std::string& field, Fnames& rec) {
  const bool continued = (buf[0] == ' ' || buf[0] == '\t') && !field.empty();
  auto startsNoCase = [&](const char* word) { return vykio::startsWithNoCase(buf, word); };
  if (continued) {
    if (field.size() < 4096) field += buf;
  } else if (startsNoCase("content-type:") || startsNoCase("content-disposition:")) {
    field = buf;
  } else {
    field.clear();
    return;
  }
  // A mail split by "message/partial": its number, total and id.
  if (startsNoCase("content-type:") || continued) {
    std::string lowered = field;
    for (char& c : lowered) c = lowerAscii(c);
    if (lowered.find("message/partial") != std::string::npos) {
      char num[16], tot[16];
      if ((rec.options & OptAutoChain) && mimeParameter(field.c_str(), "number", num, sizeof num) &&
          mimeParameter(field.c_str(), "total", tot, sizeof tot)) {
        // Read whole, so that a number too long for an int is none.
        const long n = std::strtol(num, nullptr, 10), t = std::strtol(tot, nullptr, 10);
        if (n > 0 && t > 0 && n <= 32767 && t <= 32767) {
          rec.part = static_cast<int16>(n);
          rec.of = static_cast<int16>(t);
          rec.numbersFrom = NumbersPartial;
        }
      }
      char id[decltype(rec.partialId)::room];
      if (mimeParameter(field.c_str(), "id", id, sizeof id)) rec.partialId = id;
      return;
    }
  }
  char name[FnameSize];
  mimeFileName(field.c_str(), name, sizeof name);
  if (!name[0]) return;
  rec.mimeName = name;
  copyString(rec.outFname, name, sizeof rec.outFname);
  rec.type = 3;
}

// A long line of base64 letters is data, whatever the MIME switch says: a
// slash between digits in it is no part number.
bool looksLikeData(const char* buf, const vykio::LineRead& line) {
  return line.text >= 16 && yenc::isBase64Line(buf, line);
}

// A line of encoded data of any format (the MIME switch aside).
bool encodedData(const char* buf, const vykio::LineRead& line) {
  if (line.cut || line.text > bodyline::MaxEncodedText || vykio::isBlankLine(buf)) return false;
  const int length = check4length(buf, line);
  return checkIfUUELine(buf, length) == 0 || checkIfXXELine(buf, length) == 0 || looksLikeData(buf, line);
}

// The first piece of a line longer than any encoded line is base64 (the
// MIME switch on): the body may be one long line.
bool longBase64Line(const char* buf, const vykio::LineRead& line) {
  if (!mimeDecoding || line.text <= bodyline::MaxEncodedText) return false;
  int kept = static_cast<int>(std::strcspn(buf, "\r\n"));
  if (kept <= bodyline::MaxEncodedText) return false;
  // A whole line read, not a piece: its padding ends it.
  if (!line.cut)
    for (int pad = 0; pad < 2 && kept > 0 && buf[kept - 1] == '='; ++pad) --kept;
  return charclass::allBase64(buf, kept < 1000 ? kept : 1000);
}

// A line of dashes ("-----", as mpack closes a mail) is a separator or a
// boundary: the one such line XX could read has padding no encoder writes.
bool dashesOnly(const char* buf) {
  const size_t n = std::strspn(buf, "-");
  return n >= 2 && vykio::isBlankLine(buf + n);
}

// What checkIfBegin answers for a line the scanner read. A line too long
// for any encoded line is text, whatever its characters.
int classify(char* buf, const vykio::LineRead& line, vykio::Reader* in, bool announced = false, bool multipart = false) {
  // The text the string tests see: up to the line end, or to a NUL.
  const int text = line.cut || line.nul ? static_cast<int>(std::strcspn(buf, "\r\n")) : line.text;
  if (dashesOnly(buf)) return 0;
  // In a multipart mail "--alt" is its boundary, though it reads as an XX
  // line of one byte.
  if (multipart && isBoundaryLine(buf)) return 0;
  if (line.text > bodyline::MaxEncodedText) {
    // A start line of any length (yEnc names run long): typed as short
    // ones are.
    if (isStartLine(buf) || yenc::isBase64BeginLine(buf) || buf[0] == ':') return beginsHere(buf, in, text);
    // A base64 body a header announced, written as one long line.
    if (announced && longBase64Line(buf, line)) {
      in->stepBack(line.bytes);
      fnames[pointer]->type = 3;
      return 3;
    }
    return 0;
  }
  return beginsHere(buf, in, text);
}

// Whether the line may be a short UU line (what LinesAbove looks for):
// all but its last character of UU's alphabet, and short.
bool mayBeShort(const char* buf, const vykio::LineRead& line) {
  if (line.cut || line.nul) return charclass::mayBeShortUU(buf, line.text, line.cut, bodyline::MaxEncodedText);
  return line.text <= bodyline::MaxEncodedText && (line.text < 2 || charclass::allUU(buf, line.text - 1));
}

// A zero-count line or an "end" line closes a UU or XX body and starts
// nothing: the run takes it with it, as it always has.
bool closesBody(int type, const char* buf, const vykio::LineRead& line) {
  if (type != 1 && type != 2) return false;
  const bodyline::Kind k = bodyline::judge(buf, line, type == 2);
  return k == bodyline::Kind::ZeroCount || k == bodyline::Kind::End || k == bodyline::Kind::Stop;
}

// The search of checkfile. Answers whether a run was found, so that a run
// at the very start of a file, whose position is 0, still counts. A single
// base64 line that no MIME header announced (a word such as "Thanks!") is
// no run. The line that ends a run is left to be read again: it may start
// the next section.
// What the run showed of itself: the length of its first line, how many
// lines it has, and the format its first line is of (a begin line starts
// UU and XX alike).
struct RunShape {
  int firstLength = 0;
  int lines = 0;
  int type = 0;
  void keep(Fnames& rec) const {
    rec.lineLength = static_cast<int16>(firstLength > 32767 ? 32767 : firstLength);
    rec.runLines = static_cast<int16>(lines > 32767 ? 32767 : lines);
    rec.sectionType = static_cast<signed char>(type);
  }
};

// The lines behind the run's line in buf that have its shape, passed
// straight from the reader's buffer: the run's line tests take every one of
// them (the same count character and length give the same answer, and
// shapedLines holds them to the same alphabet, BOUNDARY included), so only
// the first line of another shape is left to them. A part's body is read
// through here by every search that passes the part. The plain way
// (scanPrefilter off) tests every line.
size_t linesOfShape(vykio::Reader* in, int type, const char* buf, const vykio::LineRead& line) {
  if (!scanPrefilter || type < 1 || type > 3) return 0;
  fastgroups::LineShape shape;
  if (!shaped::shapeOf(in, buf, line, type != 3, shape)) return 0;
  using fastgroups::Alphabet;
  const Alphabet alphabet = type == 1 ? Alphabet::UU : type == 2 ? Alphabet::XX : Alphabet::Base64;
  const size_t stride = static_cast<size_t>(shape.stride);
  size_t taken = 0;
  for (;;) {
    size_t avail;
    const char* p = in->buffered(avail);
    const size_t want = std::min(avail / stride, shaped::PumpLines);
    if (want == 0) break;
    const size_t n = fastgroups::shapedLines(alphabet, p, want, shape);
    in->take(n * stride);
    taken += n;
    if (n < want) break;
    if (messageQueueHook) messageQueueHook();
    if (stopDecoding) break;
  }
  return taken;
}

bool findRun(vykio::Reader* in, long& startpos, bool announced, RunShape* shape = nullptr) {
  startpos = in->ftell();
  char buf[RunLineSize];
  vykio::LineRead line;
  do {
    if (!in->readLine(buf, RunLineSize, line)) return false;
    // A cancelled run reads no further.
    if (stopDecoding) return false;
  } while (buf[0] == '\0' || check4length(buf, line) == 0 || dashesOnly(buf));
  int type;
  if (line.cut && announced && longBase64Line(buf, line)) {
    in->stepBack(line.bytes);
    type = 3;
  } else {
    type = line.cut ? 0 : checkIfEncLine(buf, in);
  }
  if (type == 0) {
    in->seekTo(startpos);
    return false;
  }
  int lines = 0;
  const int firstLength = line.text;
  for (;;) {
    if (!in->readLine(buf, RunLineSize, line)) break;
    if (vykio::isBlankLine(buf)) break;
    const int length = check4length(buf, line);
    if (stopDecoding) break;
    const int t = line.cut ? (type == 3 && announced && longBase64Line(buf, line) ? 0 : -1)
                  : type == 3 ? checkIfMimeBodyLine(buf, length)
                              : checkIfType(type, buf, length);
    if (t == -1) {
      if (!stopDecoding && !closesBody(type, buf, line)) in->stepBack(line.bytes);
      break;
    }
    ++lines;
    lines += static_cast<int>(linesOfShape(in, type, buf, line));
  }
  if (type == 3 && !announced && (lines < 2 || !bareBase64Length(firstLength))) {
    in->seekTo(startpos);
    return false;
  }
  if (shape) {
    shape->type = type;
    shape->firstLength = firstLength;
    // The first pass of the loop read the first line again.
    shape->lines = lines > 0 ? lines : 1;
  }
  return true;
}

// Does a run of at least two base64 lines start at the stream's position?
// The stream stays where it was.
bool twoBase64Lines(vykio::Reader* in) {
  const long back = in->ftell();
  char buf[RunLineSize];
  vykio::LineRead line;
  bool two = false;
  if (in->readLine(buf, RunLineSize, line) && !line.cut && bareBase64Length(line.text) &&
      in->readLine(buf, RunLineSize, line))
    two = !line.cut && !vykio::isBlankLine(buf) && checkIfMimeBodyLine(buf, check4length(buf, line)) == 0;
  in->seekTo(back);
  return two;
}

// After an encoded line the stream stands at its start again. When no run
// follows there, the next read must not return the same line: go on
// behind it.
void skipLine(vykio::Reader* in, bool startLine, const vykio::LineRead& line) {
  // The stream stands at the line's start: go on by its length (no ftell
  // per line, which costs a system call every time).
  if (!startLine) in->stepOver(line.bytes);
}

// Behind a base64 line: more of them and then "====". The stream stays;
// when there is no "====", `lines` says how many lines behind need not be
// looked at again.
bool base64PartFollows(vykio::Reader* in, int& lines) {
  const long back = in->ftell();
  char buf[RunLineSize];
  vykio::LineRead line;
  int n = 0;
  bool found = false;
  while (in->readLine(buf, RunLineSize, line)) {
    if (std::strncmp(buf, "====", 4) == 0 && vykio::isBlankLine(buf + 4)) {
      found = true;
      break;
    }
    if (!yenc::isBase64Line(buf, line)) break;
    ++n;
  }
  in->seekTo(back);
  lines = found ? 0 : n;
  return found;
}

// "Content-Type: multipart/...": the sections below lie between its
// boundaries.
bool startsMultipart(const char* buf) {
  if (!vykio::startsWithNoCase(buf, "content-type:")) return false;
  const char* p = buf + 13;
  while (*p == ' ' || *p == '\t') ++p;
  return vykio::startsWithNoCase(p, "multipart/");
}

// What a MIME header line says to the scan. The lines that matter here
// all begin "Content-".
struct ContentLine {
  bool announces = false;  // a base64 body below (announcesBase64)
  bool encoding = false;   // "Content-Transfer-Encoding: base64"
  bool multipart = false;  // "Content-Type: multipart/..."
  bool qp = false;         // "Content-Transfer-Encoding: quoted-printable"
  explicit ContentLine(const char* buf) {
    if ((buf[0] | 0x20) != 'c') return;
    announces = announcesBase64(buf);
    encoding = isBase64Encoding(buf);
    multipart = startsMultipart(buf);
    qp = !encoding && qp::isEncoding(buf);
  }
};

// The boundaries a multipart Content-Type field declares, its folded lines
// and all. Fed every line, in order.
struct BoundaryField {
  std::string field;
  void note(const char* buf, const ContentLine& content, Boundaries& boundaries) {
    const bool continued = (buf[0] == ' ' || buf[0] == '\t') && !field.empty();
    if (continued) {
      if (field.size() >= 4096) return;
      field += buf;
    } else if (content.multipart) {
      field = buf;
    } else {
      if (!field.empty()) field.clear();
      return;
    }
    boundaries.keep(declaredBoundary(field.c_str()));
  }
};

// The header block of a MIME part, from the start of the input, a
// boundary line or a mailbox's "From " line to the first blank line: a
// part whose transfer encoding is quoted-printable and whose
// Content-Disposition or Content-Type names a file is an attachment, its
// body behind that blank line. A quoted-printable part without a name is
// text. Fed every line, in order.
class PartHeaders {
 public:
  explicit PartHeaders(bool inHeaders) : inHeaders_(inHeaders) {}
  // True at the blank line behind the header block of a named
  // quoted-printable part.
  // What qpBodyFollows does with an inert line, whatever the line.
  void passInert() {
    afterBlank_ = false;
    if (inHeaders_) field_ = nullptr;
  }
  bool qpBodyFollows(const char* buf, const ContentLine& content) {
    const bool afterBlank = afterBlank_;
    afterBlank_ = false;
    if (vykio::isBlankLine(buf)) {
      const bool named = inHeaders_ && qp_ && (nameIn(type_) || nameIn(disposition_));
      inHeaders_ = qp_ = false;
      type_.clear();
      disposition_.clear();
      afterBlank_ = true;
      return named;
    }
    if (isBoundaryLine(buf) || (afterBlank && std::strncmp(buf, "From ", 5) == 0)) {
      inHeaders_ = true;
      qp_ = false;
      type_.clear();
      disposition_.clear();
      field_ = nullptr;
      return false;
    }
    if (!inHeaders_) return false;
    if ((buf[0] == ' ' || buf[0] == '\t') && field_) {
      if (field_->size() < 4096) *field_ += buf;
      return false;
    }
    field_ = nullptr;
    if (content.qp) qp_ = true;
    if (vykio::startsWithNoCase(buf, "content-type:")) field_ = &type_;
    if (vykio::startsWithNoCase(buf, "content-disposition:")) field_ = &disposition_;
    if (field_) *field_ = buf;
    return false;
  }

 private:
  static bool nameIn(const std::string& field) {
    if (field.empty()) return false;
    char name[FnameSize];
    mimeFileName(field.c_str(), name, sizeof name);
    return name[0] != '\0';
  }
  bool inHeaders_;
  bool afterBlank_ = false;
  bool qp_ = false;
  std::string type_, disposition_;
  std::string* field_ = nullptr;
};

// A base64 attachment whose body is empty, as mailers write a file of no
// bytes: its part's headers announce a named base64 body, and behind their
// blank line comes the next boundary. Fed every line, in order.
struct EmptyAttachment {
  bool named = false, base64 = false, pending = false;
  // True at the boundary line that closes such a body.
  bool closes(const char* buf, const ContentLine& content) {
    if (isBoundaryLine(buf)) {
      const bool empty = pending;
      named = base64 = pending = false;
      return empty;
    }
    if (vykio::isBlankLine(buf)) {
      if (named && base64) pending = true;
      named = base64 = false;
      return false;
    }
    pending = false;
    if (content.encoding)
      base64 = true;
    else if (content.announces)
      named = true;
    return false;
  }
};

}  // namespace

BeginLine judgeBeginLine(const char* buf, vykio::Reader* in) {
  char name[FnameSize];
  int digits = 0;
  if (yenc::isBase64BeginLine(buf) || !beginLineName(buf, name, sizeof name, &digits)) return BeginLine::None;
  if (digits >= 3) return BeginLine::Encoder;
  char next[RunLineSize];
  vykio::LineRead line;
  if (!in->peekText(next, RunLineSize, line, 8)) return BeginLine::Prose;
  const bodyline::Kind k = bodyline::judge(next, line, false);
  const bool body = k == bodyline::Kind::Data || k == bodyline::Kind::ZeroCount ||
                    bodyline::judge(next, line, true) == bodyline::Kind::Data;
  return body ? BeginLine::Encoder : BeginLine::Prose;
}

namespace {

bool proseBeginLine(const char* buf, vykio::Reader* in) { return judgeBeginLine(buf, in) == BeginLine::Prose; }

// A begin line that names its file starts a section whatever follows it
// (lines that lost their blanks, text, nothing): the decoding run answers
// for it as for any, and a record of the sections behind it must not hold
// it. The stream stays.
bool namedBeginLine(const char* buf, vykio::Reader* in) { return judgeBeginLine(buf, in) == BeginLine::Encoder; }

// The next line is an end line; the stream stays.
bool endLineFollows(vykio::Reader* in) {
  char next[RunLineSize];
  vykio::LineRead line;
  if (!in->readLine(next, RunLineSize, line)) return false;
  in->stepBack(line.bytes);
  return vykio::isEndLine(next);
}

// Behind a begin line: the zero-count line of an empty file's body. The
// stream goes on behind it when it is one, else stays.
bool emptyBodyFollows(vykio::Reader* in) {
  char buf[RunLineSize];
  vykio::LineRead line;
  if (!in->readLine(buf, RunLineSize, line)) return false;
  if (bodyline::zeroCountType(buf, line) != 0) return true;
  in->stepBack(line.bytes);
  return false;
}

}  // namespace

namespace {

// A further section of `rec`'s file joins the run: a record of the same
// file, scanned, put in the chain behind `after` where its place in the
// file is (the region of the record before it ends where it begins).
void adoptSection(Fnames* rec, Fnames* section, Fnames* after) {
  section->options = static_cast<signed char>(section->options | OptNameKnown);
  section->fname = rec->fname;
  section->inpath = rec->inpath;
  section->outpath = rec->outpath;
  section->status = 1;
  section->scanstatus = 1;
  section->scannedWith = scanSwitches();
  section->ifiles = 0;
  section->nextFname = after->nextFname;
  after->nextFname = section;
  ++entries;
  rec->ifiles = add16(rec->ifiles, 1);
  fnames.addItem(section);
}

}  // namespace

void registerSection(vykio::Reader* in) {
  Fnames* rec = fnames[pointer];
  Fnames* section = newSectionRecord();
  section->begin = in->ftell();
  section->multipart = rec->multipart;
  section->boundaries = rec->boundaries;
  adoptSection(rec, section, rec);
}

long checkfile(vykio::Reader* in) {
  long startpos = 0;
  return findRun(in, startpos, true) ? startpos : 0;
}

namespace {

// A line by which scanFile may learn more of a record than its numbers: a
// start line, a header field of a subject, an id or a MIME part, or a MIME
// name anywhere in it. Every other line that is no BinHex line and starts
// no section changes at most the record's numbers when scanFile reads it.
bool tellsMoreThanNumbers(const char* buf) {
  return isStartLine(buf) || vykio::startsWithNoCase(buf, "content") || vykio::startsWithNoCase(buf, "subject") ||
         vykio::startsWithNoCase(buf, "message-id:") || vykio::startsWithNoCase(buf, "references:") ||
         vykio::startsWithNoCase(buf, "in-reply-to:") || std::strstr(buf, "Content-Type:") != nullptr;
}

}  // namespace

void scan(vykio::Reader* in) {
  Fnames* rec = fnames[pointer];
  Fnames* tempFname = newSectionRecord();
  tempFname->begin = in->ftell();
  Fnames* fpoint = rec;
  const signed char oldType = rec->type;
  char buf[LineSize];
  vykio::LineRead line;
  HeaderBlock header;
  bool announced = false;
  bool multipart = rec->multipart != 0;
  Boundaries boundaries = rec->boundaries;
  BoundaryField boundaryField;
  EmptyAttachment empties;
  // The scan starts behind a section, in a body.
  PartHeaders parts(false);
  int noPeek = 0;
  // The text read since the last section's end is plain text (see
  // Fnames::plainText): inert lines, and lines that tell nothing more than
  // numbers. A BinHex body left open by the decoder makes lines of its
  // alphabet count as its own.
  const bool plainScan = !binhex::awaitsNextPart();
  bool plain = plainScan;
  // What the tests of inert lines would do, without them.
  auto passedInert = [&](size_t lines) {
    header.passInert();
    boundaryField.field.clear();
    parts.passInert();
    if (mimeDecoding) empties.pending = false;
    noPeek = lines >= static_cast<size_t>(noPeek) ? 0 : noPeek - static_cast<int>(lines);
  };
  // Behind an inert line the next ones are judged in the reader's buffer;
  // the one that stops them needs no inert test again.
  bool fromBuffer = false, refused = false;
  for (;;) {
    // A cancelled run reads no further, and the file is not scanned.
    if (stopDecoding) break;
    if (fromBuffer && scanPrefilter && !binhex::awaitsNextPart()) {
      fromBuffer = false;
      if (const size_t lines = passInertLines(in, -1, LineSize, &refused)) {
        passedInert(lines);
        continue;
      }
    }
    const bool judged = refused;
    fromBuffer = refused = false;
    if (!in->readLine(buf, LineSize, line)) {
      fnames[pointer]->scanstatus = 1;
      fnames[pointer]->scannedWith = scanSwitches();
      // The text behind the last section is that section's record's to
      // answer for, read to the end.
      if (fpoint != rec && !plain) fpoint->plainText = 0;
      break;
    }
    // An inert line: what its tests would do, without them.
    if (scanPrefilter && !judged && !binhex::awaitsNextPart() && inertLine(buf, line)) {
      passedInert(1);
      fromBuffer = true;
      continue;
    }
    if (plain && tellsMoreThanNumbers(buf)) plain = false;
    const Numbers before(*tempFname);
    if (header.numbersAllowed(buf) && !looksLikeData(buf, line)) {
      // The header of the next section: what its Subject says is kept for
      // the record, so that no test reads it again.
      if (header.inHeader() && vykio::startsWithNoCase(buf, "subject:")) keepSubject(buf, *tempFname);
      parse4part(buf, *tempFname);
    }
    const ContentLine content(buf);
    if (content.announces) announced = true;
    if (content.encoding) rec->attachment = static_cast<signed char>(rec->attachment | AttachmentBase64);
    // The further sections of a multipart mail lie between its boundaries
    // too, though their own headers do not say so.
    if (content.multipart) multipart = true;
    boundaryField.note(buf, content, boundaries);
    const bool qpBody = parts.qpBodyFollows(buf, content);
    if (qpBody) rec->attachment = static_cast<signed char>(rec->attachment | AttachmentQp);
    const bool qpSection = qpBody && mimeDecoding;
    const bool emptyBody = mimeDecoding && empties.closes(buf, content);
    const bool startLine = isStartLine(buf);
    const int enc = emptyBody ? 3 : qpSection ? qp::Type : classify(buf, line, in, false, multipart);
    if (stopDecoding) break;
    // A later part of a "begin-base64" file: base64 lines up to "====",
    // whatever the MIME switch says and however short.
    bool base64Part = false;
    if (noPeek > 0) --noPeek;
    if (enc == 0 && noPeek == 0 && yenc::isBase64Line(buf, line)) {
      base64Part = base64PartFollows(in, noPeek);
      if (!base64Part) {
        before.restore(*tempFname);
        continue;
      }
    }
    // A BinHex body the part above left open goes on here: the next part of
    // a posting saved into the same file.
    const bool binhexPart = enc == 0 && !base64Part && binhex::awaitsNextPart() && binhex::isBodyLine(buf, line);
    if (binhexPart) in->stepBack(line.bytes);
    if (enc == 0 && !base64Part && !binhexPart) continue;
    if (enc == binhex::Type || binhexPart) plain = false;
    if (!startLine) before.restore(*tempFname);
    long runStart;
    RunShape shape;
    // The kind of section found here, for reports; its type is decided when
    // it is decoded.
    signed char kind = static_cast<signed char>(enc);
    if (emptyBody) {
      // Its boundary closes it; the next part's headers are the next
      // record's.
    } else if (qpSection) {
      // Its body reaches to the boundary that ends it.
      tempFname->multipart = multipart ? 1 : 0;
      tempFname->boundaries = boundaries;
      qp::skipBody(in, *tempFname);
      kind = qp::Type;
    } else if (base64Part) {
      yenc::skipBase64Body(in);
      kind = yenc::Base64Type;
    } else if (enc == binhex::Type || binhexPart) {
      // Its lines are no run of the other formats: the section reaches to
      // its closing ':' (or to the end of the part).
      if (buf[0] == ':') binhexStart(tempFname, in);
      if (!binhex::skipBody(in)) {
        skipLine(in, false, line);
        continue;
      }
      kind = binhex::Type;
    } else if (enc == 1 && yenc::isBase64BeginLine(buf)) {
      checkIfStartBegin(tempFname, buf);
      yenc::skipBase64Body(in);
      kind = yenc::Base64Type;
    } else if (enc == 1 && yenc::isBeginLine(buf)) {
      // Its lines are no run of the other formats: the section reaches to
      // its "=yend" line.
      long size = -1;
      if (yenc::number(buf, "size", size)) tempFname->ySize = size;
      checkIfStartBegin(tempFname, buf);
      yenc::skipBody(in);
      kind = yenc::Type;
    } else if (!findRun(in, runStart, announced, &shape) && !(startLine && emptyBodyFollows(in)) &&
               !(startLine && namedBeginLine(buf, in))) {
      // Too short for a MIME run: the later part of a "begin-base64" file
      // may still be one.
      int ignored = 0;
      if (enc != 3 || startLine || !base64PartFollows(in, ignored)) {
        skipLine(in, startLine, line);
        continue;
      }
      yenc::skipBase64Body(in);
      kind = yenc::Base64Type;
    } else {
      // A run of UU or XX lines with no start line: scanFile finds the same
      // run where the scan found it, and the section's text is plain.
      tempFname->plainText = plain && !startLine && (enc == 1 || enc == 2) ? 1 : 0;
      checkIfStartBegin(tempFname, buf);
      if (shape.type) kind = static_cast<signed char>(shape.type);
    }
    shape.keep(*tempFname);
    tempFname->sectionType = kind;
    // Its header was read: what it said of a series is known.
    tempFname->subjectKnown = 1;
    if (multipart) tempFname->multipart = 1;
    tempFname->boundaries = boundaries;
    adoptSection(rec, tempFname, fpoint);
    fpoint = tempFname;
    tempFname = newSectionRecord();
    tempFname->begin = in->ftell();
    announced = false;
    plain = plainScan;
  }
  // A cancelled scan knows nothing of the text it did not read.
  if (stopDecoding && fpoint != rec) fpoint->plainText = 0;
  rec->type = oldType;
  freeSectionRecord(tempFname);
}

namespace {

// A scanned file is read again only when it may hold the expected part:
// its own numbers are the expected ones (by part and parts, or by the
// subject numbering of the series), or nothing is expected yet and it has
// a known section start.
bool worthReading(const Fnames& rec, const FInfo& expected) {
  if (rec.part == expected.part && rec.of == expected.of) return true;
  if (expected.sLine[0] && rec.aolPart == expected.aolPart && rec.aolOf == expected.aolOf) return true;
  if (expected.part != 0) return false;
  return (rec.options & OptNameKnown) != 0;
}

}  // namespace

bool scannedPartWorthReading(const Fnames& rec, const FInfo& expected) { return worthReading(rec, expected); }

namespace {

// A series is being written and its next part looked for.
bool expecting(const FInfo& e) { return e.part != 0 || e.of != 0 || e.aolPart != 0 || e.aolOf != 0; }

// The Message-ID and References of the article or mail, read from its
// header block, folded lines and all.
struct HeaderIds {
  bool inReferences = false;
  void note(const char* buf, bool inHeader, Fnames& rec) {
    if (!inHeader) {
      inReferences = false;
      return;
    }
    const bool continued = buf[0] == ' ' || buf[0] == '\t';
    if (continued) {
      if (inReferences) membership::noteIds(buf, rec, true);
      return;
    }
    inReferences = vykio::startsWithNoCase(buf, "references:") || vykio::startsWithNoCase(buf, "in-reply-to:");
    if (inReferences || vykio::startsWithNoCase(buf, "message-id:")) membership::noteIds(buf, rec, false);
  }
};

// The name a section's own start line gives: a begin line's, a "=ybegin"
// line's, or its MIME header's; empty for a section that names nothing.
void sectionName(const char* buf, const Fnames& rec, int enc, char* out, size_t size, vykio::Reader* in) {
  out[0] = '\0';
  if (enc == binhex::Type) {
    if (buf[0] == ':') binhex::name(in, out, size);
    return;
  }
  if (yenc::isBeginLine(buf)) {
    yenc::name(buf, out, size);
    return;
  }
  if (vykio::startsWithNoCase(buf, "begin")) {
    beginLineName(buf, out, size);
    return;
  }
  if ((enc == 3 || enc == qp::Type) && rec.type == enc)
    copyString(out, rec.mimeName[0] ? rec.mimeName : rec.outFname, size);
}

}  // namespace

int scanFile(vykio::Reader* in, FInfo& expectedInfo) {
  int fnamefound = 0;
  Fnames* rec = fnames[pointer];
  if (rec->status == 0) return 0;
  // The reads the run owes the record come first, as they would have.
  if (rec->readsOwed > 0) {
    while (rec->readsOwed > 0 && !stopDecoding) {
      --rec->readsOwed;
      FInfo nothing;
      scanFile(in, nothing);
    }
    if (stopDecoding) return 0;
  }
  if (rec->scanstatus == 1 && !worthReading(*rec, expectedInfo)) return 0;
  in->seekTo(rec->begin);
  // A scanned record holds the text up to the next section the scan found:
  // what lies behind that is the next record's to answer for. Reading on
  // would read the rest of the file at every step of every search.
  long regionEnd = -1;
  if (rec->scanstatus == 1 && rec->nextFname && isSectionRecord(rec->nextFname) &&
      rec->nextFname->begin > rec->begin)
    regionEnd = rec->nextFname->begin;
  rec->subject.clear();
  rec->subjectPart = -1;
  rec->subjectOf = 0;
  // Once read from its start, the record's header is known, whatever the
  // scan answers (a cancelled scan knows nothing).
  struct KnownOnReturn {
    Fnames* rec;
    ~KnownOnReturn() { rec->subjectKnown = stopDecoding ? 0 : 1; }
  } known{rec};
  rec->startName = 0;
  // Read afresh with the text they come from.
  rec->messageId = 0;
  rec->referenceCount = 0;
  char buf[LineSize];
  vykio::LineRead line;
  HeaderBlock header;
  HeaderIds ids;
  bodyline::LinesAbove stripped;
  EmptyAttachment empties;
  PartHeaders parts(rec->begin == 0);
  BoundaryField boundaryField;
  bool announced = false;
  // A MIME field naming the file, with the continuation lines it is
  // folded over.
  std::string mimeField;
  // A line at the next section's start or behind it is the next record's,
  // and so is what it says (a name in that section's header is no evidence
  // for this one).
  const bool prefilter = scanPrefilter && expectedInfo.type != binhex::Type;
  // A line names the file looked for whatever it says: no name is looked
  // for, or this is the series' own first record.
  const bool anyLineNames = !expectedInfo.fname[0] || rec->firstFile == expectedInfo.firstFile;
  // An inert line: what its tests would do, without them (a name looked
  // for must be found first).
  auto passedInert = [&] {
    fnamefound = 1;
    header.passInert();
    ids.inReferences = false;
    boundaryField.field.clear();
    parts.passInert();
    mimeField.clear();
    if (mimeDecoding) empties.pending = false;
    stripped.clear();
  };
  // Behind an inert line the next ones are judged in the reader's buffer;
  // the one that stops them needs no inert test again.
  bool fromBuffer = false, refused = false;
  while (!stopDecoding && (regionEnd < 0 || in->ftell() < regionEnd)) {
    if (fromBuffer) {
      fromBuffer = false;
      if (passInertLines(in, regionEnd, LineSize, &refused)) {
        passedInert();
        continue;
      }
    }
    const bool judged = refused;
    refused = false;
    if (!in->readLine(buf, LineSize, line)) break;
    if (prefilter && !judged && (fnamefound == 1 || anyLineNames) && inertLine(buf, line)) {
      passedInert();
      fromBuffer = true;
      continue;
    }
    const Numbers before(*rec);
    const bool numbersOk = header.numbersAllowed(buf) && !looksLikeData(buf, line);
    const int foundBefore = fnamefound;
    // Numbers a line may not give are put back below: not read at all.
    if (numbersOk)
      parse(buf, expectedInfo, *rec, fnamefound);
    else
      parseNoNumbers(buf, expectedInfo, *rec, fnamefound);
    ids.note(buf, header.inHeader(), *rec);
    const ContentLine content(buf);
    if (content.multipart) rec->multipart = 1;
    boundaryField.note(buf, content, rec->boundaries);
    const bool qpBody = parts.qpBodyFollows(buf, content);
    if (qpBody) rec->attachment = static_cast<signed char>(rec->attachment | AttachmentQp);
    // A short name ("..", "a") stands in encoded data by chance: only text
    // names a file.
    if (!foundBefore && fnamefound && rec->firstFile != expectedInfo.firstFile && encodedData(buf, line)) fnamefound = 0;
    if (!numbersOk) before.restore(*rec);
    if (numbersOk && vykio::startsWithNoCase(buf, "subject:")) keepSubject(buf, *rec);
    followMimeField(buf, mimeField, *rec);
    if (content.announces) announced = true;
    if (content.encoding) rec->attachment = static_cast<signed char>(rec->attachment | AttachmentBase64);
    const bool startLine = isStartLine(buf);
    int enc;
    if (mimeDecoding && empties.closes(buf, content)) {
      // An empty body: the section is read from its closing boundary.
      in->stepBack(line.bytes);
      rec->type = 3;
      enc = 3;
    } else if (mimeDecoding && qpBody) {
      // A named quoted-printable body starts at the next line.
      rec->type = qp::Type;
      enc = qp::Type;
    } else if (expectedInfo.type == yenc::Base64Type && !startLine && yenc::isBase64Line(buf, line)) {
      // A "begin-base64" series goes on in base64 lines, MIME switch or not.
      in->stepBack(line.bytes);
      rec->type = yenc::Base64Type;
      enc = yenc::Base64Type;
    } else if (expectedInfo.type == binhex::Type && !startLine && buf[0] != ':' && binhex::isBodyLine(buf, line)) {
      // A BinHex series goes on in lines of its alphabet.
      in->stepBack(line.bytes);
      rec->type = binhex::Type;
      enc = binhex::Type;
    } else {
      enc = classify(buf, line, in, announced, rec->multipart != 0);
    }
    if (stopDecoding) break;
    if (enc == 1 && startLine && proseBeginLine(buf, in)) enc = 0;
    // The closing lines of a UU or XX file posted as a part of their own
    // (a file that filled its last part exactly): a body of no data lines.
    if (enc == 0 && expecting(expectedInfo) && (expectedInfo.type == 1 || expectedInfo.type == 2) &&
        bodyline::zeroCountType(buf, line) != 0 && endLineFollows(in)) {
      in->stepBack(line.bytes);
      rec->type = expectedInfo.type;
      enc = rec->type;
    }
    if (enc == 0) {
      // Only a short UU line counts; any other is noted as nothing.
      if (mayBeShort(buf, line))
        stripped.note(buf, line);
      else
        stripped.clear();
      continue;
    }
    if (enc == 3 && !startLine && !announced && !twoBase64Lines(in)) {
      // A word that looks like base64: text, numbers and all.
      skipLine(in, startLine, line);
      stripped.clear();
      continue;
    }
    if (!startLine) before.restore(*rec);
    // The lines that lost their blanks just above this body line belong
    // to the body.
    const long strippedAbove = enc == 1 && !startLine ? stripped.above(in, buf) : 0;
    stripped.clear();

    // A later part of a yEnc file names the file too, but starts nothing.
    long ypart = 0;
    const bool yencLine = yenc::isBeginLine(buf);
    const bool laterPart = yencLine && yenc::number(buf, "part", ypart) && ypart > 1;
    // The name the section gives itself, as its start line wrote it.
    char ownName[FnameSize];
    sectionName(buf, *rec, enc, ownName, sizeof ownName, in);
    if (ownName[0] && vykio::startsWithNoCase(buf, "begin"))
      rec->startName = membership::idHash(ownName, std::strlen(ownName));
    // A BinHex section names its file in its header; lines that go on with
    // a body begun in an earlier part name nothing.
    const bool binhexLine = enc == binhex::Type;
    const bool binhexStartLine = binhexLine && buf[0] == ':';
    const char* named = laterPart                                 ? nullptr
                        : binhexLine                              ? (binhexStartLine ? binhexStart(rec, in) : nullptr)
                                                                  : checkIfStartBegin(rec, buf);
    if (const char* tempfiledest = named) {
      rec->options = static_cast<signed char>(rec->options | OptFirstFile);
      if (expectedInfo.part == 0 && expectedInfo.of == 0 && expectedInfo.aolPart == 0 &&
          expectedInfo.aolOf == 0 && !(rec->options & OptScanning)) {
        copyString(expectedInfo.fname, tempfiledest, sizeof expectedInfo.fname);
        expectedInfo.firstFile = rec;
        expectedInfo.part = add16(rec->part, 1);
        expectedInfo.of = rec->of;
        std::memcpy(expectedInfo.sLine, rec->sLine, sizeof expectedInfo.sLine);
        expectedInfo.aolPart = add16(rec->aolPart, 1);
        expectedInfo.aolOf = rec->aolOf;
        expectedInfo.type = rec->type;
        copyString(expectedInfo.partialId, rec->partialId, sizeof expectedInfo.partialId);
        copyString(expectedInfo.subject, rec->subject, sizeof expectedInfo.subject);
        expectedInfo.messageId = rec->messageId;
        for (int i = 0; i < 8; ++i) expectedInfo.thread[i] = i < rec->referenceCount ? rec->references[i] : 0;
        expectedInfo.ySize = rec->ySize;
        expectedInfo.multipart = rec->multipart;
        expectedInfo.firstPart = rec->part;
        return 2;
      }
    }

    // A quoted-printable attachment is a file of its own.
    if (expecting(expectedInfo) && enc != qp::Type) {
      membership::Section section;
      section.nameInText = fnamefound == 1;
      section.name = ownName;
      section.yenc = yencLine;
      section.binhexBody = binhexLine && !binhexStartLine;
      section.binhexStart = binhexStartLine;
      // The queue's first parts are read only when a subject stem alone
      // could tie this part to the series.
      const int fitting = membership::stemMayTie(expectedInfo, *rec) && firstPartsFitting
                              ? firstPartsFitting(rec->subject, expectedInfo.of, expectedInfo.firstFile)
                              : -1;
      if (membership::judge(expectedInfo, *rec, section, fitting) == membership::Verdict::Joins) {
        if (rec->part == expectedInfo.part && rec->of == expectedInfo.of)
          expectedInfo.part = add16(expectedInfo.part, 1);
        else
          expectedInfo.aolPart = add16(expectedInfo.aolPart, 1);
        membership::joined(expectedInfo, *rec);
        // The part's body is read as the series' body.
        if (expectedInfo.multipart) rec->multipart = 1;
        if (strippedAbove) in->stepBack(strippedAbove);
        return 1;
      }
    }

    long runStart;
    RunShape shape;
    if (enc == 1 && rec->type == yenc::Type) {
      yenc::skipBody(in);
    } else if (binhexLine) {
      // A line the body's reader does not take starts no section.
      if (!binhex::skipBody(in)) {
        skipLine(in, false, line);
        continue;
      }
    } else if (rec->type == yenc::Base64Type) {
      yenc::skipBase64Body(in);
    } else if (enc == qp::Type) {
      qp::skipBody(in, *rec);
    } else if (!findRun(in, runStart, announced, &shape) && !(startLine && namedBeginLine(buf, in))) {
      skipLine(in, startLine, line);
      continue;
    }
    shape.keep(*rec);
    announced = false;
    // What named the file above this section said nothing of the next.
    fnamefound = 0;
    rec->startName = 0;
    if (rec->scanstatus != 0) {
      if (regionEnd >= 0 && in->ftell() >= regionEnd) break;
      continue;
    }
    rec->ifiles = add16(rec->ifiles, 1);
    break;
  }
  if (rec->scanstatus == 0) scan(in);
  if (add16(expectedInfo.part, expectedInfo.aolPart) == 0 && add16(expectedInfo.of, expectedInfo.aolOf) == 0 &&
      rec->ifiles == 0)
    return -1;
  return 0;
}
