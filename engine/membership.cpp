#include "membership.h"

#include <cstring>

#include "binhex.h"
#include "io.h"
#include "yenc.h"

namespace membership {

namespace {

using vykio::lowerAscii;

// Characters that go on a name: letters, digits, the usual joiners, and
// the bytes of names written in other scripts.
bool nameChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c >= 0x80;
}

bool equalNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

bool numbersExpected(const FInfo& expected, const Fnames& rec) {
  if (rec.part == expected.part && rec.of == expected.of) return true;
  return expected.sLine[0] && rec.aolPart == expected.aolPart && rec.aolOf == expected.aolOf;
}

// An id of the series' articles: its first part's, or one that joined it.
bool seriesArticle(const FInfo& expected, std::uint64_t id) {
  if (id == 0) return false;
  if (id == expected.messageId) return true;
  for (const std::uint64_t p : expected.partIds)
    if (p == id) return true;
  return false;
}

// An id of the thread the series was posted in: one of its articles, or
// one its first part replied to.
bool threadArticle(const FInfo& expected, std::uint64_t id) {
  if (seriesArticle(expected, id)) return true;
  for (const std::uint64_t t : expected.thread)
    if (t != 0 && t == id) return true;
  return false;
}

// A reply in another thread: its References name nothing of the series'
// thread, where the series has ids to tell ("Re: pic.jpg (2/3)" answering
// an article that is not one of the series').
bool otherThread(const FInfo& expected, const Fnames& rec) {
  if (rec.referenceCount == 0 || expected.messageId == 0) return false;
  for (int i = 0; i < rec.referenceCount && i < 8; ++i)
    if (threadArticle(expected, rec.references[i])) return false;
  return true;
}

bool referencesSeries(const FInfo& expected, const Fnames& rec) {
  for (int i = 0; i < rec.referenceCount && i < 8; ++i)
    if (seriesArticle(expected, rec.references[i])) return true;
  return false;
}

void addReference(Fnames& rec, std::uint64_t id) {
  if (id == 0) return;
  for (int i = 0; i < rec.referenceCount; ++i)
    if (rec.references[i] == id) return;
  // The first ids of a thread are its root, the last the part replied to:
  // beyond the room, the latest takes the last place.
  if (rec.referenceCount < 8)
    rec.references[rec.referenceCount++] = id;
  else
    rec.references[7] = id;
}

// Each "<...>" of the line, in order.
template <class F>
void eachId(const char* s, F f) {
  for (const char* open = std::strchr(s, '<'); open; open = std::strchr(open + 1, '<')) {
    const char* close = std::strchr(open + 1, '>');
    if (!close) return;
    f(open + 1, static_cast<size_t>(close - open - 1));
    open = close;
  }
}

}  // namespace

bool sameName(const char* a, const char* b) {
  const size_t n = std::strlen(a);
  return n == std::strlen(b) && equalNoCase(a, b, n);
}

bool namesFile(const char* line, size_t len, const char* name, bool cut) {
  const size_t n = std::strlen(name);
  if (n == 0 || n > len) return false;
  const char first = lowerAscii(name[0]);
  for (size_t at = 0; at + n <= len; ++at) {
    if (lowerAscii(line[at]) != first || !equalNoCase(line + at, name, n)) continue;
    if (at > 0 && nameChar(static_cast<unsigned char>(line[at - 1])) &&
        nameChar(static_cast<unsigned char>(name[0])))
      continue;
    const size_t end = at + n;
    if (!cut && end < len && nameChar(static_cast<unsigned char>(name[n - 1]))) {
      const unsigned char next = static_cast<unsigned char>(line[end]);
      // A full stop behind a name ends a sentence; before more of a name it
      // is part of another name ("cat.gif.old").
      const bool stop =
          next == '.' && (end + 1 >= len || !nameChar(static_cast<unsigned char>(line[end + 1])));
      if (nameChar(next) && !stop) continue;
    }
    return true;
  }
  return false;
}

std::uint64_t idHash(const char* id, size_t len) {
  if (len == 0) return 0;
  std::uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < len; ++i) h = (h ^ static_cast<unsigned char>(id[i])) * 1099511628211ull;
  return h ? h : 1;
}

void noteIds(const char* line, Fnames& rec, bool continued) {
  if (continued) {
    eachId(line, [&](const char* id, size_t n) { addReference(rec, idHash(id, n)); });
    return;
  }
  // The article's own id comes first; a mail split by message/partial
  // carries the id of the mail it encloses further down.
  if (vykio::startsWithNoCase(line, "message-id:")) {
    eachId(line, [&](const char* id, size_t n) {
      if (rec.messageId == 0) rec.messageId = idHash(id, n);
    });
    return;
  }
  if (vykio::startsWithNoCase(line, "references:") || vykio::startsWithNoCase(line, "in-reply-to:"))
    eachId(line, [&](const char* id, size_t n) { addReference(rec, idHash(id, n)); });
}

bool stemMayTie(const FInfo& expected, const Fnames& rec) {
  if (rec.referenceCount > 0 && !referencesSeries(expected, rec)) return false;
  return expected.subject[0] && expected.of > 0 && rec.part == expected.part && rec.of == expected.of &&
         std::strcmp(rec.subject, expected.subject) == 0;
}

void joined(FInfo& expected, const Fnames& rec) {
  if (rec.messageId == 0 || seriesArticle(expected, rec.messageId)) return;
  for (int i = 0; i + 1 < 4; ++i) expected.partIds[i] = expected.partIds[i + 1];
  expected.partIds[3] = rec.messageId;
}

Verdict judge(const FInfo& expected, const Fnames& rec, const Section& section, int fitting) {
  if (!numbersExpected(expected, rec)) return Verdict::Refused;
  // A yEnc file goes on only in yEnc parts, and no other file in one: the
  // other formats' lines carry no name to tell them apart.
  if ((expected.type == yenc::Type) != section.yenc) return Verdict::Refused;
  // A BinHex body goes on only in lines of its alphabet, and in no other
  // file's part.
  if (section.binhexStart || (expected.type == binhex::Type) != section.binhexBody) return Verdict::Refused;
  // What contradicts the series.
  if (section.name[0] && expected.fname[0] && !sameName(section.name, expected.fname))
    return Verdict::Refused;
  if (expected.ySize >= 0 && rec.ySize >= 0 && section.yenc && expected.ySize != rec.ySize)
    return Verdict::Refused;
  const bool bothIds = expected.partialId[0] && rec.partialId[0];
  if (bothIds && std::strcmp(expected.partialId, rec.partialId) != 0) return Verdict::Refused;
  if (otherThread(expected, rec)) return Verdict::Refused;
  // What ties it to the series.
  if (bothIds) return Verdict::Joins;
  if (section.nameInText || (section.name[0] && expected.fname[0])) return Verdict::Joins;
  if (referencesSeries(expected, rec)) return Verdict::Joins;
  if (stemMayTie(expected, rec) && fitting == 0) return Verdict::Joins;
  return Verdict::Undecided;
}

}  // namespace membership
