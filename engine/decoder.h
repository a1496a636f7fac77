// Character tables, group decoders, the scanner and the section decoder.
#pragma once

#include <cstdio>

#include "io.h"
#include "structs.h"

extern signed char UUTable[256];
extern signed char table[128];
extern signed char XXCheckTable[256];
extern const char set[65];
extern const signed char ascii_to_base64[128];

void initTables();
void initUUTable();
void initXXTable();

int outdec(const char* p, FILE* f, int n);
int xxoutdec(const char* p, FILE* f, int n);
int mimeOutDec(const char* s, FILE* f, int n);
int toFile(const char* outc, FILE* f, int n);

// Scanner.
int scanFile(vykio::Reader* in, FInfo& expectedInfo);
void scan(vykio::Reader* in);
long checkfile(vykio::Reader* in);
// How a "begin MODE NAME" line (not begin-base64) reads: no such line, an
// encoder's, or a text's that begins with the word ("begin 2 days later").
// What an encoder writes has a mode of three or four digits, or its body
// right behind it. `in` stands behind the line, and stays.
enum class BeginLine { None, Encoder, Prose };
BeginLine judgeBeginLine(const char* buf, vykio::Reader* in);
// Registers a further section of the record's file that starts at the
// stream's position, behind the sections the scan found before it: a
// section whose body turned out to be another section's start.
void registerSection(vykio::Reader* in);
int checkIfBegin(char* buf, vykio::Reader* in);
char* checkIfStartBegin(Fnames* fname, char* buf);
// Whether scanFile reads a record that has been scanned before, or answers
// 0 for it at once.
bool scannedPartWorthReading(const Fnames& rec, const FInfo& expected);

// Section decoder.
int mainDecode(vykio::Reader* in, FILE* out);
int decode(vykio::Reader* in, FILE* out);
int mimeDecode(vykio::Reader* in, FILE* out);
