// May this section continue the file being written? The one place where a
// part's evidence (its names, numbers, ids, size, subject and references)
// is held against the series' first part. Nothing that contradicts the
// series may join it, and a part joins only on evidence that ties it to the
// series; where nothing decides, it stays out and the file is incomplete.
#pragma once

#include <cstddef>
#include <cstdint>

#include "structs.h"

namespace membership {

// Two file names are the same file's: equal, letter case aside.
bool sameName(const char* a, const char* b);

// `name` stands in the text `line` (`len` bytes) as a whole name, letter
// case aside: "cat.gif" stands in "Re: cat.gif (2/3)" and in "\"cat.gif\"",
// not in "bobcat.gif" nor in "cat.gif.old".
// A `cut` name (the first characters of a longer one) may go on in the line.
bool namesFile(const char* line, size_t len, const char* name, bool cut = false);

// A message id's hash, as the records keep them; 0 for an empty id.
std::uint64_t idHash(const char* id, size_t len);

// Reads the ids of a Message-ID, References or In-Reply-To line (or of a
// continuation line of one, `continued`) into the record; the first
// Message-ID of the record's text is its own.
void noteIds(const char* line, Fnames& rec, bool continued);

// What the section that starts in `rec` shows of itself.
struct Section {
  // A text line above it named the series' file (or the record is chained
  // by hand to the series' first record).
  bool nameInText = false;
  // The name its own start line gives: a begin line's, a "=ybegin" line's
  // or its MIME header's; empty for a part that names nothing.
  const char* name = "";
  // It is a yEnc part.
  bool yenc = false;
  // It goes on with a BinHex body (lines of its alphabet, no ':' before
  // them); a BinHex section that starts with its own ':' line starts a file
  // and goes on with none.
  bool binhexBody = false;
  bool binhexStart = false;
};

enum class Verdict {
  Joins,      // the expected part of the series, on agreeing evidence
  Refused,    // not the expected part, or something on it contradicts
  Undecided,  // nothing contradicts, nothing ties it to the series
};

// `fitting`: how many first parts of the queue other than the series' own
// share the section's subject stem and total (-1 when nobody counted).
Verdict judge(const FInfo& expected, const Fnames& rec, const Section& section, int fitting);

// The record's subject stem would tie it to the series, when no other
// first part shares it: asked before the queue's first parts are counted.
// A reply whose References name none of the series' articles is another
// thread's, whatever its subject.
bool stemMayTie(const FInfo& expected, const Fnames& rec);

// `rec` has joined the series: replies to it belong to the series too.
void joined(FInfo& expected, const Fnames& rec);

}  // namespace membership
