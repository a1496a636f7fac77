/*
 * Checks a vykio::Reader against a simple model that keeps the whole text in memory and a position
 * in it. A string of bytes is decoded into moves, and each move is made on both sides, comparing
 * answers, buffers and positions. The model follows the reader only where the reader was allowed
 * to refuse a move or to lose its place. The first difference ends the run with a description in
 * why, and the same bytes always give the same moves.
 */
#include "reader_model.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace ref {

int TextReader::getc() {
  if (pos_ >= static_cast<long>(text_.size())) {
    eof_ = true;
    return EOF;
  }
  // The cast keeps a byte of 0xFF at 255, distinct from EOF.
  return static_cast<unsigned char>(text_[static_cast<size_t>(pos_++)]);
}

bool TextReader::ungetc(int c) {
  // Takes back only the byte that stands just before the position; a refusal changes neither the
  // position nor the end flag.
  if (c == EOF || pos_ == 0 || static_cast<unsigned char>(text_[static_cast<size_t>(pos_ - 1)]) != c)
    return false;
  --pos_;
  eof_ = false;
  return true;
}

size_t TextReader::fread(void* p, size_t n) {
  size_t done = 0;
  // The count is tested before getc, so reading exactly the last bytes does not set eof_. With
  // "abc" and n = 3, only the next read does.
  for (int c; done < n && (c = getc()) != EOF; ++done) static_cast<char*>(p)[done] = static_cast<char>(c);
  return done;
}

int TextReader::fseek(long offset, int whence) {
  long base = whence == SEEK_SET   ? 0
              : whence == SEEK_CUR ? pos_
              : whence == SEEK_END ? static_cast<long>(text_.size())
                                   : -1;
  long to;
  // An unknown whence arrives as -1 and is refused, as are overflow and places before the start.
  // Places past the end are allowed, and the next getc there gives EOF.
  if (base < 0 || __builtin_add_overflow(base, offset, &to) || to < 0) return -1;
  pos_ = to;
  eof_ = false;
  return 0;
}

bool TextReader::readLine(char* buf, int size, vykio::LineRead& line) {
  int n = 0;
  if (!plainReadLine(*this, buf, size, line, &n)) return false;
  if (wire_ && n >= 2 && buf[0] == '.' && buf[1] == '.') {
    // Takes off the doubled leading dot: for "..ab", n is 4, and the four bytes moved are ".ab"
    // and its NUL. line.text shrinks by one while line.bytes still counts what was taken from the
    // text, which is what stepping back over the line needs.
    std::memmove(buf, buf + 1, static_cast<size_t>(n));
    --line.text;
  }
  return true;
}

namespace {

struct Ops {
  const unsigned char* p;
  size_t n;
  size_t at = 0;
  bool more() const { return at < n; }
  // Gives 0 once the bytes run out, so a last move without all its arguments is still well
  // defined.
  unsigned byte() { return at < n ? p[at++] : 0; }
  long number() {
    // High byte first: 1 and 44 make 300, and the range is 0 to 65535.
    const unsigned a = byte(), b = byte();
    return static_cast<long>((a << 8) | b);
  }
};

bool sameLine(const vykio::LineRead& a, const vykio::LineRead& b) {
  return a.bytes == b.bytes && a.text == b.text && a.cut == b.cut && a.nul == b.nul;
}

}  // namespace

bool readerAgrees(vykio::Reader& reader, const std::string& text, const unsigned char* ops, size_t n,
                  bool seekable, std::string& why) {
  TextReader model(text, reader.wireFormat());
  // The small sizes cut lines at many places; 2 leaves room for one character and the NUL. The
  // largest must fit the buffers below.
  static const int sizes[] = {2, 3, 4, 5, 16, 17, 128, 256, 8192};
  std::vector<char> a(8192 + 16), b(8192 + 16);
  Ops o{ops, n};
  // What the last read took, so that a later step back can undo exactly that read.
  long lastBytes = 0;
  int step = 0;
  auto fail = [&](const char* what) {
    why =
        std::string(what) + " at move " + std::to_string(step) + ", offset " + std::to_string(model.ftell());
    return false;
  };
  // A move the reader may refuse when it cannot seek: then it must say so
  // and stay; else the model makes it too.
  auto move = [&](bool done, long to) {
    if (!done) {
      if (seekable && to >= 0) return fail("a move refused");
      if (reader.ftell() != model.ftell()) return fail("the place after a refused move");
      if (to >= 0 && !vykio::readBackFailed) return fail("a refused move not told");
      return true;
    }
    // A step back of 9 from offset 5 aims at -4, which the reader must refuse even when it can
    // seek.
    if (to < 0 || model.fseek(to, SEEK_SET) != 0) return fail("a move the model refuses");
    return true;
  };
  for (; o.more(); ++step) {
    const unsigned op = o.byte() % 13;
    const long here = model.ftell();
    // The flag is shared state, so it is cleared for each move; once set, it belongs to this one.
    vykio::readBackFailed = false;
    if (op < 5) {
      const int size = sizes[o.byte() % (sizeof sizes / sizeof sizes[0])];
      vykio::LineRead la, lb;
      const bool gotA = reader.readLine(a.data(), size, la);
      const bool gotB = model.readLine(b.data(), size, lb);
      if (gotA != gotB) return fail("readLine's answer");
      if (gotA && !sameLine(la, lb)) return fail("readLine's line");
      // What the line put into the buffer, its NUL included.
      const size_t kept = static_cast<size_t>(lb.bytes < size - 1 ? lb.bytes : size - 1) + 1;
      if (std::memcmp(a.data(), b.data(), kept) != 0) return fail("readLine's buffer");
      if (reader.lastLineBytes(a.data()) != (gotA ? la.bytes : -1)) return fail("lastLineBytes");
      lastBytes = gotA ? la.bytes : 0;
    } else if (op == 5) {
      const int ca = reader.getc(), cb = model.getc();
      if (ca != cb) return fail("getc");
      if (o.byte() & 1) {
        // At the end of the text this offers EOF, which both sides must refuse.
        if (reader.ungetc(ca) != model.ungetc(cb)) return fail("ungetc");
      }
      lastBytes = ca == EOF ? 0 : 1;
    } else if (op == 6) {
      // Back over the line just read, or over some bytes.
      const long k = (o.byte() & 1) ? lastBytes : o.number() % 300;
      if (!move(reader.stepBack(k), here - k)) return false;
      lastBytes = 0;
    } else if (op == 7) {
      const long k = o.number() % 300;
      if (!move(reader.stepOver(k), here + k)) return false;
    } else if (op == 8) {
      // Reaches up to 19 bytes past the end, and the added 20 keeps the divisor above zero for an
      // empty text.
      const long to = o.number() % static_cast<long>(text.size() + 20);
      if (!move(reader.seekTo(to), to)) return false;
    } else if (op == 9) {
      const int whence = static_cast<int>(o.byte() % 3);
      const long offset = o.number() - 32768;
      const int ra = reader.fseek(offset, whence);
      // A reader that cannot seek may refuse, but must then stay put; if it does move, the model
      // has to follow.
      if (seekable || ra == 0) {
        if (ra != model.fseek(offset, whence)) return fail("fseek's answer");
      } else if (reader.ftell() != here) {
        return fail("the place after a refused fseek");
      }
    } else if (op == 10) {
      if (reader.feof() != model.feof()) return fail("feof");
      if (reader.ferror()) return fail("ferror");
    } else if (op == 11) {
      const size_t want = static_cast<size_t>(o.number() % 300);
      const size_t gotA = reader.fread(a.data(), want), gotB = model.fread(b.data(), want);
      if (gotA != gotB || std::memcmp(a.data(), b.data(), gotA) != 0) return fail("fread");
      lastBytes = static_cast<long>(gotA);
    } else {
      const int size = sizes[o.byte() % (sizeof sizes / sizeof sizes[0])];
      const int blanks = static_cast<int>(o.byte() % 4);
      vykio::LineRead la, lb;
      const bool foundA = reader.peekText(a.data(), size, la, blanks);
      bool foundB = false;
      // Reads at most blanks + 1 lines. The count is tested first, so no further line is consumed,
      // which matters when the model keeps this place.
      for (int k = 0; k <= blanks && model.readLine(b.data(), size, lb); ++k) {
        if (vykio::isBlankLine(b.data())) continue;
        foundB = true;
        break;
      }
      if (foundA != foundB) return fail("peekText's answer");
      if (foundA && (!sameLine(la, lb) || std::strcmp(a.data(), b.data()) != 0))
        return fail("peekText's line");
      // A peek should leave the reader where it was, so the model goes back too. If the reader
      // could not return and said so, the model stays after the lines it read, and the ftell check
      // below compares the two places.
      if (reader.ftell() == here)
        model.fseek(here, SEEK_SET);
      else if (seekable || !vykio::readBackFailed)
        return fail("the place after peekText");
    }
    if (reader.ftell() != model.ftell()) return fail("ftell");
  }
  return true;
}

}  // namespace ref
