// Small encoders for the run harness, writing what the real tools write:
// UU as sharutils' uuencode, XX as xxencode, "begin-base64" as uuencode -m,
// MIME base64 lines of 76 characters, yEnc with its sizes and CRC-32s as
// posting programs write them, BinHex 4.0 as macutils' binhex writes it.
// The harness knows what each file it queues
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

inline const char kBinHex[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

// CRC-16 CCITT from 0, as BinHex checks its header and forks.
inline unsigned crc16(const std::string& data) {
  unsigned crc = 0;
  for (const char ch : data) {
    crc ^= static_cast<unsigned>(static_cast<unsigned char>(ch)) << 8;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
  }
  return crc;
}

// The lines of a BinHex 4.0 body holding `data` as its data fork under
// `name` (at most 63 bytes of it): runs coded with 0x90, 64 characters a
// line, the first line starting with ':' and the last one ending with it.
inline std::vector<std::string> binhexLines(const std::string& name, const std::string& data) {
  auto be = [](unsigned v, int n) {
    std::string b;
    for (int i = n - 1; i >= 0; --i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
  };
  const std::string n = name.substr(0, 63);
  std::string head = std::string(1, static_cast<char>(n.size())) + n + std::string(1, '\0') + "TEXTMACA" +
                     be(0, 2) + be(static_cast<unsigned>(data.size()), 4) + be(0, 4);
  head += be(crc16(head), 2);
  const std::string plain = head + data + be(crc16(data), 2) + be(0, 2);
  std::string coded;
  for (size_t i = 0; i < plain.size();) {
    const char b = plain[i];
    size_t k = 1;
    while (i + k < plain.size() && plain[i + k] == b && k < 255) ++k;
    if (b == '\x90') {
      coded += std::string("\x90\0", 2);
      if (k > 1) coded += std::string("\x90", 1) + static_cast<char>(k);
    } else if (k >= 3) {
      coded += std::string(1, b) + "\x90" + static_cast<char>(k);
    } else {
      coded += std::string(k, b);
    }
    i += k;
  }
  std::string text = ":";
  unsigned acc = 0;
  int bits = 0;
  for (const char c : coded) {
    acc = ((acc << 8) | static_cast<unsigned char>(c)) & 0xFFFF;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      text += kBinHex[(acc >> bits) & 63];
    }
  }
  if (bits) text += kBinHex[(acc << (6 - bits)) & 63];
  text += ':';
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size(); at += 64) lines.push_back(text.substr(at, 64) + "\n");
  return lines;
}

}  // namespace fuzzenc
