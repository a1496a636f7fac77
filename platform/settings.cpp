// vyk4win.ini: read once at start-up and written whenever the settings may
// have changed, always through the profile functions so that whatever else
// the file holds stays.
#include "settings.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/check.h"
#include "engine/structs.h"
#include "profile.h"

char DefInputPath[DefPathSize];
char DefOutputPath[DefPathSize];
const char* iniFileName = "vyk4win.ini";

namespace {

// atoi as it worked on 16-bit ints: blanks, an optional sign, digits, the
// result wrapped to 16 bits; anything else gives 0. Accumulating unsigned
// keeps an overlong number from overflowing.
int atoi16(const char* s) {
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\v' || *s == '\f' || *s == '\r') ++s;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  uint16_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(*s - '0'));
  if (negative) v = static_cast<uint16_t>(0u - v);
  return static_cast<int16_t>(v);
}

int readNumber(const char* section, const char* key, const char* def) {
  char buf[256];
  GetPrivateProfileString(section, key, def, buf, sizeof buf, iniFileName);
  return atoi16(buf);
}

bool writeNumber(const char* section, const char* key, int value) {
  return WritePrivateProfileString(section, key, std::to_string(value).c_str(), iniFileName);
}

// The directory buffers are filled by dialogs; never read past them.
std::string bounded(const char (&path)[DefPathSize]) {
  return std::string(path, strnlen(path, sizeof path));
}

bool inputRefused = false, outputRefused = false;

// Reads a directory whole, or refuses it when it does not fit.
void readDirectory(const char* key, char (&dst)[DefPathSize], bool& refused) {
  std::string buf(DefPathSize + 1, '\0');
  const int n = GetPrivateProfileString("Default Directories", key, "", buf.data(), DefPathSize + 1, iniFileName);
  refused = n >= DefPathSize;
  const size_t keep = refused ? 0 : static_cast<size_t>(n);
  std::memcpy(dst, buf.data(), keep);
  dst[keep] = '\0';
}

}  // namespace

int LoadINI() {
  readDirectory("Input", DefInputPath, inputRefused);
  readDirectory("Output", DefOutputPath, outputRefused);
  mimeDecoding = readNumber("Auto Checking", "MIME", "0");
  detectCRC = readNumber("Auto Checking", "CRC", "1");
  char buf[256];
  int firstExec = GetPrivateProfileString("Misc", "First Exec", "0", buf, sizeof buf, iniFileName);
  yesonall = readNumber("Misc", "Overwrite", "0");
  strictChecking = readNumber("Misc", "Strict Checking", "1");
  // Set by hand for output to a DOS file system; no dialog writes it, so
  // SaveINI leaves the line as the user wrote it.
  dosNames = readNumber("Misc", "DOS Names", "0") != 0;
  return firstExec - 1;
}

const char* RefusedDirectory() { return outputRefused ? "Output" : inputRefused ? "Input" : nullptr; }

// A settings file that cannot be written leaves the settings in memory as
// they are; the answer says so.
bool SaveINI() {
  bool ok = true;
  if (!inputRefused)
    ok &= WritePrivateProfileString("Default Directories", "Input", bounded(DefInputPath).c_str(), iniFileName);
  if (!outputRefused)
    ok &= WritePrivateProfileString("Default Directories", "Output", bounded(DefOutputPath).c_str(), iniFileName);
  ok &= writeNumber("Auto Checking", "MIME", mimeDecoding);
  ok &= writeNumber("Auto Checking", "CRC", detectCRC);
  ok &= WritePrivateProfileString("Misc", "First Exec", "NO", iniFileName);
  ok &= writeNumber("Misc", "Overwrite", yesonall);
  ok &= writeNumber("Misc", "Strict Checking", strictChecking);
  return ok;
}
