/*
 * Lists one directory at a time for a caller that wants plain names: the regular files matching a
 * wildcard pattern, or the subdirectories in square brackets. File names pass a hidden-name test,
 * then the matcher, then a type check; directories skip the matcher. Both lists are sorted by byte
 * value, so capitals precede small letters, and a directory that can't be opened gives an empty
 * list.
 */
#include "dirlist.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

unsigned char lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Length of the UTF-8 character starting at s[i], so that '?' takes a whole
// character rather than a single byte of one; stray bytes count alone.
size_t charLength(const std::string& s, size_t i) {
  size_t n = 1;
  while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
  return n;
}

bool isHidden(const std::string& name) {
  return !name.empty() && name[0] == '.';
}

}  // namespace

// Letter case is ignored for ASCII only. "*.*" also takes names without a dot.
bool wildcardMatch(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*") return true;
  // Greedy matching with one back-tracking point, the last '*': linear in
  // practice and never recursive, however many stars a pattern holds.
  size_t p = 0, n = 0;
  size_t starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += charLength(name, n);
    } else if (p < pattern.size() && lower(pattern[p]) == lower(name[n])) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      // The last star swallows one more character and the rest is retried: with "a*bc" on "abbc",
      // "b" fits at 1 but "c" fails at 2, so the star takes the first "b" and "bc" fits from 2.
      p = starP + 1;
      starN += charLength(name, starN);
      n = starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> listFiles(const std::string& pattern) {
  std::vector<std::string> names;
  const size_t slash = pattern.rfind('/');
  // Only the last component may hold wildcards; the directory part is used literally. For "/x*"
  // the prefix would be empty, hence "/".
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : pattern.substr(0, slash));
  const std::string namePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (namePattern.empty()) return names;

  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (isHidden(name) && namePattern[0] != '.') continue;
    if (!wildcardMatch(namePattern, name)) continue;
    // Kept apart from ec, so that one entry whose type can't be read is skipped without ending the
    // loop.
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc)) continue;
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> listDirectories(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir.empty() ? "." : dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (isHidden(name)) continue;
    std::error_code typeEc;
    if (!it->is_directory(typeEc)) continue;
    names.push_back("[" + name + "]");
  }
  std::sort(names.begin(), names.end());
  // A failure part way drops the names already gathered.
  if (ec) return {};
  std::error_code canonEc;
  // Resolved first, so that a path such as "/usr/.." counts as the root, which gets no "[..]".
  const fs::path here = fs::canonical(dir.empty() ? "." : dir, canonEc);
  if (!canonEc && here != here.root_path()) names.insert(names.begin(), "[..]");
  return names;
}
