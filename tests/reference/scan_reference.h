// The scanner's header-line tests written the plain way, one character and
// one library call at a time. The engine answers the same faster; the tests
// and the fuzz harness hold the two side by side.
#pragma once

#include <string>

#include "engine/io.h"
#include "engine/structs.h"

namespace scanref {

// parse4part of the engine, the plain way.
void parse4part(char* buf, Fnames& fInfo);
// parse4name, the plain way; `typeRecord` is the record whose type a name
// sets (the engine's current record).
void parse4name(char* buf, char* fname, Fnames& typeRecord);
// parse, the plain way, with parse4name's type going to `typeRecord`.
void parse(char* buf, const FInfo& expectedInfo, Fnames& fInfo, int& fnamefound, Fnames& typeRecord);
bool announcesBase64(const char* line);
// The StrippedLines test of the scanner: is the line a short UU line?
bool shortUULine(const char* buf, int text, long bytes, bool cut);

// What an inert line must be to every test the scanner asks of a line it
// reads: empty when each says nothing, else the name of one that does.
// Asked with the switches as they stand and with each one flipped.
std::string inertFailure(const char* buf, const vykio::LineRead& line);
// The fields of two records that differ, named; empty when none do. The
// strings compare as strings, the chain pointers not at all.
std::string recordDifference(const Fnames& a, const Fnames& b);

}  // namespace scanref
