/*
 * Reduces a Subject line to the text that the parts of one series share, so that a later part can
 * be matched by plain string equality. subjectStem normalises the text and cuts out the counter
 * that lastCounter finds; keepSubject stores the result on a record beside the numbers parse4part
 * reads from the same line. stemFits relies on both its stems having been through subjectStem.
 */
#include "series.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "io.h"
#include "parse.h"

int (*firstPartsFitting)(const char* stem, int16 of, const Fnames* except) = nullptr;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Where the last counter of `s` is: [from, to). False when there is none.
bool lastCounter(const std::string& s, size_t& from, size_t& to) {
  for (size_t i = s.size(); i-- > 0;) {
    size_t sepEnd;
    if (s[i] == '/')
      sepEnd = i + 1;
    else if (s[i] == ' ' && s.compare(i, 4, " of ") == 0)
      sepEnd = i + 4;
    else
      continue;
    size_t l = i;
    while (l > 0 && isBlank(s[l - 1]) && s[i] == '/') --l;
    size_t r = sepEnd;
    while (r < s.size() && isBlank(s[r]) && s[i] == '/') ++r;
    // A slash or "of" without digits on both sides is passed over and the search goes on
    // leftwards, so "(1/4) and/or" still yields the 1/4.
    if (l == 0 || !isDigit(s[l - 1]) || r >= s.size() || !isDigit(s[r])) continue;
    while (l > 0 && isDigit(s[l - 1])) --l;
    while (r < s.size() && isDigit(s[r])) ++r;
    if (l > 0 && (s[l - 1] == '(' || s[l - 1] == '[') && r < s.size() && (s[r] == ')' || s[r] == ']')) {
      --l;
      ++r;
    }
    from = l;
    to = r;
    return true;
  }
  return false;
}

bool isSeparator(char c) { return isBlank(c) || c == '-' || c == ':' || c == '_' || c == ','; }

}  // namespace

void subjectStem(const char* line, char* stem, size_t size) {
  stem[0] = '\0';
  if (!vykio::startsWithNoCase(line, "subject:")) return;
  const char* p = line + 8;
  for (;;) {
    while (isBlank(*p)) ++p;
    if (vykio::startsWithNoCase(p, "re:"))
      p += 3;
    else if (vykio::startsWithNoCase(p, "fwd:") || vykio::startsWithNoCase(p, "aw:") ||
             vykio::startsWithNoCase(p, "fw:"))
      p = std::strchr(p, ':') + 1;
    else
      break;
  }
  std::string s;
  s.reserve(std::min<size_t>(std::strcspn(p, "\r\n"), 1024));
  // Lower case comes first because lastCounter looks for " of " in small letters only.
  for (; *p && *p != '\r' && *p != '\n' && s.size() < 1024; ++p) s += vykio::lowerAscii(*p);
  size_t from, to;
  if (!lastCounter(s, from, to)) return;
  s.erase(from, to - from);
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\t') c = ' ';
    // Blank runs are joined after the counter is gone, so "pics (1/2) set" becomes "pics set".
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  size_t b = 0, e = out.size();
  while (b < e && isSeparator(out[b])) ++b;
  while (e > b && isSeparator(out[e - 1])) --e;
  out = out.substr(b, e - b);
  if (out.size() >= size) out.resize(size - 1);
  std::memcpy(stem, out.c_str(), out.size() + 1);
}

bool stemFits(const char* later, const char* first) { return later[0] != '\0' && std::strcmp(later, first) == 0; }

void keepSubject(const char* line, Fnames& rec) {
  char stem[decltype(rec.subject)::room];
  subjectStem(line, stem, sizeof stem);
  rec.subject = stem;
  // The counter alone, read as the parser reads a Subject line.
  Fnames numbers;
  // parse4part gets a copy cut at 1023 bytes and a scratch record, so rec's own part and of stay
  // as they were.
  char copy[1024];
  const size_t n = strnlen(line, sizeof copy - 1);
  std::memcpy(copy, line, n);
  copy[n] = '\0';
  parse4part(copy, numbers);
  rec.subjectPart = numbers.part;
  rec.subjectOf = numbers.of;
}

