// Series whose later parts do not repeat the file's name: a newsreader
// posts "pictures (1/4)" and then "Re: pictures (2/4)". A later part is
// known by its subject's text without the counter (the stem), when exactly
// one first part in the queue has that stem.
#pragma once

#include <cstdio>

#include "io.h"
#include "structs.h"

constexpr int StemSize = 128;

// The stem of a Subject header line: the text behind "Subject:" and any
// "Re:" or "Fwd:", without its last counter (n/m or "n of m", with the
// brackets round it), in lower case, blanks run together, separators at
// either end taken off. Empty when the subject has no counter.
void subjectStem(const char* line, char* stem, size_t size);

// A later part's stem fits a first part's when the two are equal ("Re:",
// letter case and blank runs aside, as subjectStem leaves them): a reply
// "Re: pictures (2/4)" does not fit "pictures - hdf.gif (1/4)", whose
// later parts are known by their References instead.
bool stemFits(const char* later, const char* first);

// What a Subject header line says of a series, kept on the record it is
// read for: its stem (subject) and the counter it gives (subjectPart,
// subjectOf; -1 and 0 for none).
void keepSubject(const char* line, Fnames& rec);

// Set by a decoding run: how many first parts (counter 1 of `of`) in its
// queue, `except` aside, have a stem that `stem` fits, from what the scans
// kept of each entry; -1 while an entry is not read yet (the run's search
// reads it, and asks again). Null outside a run, where no later part is
// known by its stem alone.
extern int (*firstPartsFitting)(const char* stem, int16 of, const Fnames* except);
