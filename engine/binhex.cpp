#include "binhex.h"

#include <cstring>
#include <optional>

#include "check.h"
#include "completeness.h"
#include "parse.h"

namespace binhex {

ResourceFork resourceFork = nullptr;

namespace {

constexpr char Alphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
static_assert(sizeof Alphabet == 65, "64 characters");

struct Tables {
  signed char digit[256];
  std::uint16_t crc[256];
  Tables() {
    std::memset(digit, -1, sizeof digit);
    for (int i = 0; i < 64; ++i) digit[static_cast<unsigned char>(Alphabet[i])] = static_cast<signed char>(i);
    for (int i = 0; i < 256; ++i) {
      std::uint16_t c = static_cast<std::uint16_t>(i << 8);
      for (int k = 0; k < 8; ++k) c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
      crc[i] = c;
    }
  }
};
const Tables tables;

inline std::uint16_t crcByte(std::uint16_t crc, unsigned char b) {
  return static_cast<std::uint16_t>((crc << 8) ^ tables.crc[((crc >> 8) ^ b) & 0xFF]);
}

// One piece of a line: the whole line, or as much of a longer one as fits.
struct Piece {
  size_t n = 0;       // characters, line end aside
  long bytes = 0;     // taken from the stream
  bool start = true;  // it begins a line
  bool end = false;   // a line end (or the input's end) closes it
};

// Reads a piece of at most `size` characters; false at the end of the
// input. Lines end at LF, CR LF or a lone CR (a Macintosh's own files).
bool readPiece(vykio::Reader* in, char* buf, size_t size, Piece& p, bool start) {
  p = Piece{};
  p.start = start;
  for (;;) {
    const int c = in->getc();
    if (c == EOF) {
      p.end = true;
      return p.bytes > 0;
    }
    ++p.bytes;
    if (c == '\n') {
      p.end = true;
      return true;
    }
    if (c == '\r') {
      const int next = in->getc();
      if (next == '\n')
        ++p.bytes;
      else if (next != EOF)
        in->ungetc(next);
      p.end = true;
      return true;
    }
    buf[p.n++] = static_cast<char>(c);
    if (p.n == size) return true;
  }
}

bool blankPiece(const char* buf, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (buf[i] != ' ' && buf[i] != '\t') return false;
  return true;
}

// What a piece of a body holds: the alphabet's characters from `from` to
// `to`, and a closing ':' behind them, or text that is no part of a body.
struct Judged {
  bool text = false;
  bool opens = false, closes = false;
  size_t from = 0, to = 0;
};

// Where a body stands while its lines are judged. Encoders write every line
// but the ':' line and the last one in one width: a line of another width
// ("--" above a signature, a row of dashes, a short word) is text, though
// all its characters are the alphabet's. The first line behind the ':' line
// sets it, within one character of the ':' line's own width (which may or
// may not count the ':').
struct Lines {
  bool opened = false;
  size_t openWidth = 0;
  size_t width = 0;
};

Judged judge(const char* buf, size_t n, const Piece& p, Lines& lines) {
  Judged j;
  // Blanks a mailer left behind the line.
  while (n > 0 && (buf[n - 1] == ' ' || buf[n - 1] == '\t')) --n;
  size_t i = 0;
  if (!lines.opened) {
    if (!p.start || n == 0 || buf[0] != ':') {
      j.text = true;
      return j;
    }
    j.opens = true;
    i = 1;
  }
  j.from = i;
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(buf[i]);
    if (c == ':') {
      j.closes = true;
      break;
    }
    if (tables.digit[c] < 0) {
      j.text = true;
      return j;
    }
  }
  j.to = i;
  // The width of whole lines between the first and the last; a line read
  // in pieces is too long to be judged by it.
  if (j.opens && p.end) lines.openWidth = n;
  if (!j.opens && !j.closes && n > 0 && p.start && p.end) {
    if (lines.width == 0 && lines.openWidth > 1 && (n + 1 < lines.openWidth || n > lines.openWidth + 1))
      j.text = true;
    else if (lines.width == 0)
      lines.width = n;
    else if (n != lines.width)
      j.text = true;
  }
  if (!j.text) lines.opened = true;
  return j;
}

// Mac Roman's upper half in Unicode.
const std::uint16_t MacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

bool validUtf8(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    size_t k;
    if (c < 0x80)
      k = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      k = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      k = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      k = 3;
    else
      return false;
    if (n - i - 1 < k) return false;
    for (size_t m = 1; m <= k; ++m)
      if ((p[i + m] & 0xC0) != 0x80) return false;
    i += k + 1;
  }
  return true;
}

// The header's name as text of this system: a name in UTF-8 stays, any
// other is read as Mac Roman. A NUL ends it.
void nameText(const unsigned char* p, size_t n, char* out, size_t size) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] == 0) n = i;
  size_t o = 0;
  auto put = [&](unsigned char c) {
    if (o + 1 < size) out[o++] = static_cast<char>(c);
  };
  if (validUtf8(p, n)) {
    for (size_t i = 0; i < n; ++i) put(p[i]);
  } else {
    for (size_t i = 0; i < n; ++i) {
      const unsigned c = p[i] < 0x80 ? p[i] : MacRoman[p[i] - 0x80];
      // Keep whole characters only.
      const size_t need = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
      if (o + need >= size) break;
      if (c < 0x80) {
        put(static_cast<unsigned char>(c));
      } else if (c < 0x800) {
        put(static_cast<unsigned char>(0xC0 | (c >> 6)));
        put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
      } else {
        put(static_cast<unsigned char>(0xE0 | (c >> 12)));
        put(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
        put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
      }
    }
  }
  out[o] = '\0';
}

std::uint32_t be32(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The body's bytes as they come: 6-bit characters to bytes, the 0x90 runs
// undone, and the bytes laid out as header, forks and CRC-16s. A body that
// goes on in another part keeps its state from part to part.
class Body {
 public:
  enum Phase { HeaderBytes, Data, DataCrc, Resource, ResourceCrc, Done, BadHeader };

  // Where the forks go for this part; null discards.
  vykio::OutBlock* data = nullptr;
  vykio::OutBlock* resource = nullptr;
  // Asked for the resource fork's block at its first byte.
  vykio::OutBlock* (*openResource)(void*) = nullptr;
  void* openContext = nullptr;

  Lines lines;
  bool closed = false;
  Phase phase = HeaderBytes;
  Header header;
  bool dataGood = false, resourceGood = false;

  void characters(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      acc_ = (acc_ << 6) | static_cast<std::uint32_t>(tables.digit[static_cast<unsigned char>(p[i])]);
      bits_ += 6;
      if (bits_ >= 8) {
        bits_ -= 8;
        rle(static_cast<unsigned char>(acc_ >> bits_));
        acc_ &= (1u << bits_) - 1;
      }
      // The header alone is asked for: no more than it.
      if (headerOnly && phase != HeaderBytes) return;
    }
  }

  bool complete() const { return phase == Done; }
  bool good() const { return phase == Done && dataGood && resourceGood; }
  bool headerOnly = false;

 private:
  void rle(unsigned char b) {
    if (marker_) {
      marker_ = false;
      if (b == 0) {
        put(0x90);
        prev_ = 0x90;
        return;
      }
      // The count includes the byte before the marker.
      if (prev_ < 0) return;
      for (int k = 1; k < b; ++k) {
        put(static_cast<unsigned char>(prev_));
        if (phase >= Done) return;
      }
      return;
    }
    if (b == 0x90) {
      marker_ = true;
      return;
    }
    prev_ = b;
    put(b);
  }

  void put(unsigned char b) {
    switch (phase) {
      case HeaderBytes: {
        hdr_[have_++] = b;
        const size_t n = hdr_[0];
        if (n < 1 || n > MaxName) {
          phase = BadHeader;
          return;
        }
        if (have_ < n + 22) return;
        const std::uint16_t want = static_cast<std::uint16_t>(hdr_[n + 20] << 8 | hdr_[n + 21]);
        if (crc16(0, hdr_, n + 20) != want) {
          phase = BadHeader;
          return;
        }
        nameText(hdr_ + 1, n, header.name, sizeof header.name);
        const unsigned char* q = hdr_ + 1 + n + 1;
        std::memcpy(header.type, q, 4);
        header.type[4] = '\0';
        std::memcpy(header.creator, q + 4, 4);
        header.creator[4] = '\0';
        header.flags = static_cast<std::uint16_t>(q[8] << 8 | q[9]);
        header.dataLength = be32(q + 10);
        header.resourceLength = be32(q + 14);
        startFork(Data, header.dataLength);
        return;
      }
      case Data:
      case Resource: {
        crc_ = crcByte(crc_, b);
        vykio::OutBlock* to = phase == Data ? data : resourceBlock();
        if (to) {
          *to->room(1) = b;
          to->add(1);
        }
        if (--left_ == 0) {
          phase = phase == Data ? DataCrc : ResourceCrc;
          got_ = 0;
        }
        return;
      }
      case DataCrc:
      case ResourceCrc: {
        want_[got_++] = b;
        if (got_ < 2) return;
        const bool match = crc_ == static_cast<std::uint16_t>(want_[0] << 8 | want_[1]);
        if (phase == DataCrc) {
          dataGood = match;
          startFork(Resource, header.resourceLength);
        } else {
          resourceGood = match;
          phase = Done;
        }
        return;
      }
      case Done:
      case BadHeader:
        return;
    }
  }

  void startFork(Phase fork, std::uint32_t length) {
    crc_ = 0;
    got_ = 0;
    left_ = length;
    phase = length == 0 ? (fork == Data ? DataCrc : ResourceCrc) : fork;
  }

  vykio::OutBlock* resourceBlock() {
    if (!resource && !asked_ && openResource) {
      asked_ = true;
      resource = openResource(openContext);
    }
    return resource;
  }

 public:
  // A new part: the resource fork's stream is asked for afresh.
  void newPart() {
    asked_ = false;
    data = resource = nullptr;
  }

 private:
  std::uint32_t acc_ = 0;
  int bits_ = 0;
  bool marker_ = false;
  int prev_ = -1;
  unsigned char hdr_[MaxName + 22] = {};
  size_t have_ = 0;
  std::uint64_t left_ = 0;
  std::uint16_t crc_ = 0;
  unsigned char want_[2] = {};
  int got_ = 0;
  bool asked_ = false;
};

// What a start test reads at most: a header takes fewer than 240
// characters however it is coded.
constexpr size_t PeekPiece = 1024;
constexpr int PeekPieces = 8;

// The pieces of a body's lines; long lines are read in pieces of this size.
constexpr size_t PieceSize = 16384;
char pieceBuf[PieceSize];

// The body the last part of a file left unfinished, and the stream its
// data fork goes to.
struct Running {
  FILE* out = nullptr;
  bool live = false;
  Body body;
};
Running running;

}  // namespace

int digit(unsigned char c) { return tables.digit[c]; }

std::uint16_t crc16(std::uint16_t crc, const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) crc = crcByte(crc, p[i]);
  return crc;
}

bool startsHere(vykio::Reader* in, Header* header) {
  const long back = in->ftell();
  char buf[PeekPiece];
  Body body;
  body.headerOnly = true;
  Piece p;
  bool start = true;
  for (int k = 0; k < PeekPieces && body.phase == Body::HeaderBytes && readPiece(in, buf, sizeof buf, p, start); ++k) {
    start = p.end;
    const Judged j = judge(buf, p.n, p, body.lines);
    if (j.text) break;
    body.characters(buf + j.from, j.to - j.from);
    if (j.closes) break;
  }
  in->seekTo(back);
  const bool found = body.phase != Body::HeaderBytes && body.phase != Body::BadHeader;
  if (found && header) *header = body.header;
  return found;
}

bool isStartLine(const char* buf, vykio::Reader* in, long lineBytes) {
  if (buf[0] != ':') return false;
  // Most lines that begin with ':' are text: the first characters tell.
  for (int i = 1; i < 24 && buf[i] && buf[i] != '\r' && buf[i] != '\n'; ++i)
    if (buf[i] != ':' && digit(static_cast<unsigned char>(buf[i])) < 0) return false;
  const long behind = in->ftell();
  if (lineBytes < 0 || !in->stepBack(lineBytes)) return false;
  const bool found = startsHere(in);
  in->seekTo(behind);
  return found;
}

void name(vykio::Reader* in, char* out, size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  Header h;
  if (!startsHere(in, &h)) return;
  std::strncpy(out, h.name, size - 1);
  out[size - 1] = '\0';
  lastPathComponent(out);
}

bool isBodyLine(const char* buf, const vykio::LineRead& line) {
  if (line.cut || line.nul) return false;
  size_t n = static_cast<size_t>(line.text);
  while (n > 0 && (buf[n - 1] == ' ' || buf[n - 1] == '\t')) --n;
  if (n < 20) return false;
  Piece p;
  p.end = true;
  Lines lines;
  lines.opened = true;
  return !judge(buf, n, p, lines).text;
}

namespace {

// Characters a line holds without its line end and trailing blanks; 0 for
// a line that is cut or holds a NUL.
size_t textLength(const char* buf, const vykio::LineRead& line) {
  if (line.cut || line.nul) return 0;
  size_t n = static_cast<size_t>(line.text);
  while (n > 0 && (buf[n - 1] == ' ' || buf[n - 1] == '\t')) --n;
  return n;
}

bool hasMark(const char* buf, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(buf[i]);
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return true;
  }
  return false;
}

}  // namespace

bool isBodyRun(const char* buf, const vykio::LineRead& line, vykio::Reader* in) {
  const size_t n = textLength(buf, line);
  if (n < 40 || buf[0] == ':' || !isBodyLine(buf, line) || !hasMark(buf, n)) return false;
  char next[256];
  vykio::LineRead nextLine;
  const long back = in->ftell();
  bool run = false;
  if (in->readLine(next, sizeof next, nextLine)) {
    const size_t m = textLength(next, nextLine);
    Piece p;
    p.end = true;
    Lines lines;
    lines.opened = true;
    lines.width = n;
    const Judged j = judge(next, m, p, lines);
    run = m > 0 && !j.text && (j.closes ? m <= n + 1 : hasMark(next, m));
  }
  in->seekTo(back);
  return run;
}

bool skipBody(vykio::Reader* in) {
  Piece p;
  bool start = true, begun = false, took = false;
  Lines lines;
  while (!stopDecoding && readPiece(in, pieceBuf, PieceSize, p, start)) {
    start = p.end;
    // The windows stay alive, and Cancel is heard, line by line.
    if (messageQueueHook) messageQueueHook();
    if (!begun && p.start && blankPiece(pieceBuf, p.n)) continue;
    // A body begun in an earlier part goes on without ':'.
    if (!begun) lines.opened = !(p.n > 0 && pieceBuf[0] == ':');
    begun = true;
    const Judged j = judge(pieceBuf, p.n, p, lines);
    if (j.text) {
      if (p.start) in->stepBack(p.bytes);
      return took;
    }
    took = true;
    if (j.closes) return true;
  }
  return took;
}

namespace {

vykio::OutBlock* openResourceBlock(void* context) {
  auto* block = static_cast<std::optional<vykio::OutBlock>*>(context);
  FILE* f = resourceFork ? resourceFork(running.out) : nullptr;
  if (!f) return nullptr;
  block->emplace(f);
  return &**block;
}

}  // namespace

bool awaitsNextPart() { return running.live; }

void endBody() {
  running.live = false;
  running.out = nullptr;
}

int decode(vykio::Reader* in, FILE* out) {
  Fnames* rec = fnames[pointer];
  rec->type = Type;
  vykio::OutBlock data(out);
  std::optional<vykio::OutBlock> resource;
  Piece p;
  bool start = true, begun = false, took = false;
  Body* body = nullptr;
  auto handOver = [&] {
    bool ok = data.flush() || !data.failedWrite();
    if (resource) ok = (resource->flush() || !resource->failedWrite()) && ok;
    return ok;
  };
  while (readPiece(in, pieceBuf, PieceSize, p, start)) {
    start = p.end;
    if (messageQueueHook) messageQueueHook();
    if (stopDecoding) {
      if (p.start) in->stepBack(p.bytes);
      break;
    }
    if (!begun && p.start && blankPiece(pieceBuf, p.n)) continue;
    if (!begun) {
      begun = true;
      if (p.n > 0 && pieceBuf[0] == ':') {
        // A section of its own starts afresh.
        running.out = out;
        running.live = true;
        running.body = Body{};
      } else if (!(running.live && running.out == out)) {
        // Nothing here goes on with a body of this output.
        in->stepBack(p.bytes);
        return -1;
      }
      body = &running.body;
      body->newPart();
      body->data = &data;
      body->openResource = openResourceBlock;
      body->openContext = &resource;
    }
    const Judged j = judge(pieceBuf, p.n, p, body->lines);
    if (j.text) {
      // The next part's headers, a signature: the body stops here.
      if (p.start) in->stepBack(p.bytes);
      break;
    }
    took = true;
    body->characters(pieceBuf + j.from, j.to - j.from);
    if (j.closes) {
      body->closed = true;
      break;
    }
    if (body->phase == Body::BadHeader) break;
  }
  if (body) body->data = body->resource = nullptr;
  if (!handOver()) return -17;
  if (stopDecoding && !(body && body->complete())) return 0;
  // A part that holds no line of the body goes on with nothing.
  if (!body || !took) return -1;
  if (body->complete() || body->closed || body->phase == Body::BadHeader) {
    running.live = false;
    return body->good() ? 1 : CheckFailed;
  }
  // The body stops before its end: in a part before the last, the next part
  // goes on with it.
  if (stopDecoding || completeness::beforeLast(*rec)) return 0;
  running.live = false;
  return -1;
}

}  // namespace binhex
