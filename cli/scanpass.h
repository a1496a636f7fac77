// The scan-only pass of `vyk --scan`: the scanner's findings stored in the
// records, and a report of them; nothing is written.
#pragma once

#include <cstdio>
#include <vector>

#include "consoleview.h"
#include "engine/structs.h"

// Scans each record's file, as the main window's scan command does. Answers
// the number of records scanned: fewer than given when a file could not be
// opened (the pass stops there, as the scan command does).
size_t scanRecords(const std::vector<Fnames*>& records, ConsoleView& view);

// One line for each section found in the record's file: input, format,
// the name it will be written under, its numbers and what the scan found;
// one line for a file where nothing was found. `verbose`: the fields the
// scan set, one line for the record and one for each further section.
void printScanReport(FILE* out, const Fnames& rec, bool verbose);
