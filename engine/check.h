// Line classification: is a line a UU, XX or MIME base64 body line?
#pragma once

#include <cstdio>

#include "io.h"

// The per-line message pump. A front end with windows sets the hook so that
// long scans and decodes keep the windows alive; without one nothing happens.
using MessageQueueHook = int (*)();
extern MessageQueueHook messageQueueHook;

int check4length(const char* buf);
int checkIfUUELine(const char* buf, int length);
int checkIfXXELine(const char* buf, int length);
// The same for a line that readLine has just put into buf, which tells
// what the line holds without measuring it again; readLine ran the message
// pump for it.
int check4length(const char* buf, const vykio::LineRead& line);
int checkIfUUELine(const char* buf, int length, const vykio::LineRead& line);
int checkIfMimeLine(const char* buf, int length);
// The MIME test for a line inside a body whose previous line measured
// `previous` (0 for none): a line of the same length that begins with "end"
// is data, not an end line.
int checkIfMimeBodyLine(const char* buf, int length);
// Base64 lines that no header announced are data only when their first is
// as long as encoders write lines, in whole groups: a word ("Thanks",
// "Subject:", whose last character no line test looks at) is none. `text`
// is the line's length without its line end.
inline bool bareBase64Length(int text) { return text >= 20 && text % 4 == 0; }
// A line's measure (check4length) without the blanks and tabs some mailers
// and gateways leave behind base64 text: what the base64 tests judge.
inline int base64Measure(const char* buf, int length) {
  while (length > 0 && (buf[length] == ' ' || buf[length] == '\t')) --length;
  return length;
}
// A line that no test of the scanner's takes for anything: no header
// field, folded, blank or boundary line, no start line, no line of any
// format's body, no part numbers, no MIME name. Whatever state a scan is in,
// such a line changes only what any line of plain text changes, so behind
// one of them the next ones need no test at all. False where unsure.
bool inertLine(const char* buf, const vykio::LineRead& line);
// The same test of a text `t` characters long up to its line end or first
// NUL, which stands at buf[t] (a NUL behind the line end or not): readLine's
// copy or the line in the reader's own buffer.
bool inertText(const char* buf, int t);
// Inert lines straight from the reader's buffer, with no copy: those that
// readLine would hand over next into a buffer of `size` bytes, up to the
// first that is not inert (or not whole in the buffer, or at or behind
// `limit`, an offset; -1 for none), which is left to readLine. The message
// pump runs for each as readLine would run it; behind a line that cancels
// the run none is passed. Answers how many lines were passed.
// `refused` is set when the passing stopped at a line judged not inert
// (readLine then hands over a line that needs no inert test again).
// `plain`: each line judged by inertText itself, not by its wide tests
// (which tests hold to it).
size_t passInertLines(vykio::Reader* in, long limit, int size, bool* refused = nullptr, bool plain = false);
// A line whose text (`t` characters up to its line end or a NUL) no body
// line test of any format takes: no UU, XX or base64 line, whole or short,
// at any measure, and no base64 line of any length. False where unsure.
bool noBodyLine(const char* buf, int t);
// Whether the scanner passes over inert lines untested (the plain way tests
// every line; both answer the same).
extern bool scanPrefilter;
int checkIfType(int type, const char* buf, int length);
int checkForType(const char* buf, int length);
int checkIfEncLine(const char* buf, vykio::Reader* in);

// Output file checks of a decoding run.
//
// -1 absent (or empty), 0 exists and the user is to be asked, -2 exists and
// is kept, -3 exists and may be overwritten.
int checkExist(const char* dest);
// `dest` holds nothing to lose: it is absent or an empty plain file.
bool holdsNothing(const char* dest);
// -1 when `dest` may be used as an output name, 0 when it is illegal: empty,
// "." or "..", a folder in it, longer than 255 bytes, or a control character
// (C0, DEL, or C1: U+0080 to U+009F in a name of UTF-8, the bytes 0x80 to
// 0x9F in a name that is not UTF-8), which a terminal would obey.
int checkUnix(const char* dest);
// The length of the UTF-8 sequence at `p` (`n` bytes there), 0 where none
// begins: overlong forms, surrogates and values past U+10FFFF are none.
size_t utf8SequenceLength(const unsigned char* p, size_t n);
// Whether `s` is UTF-8 throughout.
bool validUtf8(const char* s);
// Whether the character at `p` of a name (of UTF-8 or not, as `utf8` says)
// is a control character; `length` gets the bytes it takes.
bool controlCharacter(const unsigned char* p, size_t n, bool utf8, size_t& length);
// When set, checkUnix accepts any name the file system accepts instead of
// the short 8.3-style rule.
extern int acceptLongNames;
// Output names follow the DOS rule (at most 12 characters, one dot) besides
// this platform's; acceptLongNames overrides it.
extern int dosNames;
