// Small encoders for the run harness, writing what the real tools write:
// UU as sharutils' uuencode, XX as xxencode, "begin-base64" as uuencode -m,
// MIME base64 lines of 76 characters, yEnc with its sizes and CRC-32s as
// posting programs write them. The harness knows what each file it queues
// holds, so it can tell a correct "Finished" from a wrong one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fuzzenc {

inline const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline const char kXX[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// UU writes the value 0 as '`', not as a blank that could be lost.
inline char uuChar(unsigned v) {
  return v ? static_cast<char>((v & 63) + ' ') : '`';
}

// Body lines of 45 bytes each, the last one shorter; no begin or end line.
inline std::vector<std::string> uuLines(const std::string& data, bool xx) {
  std::vector<std::string> lines;
  auto enc = [xx](unsigned v) { return xx ? kXX[v & 63] : uuChar(v & 63); };
  for (size_t at = 0; at < data.size(); at += 45) {
    const size_t n = data.size() - at < 45 ? data.size() - at : 45;
    std::string line(1, enc(static_cast<unsigned>(n)));
    for (size_t i = 0; i < n; i += 3) {
      unsigned char b[3] = {0, 0, 0};
      for (size_t k = 0; k < 3 && i + k < n; ++k) b[k] = static_cast<unsigned char>(data[at + i + k]);
      line += enc(b[0] >> 2);
      line += enc(((b[0] << 4) | (b[1] >> 4)) & 63);
      line += enc(((b[1] << 2) | (b[2] >> 6)) & 63);
      line += enc(b[2] & 63);
    }
    lines.push_back(line + "\n");
  }
  return lines;
}

// Base64 lines of `perLine` bytes (45 for uuencode -m, 57 for MIME).
inline std::vector<std::string> base64Lines(const std::string& data, size_t perLine) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < data.size(); at += perLine) {
    const size_t n = data.size() - at < perLine ? data.size() - at : perLine;
    std::string line;
    for (size_t i = 0; i < n; i += 3) {
      const size_t k = n - i < 3 ? n - i : 3;
      unsigned v = 0;
      for (size_t j = 0; j < 3; ++j)
        v = (v << 8) | (j < k ? static_cast<unsigned char>(data[at + i + j]) : 0u);
      line += kBase64[(v >> 18) & 63];
      line += kBase64[(v >> 12) & 63];
      line += k > 1 ? kBase64[(v >> 6) & 63] : '=';
      line += k > 2 ? kBase64[v & 63] : '=';
    }
    lines.push_back(line + "\n");
  }
  return lines;
}

inline std::uint32_t crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char ch : data) {
    crc ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

inline std::string hex8(std::uint32_t v) {
  char b[9];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

// The escaped lines of yEnc data, at most 128 characters each: NUL, LF, CR
// and '=' always escaped, a TAB or blank at a line's start or end and a
// '.' at its start as well, as posting programs do.
inline std::string yencLines(const std::string& data) {
  std::string out, line;
  for (size_t i = 0; i < data.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(static_cast<unsigned char>(data[i]) + 42);
    const bool atStart = line.empty();
    const bool atEnd = line.size() >= 127 || i + 1 == data.size();
    const bool escape = c == 0 || c == '\n' || c == '\r' || c == '=' ||
                        ((atStart || atEnd) && (c == ' ' || c == '\t')) || (atStart && c == '.');
    if (escape) {
      line += '=';
      line += static_cast<char>(static_cast<unsigned char>(c + 64));
    } else {
      line += static_cast<char>(c);
    }
    if (line.size() >= 128) {
      out += line + "\n";
      line.clear();
    }
  }
  if (!line.empty()) out += line + "\n";
  return out;
}

}  // namespace fuzzenc
