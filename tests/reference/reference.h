// Plain implementations of the engine's fast paths: the line reader, the
// line measure and line tests, the group decoders, the CRC-32 and the
// section decoders, written one byte and one group at a time as the engine
// had them before it took whole blocks. The tests and the fast-path fuzzer
// hold the engine to these, result for result and byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/io.h"

namespace ref {

// Reader::readLine, a byte at a time through getc; `nul` from the text.
bool readLine(char* buf, int size, vykio::Reader* in, vykio::LineRead& line);

int check4length(const char* buf);
bool containsBoundary(const char* s);  // strstr(s, "BOUNDARY")
int checkIfUUELine(const char* buf, int length);
int checkIfXXELine(const char* buf, int length);
int checkIfMimeLine(const char* buf, int length);
int checkIfMimeBodyLine(const char* buf, int length);

// One group of four characters to three bytes, by the alphabets
// themselves rather than by the engine's tables.
void uuGroups(const char* p, size_t count, unsigned char* out);
void xxGroups(const char* p, size_t count, unsigned char* out);
void base64Groups(const char* p, size_t count, unsigned char* out);

// Bit by bit.
std::uint32_t crc32(std::uint32_t crc, const unsigned char* p, size_t n);

// The section decoders, with the contracts of decode, mimeDecode,
// yenc::decode and yenc::decodeBase64.
int decode(vykio::Reader* in, FILE* out);
int mimeDecode(vykio::Reader* in, FILE* out);
int yencDecode(vykio::Reader* in, FILE* out);
int yencDecodeBase64(vykio::Reader* in, FILE* out);

}  // namespace ref
