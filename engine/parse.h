// Subject and part-number parsing of header lines.
#pragma once

#include <string>
#include <vector>

#include "structs.h"

void parse(char* buf, const FInfo& expectedInfo, Fnames& fInfo, int& fnamefound);
// The same, the part numbers left unread: for a line whose numbers would be
// put back anyway (parse4part changes no other field).
void parseNoNumbers(char* buf, const FInfo& expectedInfo, Fnames& fInfo, int& fnamefound);
void parse4part(char* buf, Fnames& fInfo);
void parse4name(char* buf, char* fname);

// Where the header block of an article or mail is: from its first line to
// the first blank line. Inside it only the Subject (and its continuation
// lines) may give part numbers: "X-Newsreader: Agent 1.5/32.451" or a
// References line is no part number. Lines outside a header block keep the
// general rule. Feed it every line a scan reads, in order.
//
// A header block begins only where a message begins: at the first line of
// the input, behind a mailbox's "From " line (or a newsreader's "Article N
// of group" or a batch's "#! rnews N" line), and where an embedded message
// begins (a message/rfc822 part, a digest's next message). A line inside a
// body that looks like a header ("X-Foo: 3/7" behind a blank line) is body
// text; a "Subject:" line there is another message's, quoted, and numbers
// nothing. A MIME part's own header (behind its boundary) gives no numbers
// either.
class HeaderBlock {
 public:
  // Answers whether `line` may give part numbers.
  bool numbersAllowed(const char* line);

  // What numbersAllowed does with an inert line (see inertLine), whatever
  // the line: it ends a header block or a Content-Type field, and allows
  // numbers.
  void passInert();

  // The line just judged stood in a message's header block.
  bool inHeader() const { return state_ == State::Header; }

 private:
  enum class State { Start, Header, PartHeader, Body };
  // The header or body state after a line that separates messages.
  void openMessage();
  // The Content-Type field read so far has ended: what it declares.
  void endContentType();

  State state_ = State::Start;
  bool inSubject_ = false;
  // The line before was blank, or there was none: a mailbox's "From " line
  // may follow.
  bool afterBlank_ = true;
  // The Content-Type field being read, folded lines and all.
  bool inContentType_ = false;
  std::string contentType_;
  // The header now read announces an embedded message: behind its blank
  // line a message's header begins.
  bool embedded_ = false;
  // A digest's separator line was read ("-" x 30): a message follows its
  // blank line.
  bool digestSeparator_ = false;
  // The boundaries the Content-Type fields declared, and those of them
  // that are a digest's (whose parts are messages unless their header says
  // otherwise).
  Boundaries declared_, digests_;
};

// A MIME header line that announces a base64 body below it: the transfer
// encoding base64, or a Content-Type or Content-Disposition naming a file.
bool announcesBase64(const char* line);
// The name a begin line gives ("begin MODE NAME" or "begin-base64 MODE
// NAME", any letter case): the rest of the line, lower-cased as such names
// are, under its last path component; false for a line that gives none. `modeDigits` tells how many digits its mode has: what an
// encoder writes has three or four ("644", "0644"), a text that begins
// with the word ("begin 2 days later") seldom has.
bool beginLineName(const char* buf, char* name, size_t size, int* modeDigits = nullptr);

// A name that holds folders ("some/dir/file.bin", "C:\\DOWNLOAD\\FILE.ZIP")
// becomes its last component, in place, as every decoder writes it; a name
// whose last component is empty is left as it is, an illegal name.
void lastPathComponent(char* name);
// Puts the last path component of the name of `n` bytes at `name` into
// `out`. A name that does not fit is cut to size - 1 bytes: with room of
// FnameSize that is one byte more than any file name may have, so the name
// rule (checkUnix) refuses it, and a name too long is never cut to a
// shorter, legal one.
void copyName(char* out, size_t size, const char* name, size_t n);

// "--boundary" or "--boundary--": two dashes and more than blanks behind
// them. A signature's "-- " is none.
bool isBoundaryLine(const char* line);

// The boundary a multipart Content-Type field declares (the whole field,
// folded lines and all), hashed; 0 when it declares none.
std::uint64_t declaredBoundary(const char* field);
// A MIME body ends at this line: "--B" or "--B--" (blanks behind) for one
// of the boundaries B, or, where none is known, any boundary line
// (isBoundaryLine).
bool endsMimeBody(const Boundaries& boundaries, const char* line);
// The boundary of `boundaries` that `line` is ("--B", or "--B--" when
// `closing` is set), hashed; 0 for a line that is none of them.
std::uint64_t namedBoundary(const Boundaries& boundaries, const char* line, bool& closing);

// "Content-Transfer-Encoding: base64": a base64 body follows, whether MIME
// detection is on or not.
bool isBase64Encoding(const char* line);

// The file name a MIME header field gives (Content-Type's name=,
// Content-Disposition's filename=), the whole field with its folded
// continuation lines: quoted or not, RFC 2231 (name*=charset''%41...) and
// RFC 2047 (=?charset?B?...?=) forms decoded to the bytes of the name;
// filename= wins over name=. Empty when the field names no file.
void mimeFileName(const char* field, char* out, size_t size);

// RFC 2047 words (=?charset?B?...?= and Q) decoded to their bytes, other
// text kept.
std::string decodeMimeWords(const std::string& in);
// The same, each word read in its charset and written as UTF-8 (as far as
// the charset is known and the bytes are text of it), for names.
std::string decodeMimeWords(const std::string& in, bool utf8);

// A parameter's value in a MIME header field (quoted or not); false when
// the field does not hold it.
bool mimeParameter(const char* field, const char* key, char* out, size_t size);
