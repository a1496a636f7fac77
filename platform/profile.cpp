// Private profile files, read and written the way Windows programs expect:
// names compared without regard to case, blanks around keys and values
// dropped, and every line the caller did not ask about left byte for byte as
// it was (comments, other sections, unknown keys, CR LF line ends, NULs).
#include "profile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

struct Location {
  std::string path;
  // The configuration directory the bare name was placed in; created on the
  // first write, as nothing else may have made it yet.
  std::string configDir;
};

const char* nonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

Location locate(const char* file) {
  if (std::strchr(file, '/')) return {file, {}};
  if (const char* ini = nonEmptyEnv("VYK_INI")) return {ini, {}};
  std::string dir;
  if (const char* xdg = nonEmptyEnv("XDG_CONFIG_HOME")) {
    dir = xdg;
  } else {
    const char* home = nonEmptyEnv("HOME");
    if (!home) {
      const passwd* pw = getpwuid(getuid());
      home = pw && pw->pw_dir && *pw->pw_dir ? pw->pw_dir : nullptr;
    }
    if (!home) return {file, {}};  // nowhere better: the current directory
    dir = std::string(home) + "/.config";
  }
  return {dir + "/" + file, dir};
}

// mkdir -p; answers false only when the directory is still not there.
bool makeDirs(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string::size_type slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeDirs(dir.substr(0, slash))) return false;
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

enum class ReadResult { Ok, Missing, Failed };

// The settings of a program are a few kilobytes; a file larger than this is
// no settings file of ours and is not read (nor replaced by a write).
constexpr off_t MaxProfileSize = 1024 * 1024;

// Says once per file that it is too large to be read.
void refuseLarge(const std::string& path, off_t size) {
  static std::string said;
  if (said == path) return;
  said = path;
  std::fprintf(stderr, "%s: the settings file %s is %lld bytes, more than a settings file holds (%lld); it is "
               "neither read nor changed, and the defaults are used\n",
               program_invocation_short_name, path.c_str(), static_cast<long long>(size),
               static_cast<long long>(MaxProfileSize));
}

// Reads the whole file. A file that is not there is Missing; one that is there
// but cannot be read (or is too large to be a settings file) is Failed, so
// that a write never replaces it with a file that lacks its other entries.
ReadResult readFile(const std::string& path, std::string& out, struct stat* identity = nullptr) {
  out.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return ReadResult::Failed;
  }
  if (st.st_size > MaxProfileSize) {
    close(fd);
    refuseLarge(path, st.st_size);
    return ReadResult::Failed;
  }
  if (identity) *identity = st;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return ReadResult::Failed;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ReadResult::Ok;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

enum class Kind { Other, Section, Key };

// One line of the file as it stands, its line end ("\n", "\r\n" or none)
// kept apart so that a replaced line keeps it.
struct Line {
  std::string text;
  std::string end;
  Kind kind = Kind::Other;
  std::string_view name;   // section name, or key
  std::string_view value;  // for a key
};

void classify(Line& line) {
  std::string_view s = trim(line.text);
  line.kind = Kind::Other;
  if (s.empty() || s.front() == ';') return;
  if (s.front() == '[') {
    s.remove_prefix(1);
    std::string_view::size_type close = s.find(']');
    line.kind = Kind::Section;
    line.name = trim(s.substr(0, close));
    return;
  }
  std::string_view::size_type eq = s.find('=');
  if (eq == std::string_view::npos) return;
  line.kind = Kind::Key;
  line.name = trim(s.substr(0, eq));
  line.value = trim(s.substr(eq + 1));
}

std::vector<Line> splitLines(const std::string& content) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    Line line;
    if (nl == std::string::npos) {
      line.text = content.substr(pos);
      pos = content.size();
    } else {
      size_t stop = nl;
      if (stop > pos && content[stop - 1] == '\r') --stop;
      line.text = content.substr(pos, stop - pos);
      line.end = content.substr(stop, nl + 1 - stop);
      pos = nl + 1;
    }
    lines.push_back(std::move(line));
  }
  // Classified only now: the views point into the strings, which must no
  // longer move.
  for (Line& line : lines) classify(line);
  return lines;
}

// Index of the first key line named `key` in any section named `section`,
// or -1.
long findKey(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == Kind::Section)
      inSection = sameName(lines[i].name, section);
    else if (inSection && lines[i].kind == Kind::Key && sameName(lines[i].name, key))
      return static_cast<long>(i);
  }
  return -1;
}

// Windows drops trailing blanks from the default as well.
std::string_view defaultValue(const char* def) {
  std::string_view d = def ? def : "";
  while (!d.empty() && isBlank(d.back())) d.remove_suffix(1);
  return d;
}

bool writeAll(int fd, const std::string& data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

std::string dirOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a write must replace: through a symbolic link to its target, so
// that a linked settings file stays linked.
std::string writeTarget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char real[PATH_MAX];
    if (realpath(path.c_str(), real)) return real;
  }
  return path;
}

// Replaces `path` by `content` through a temporary file in the same
// directory, so that readers see the old file or the new one, never a part.
bool replaceFile(const std::string& path, const std::string& content) {
  std::string dir = dirOf(path);
  std::string base = path.substr(path.find_last_of('/') + 1);
  struct stat old;
  bool exists = stat(path.c_str(), &old) == 0;

  // The process id keeps other processes' names apart; the counter, this
  // process's own. O_EXCL steps over what a crashed process left behind.
  static unsigned counter = 0;
  std::string tmp;
  int fd = -1;
  for (int tries = 0; tries < 100 && fd < 0; ++tries) {
    tmp = dir + "/." + base + "." + std::to_string(getpid()) + "." + std::to_string(counter++);
    // 0666 lets the umask decide a new file's mode, as for any other file.
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  bool ok = writeAll(fd, content);
  if (ok && exists) ok = fchmod(fd, old.st_mode & 07777) == 0;
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  // The rename itself must reach the disk too; failing that is no reason to
  // report the new contents as lost.
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

// An exclusive flock on a directory, held for the life of the object; a
// directory that cannot be opened leaves the update unlocked.
class FileLock {
 public:
  explicit FileLock(const std::string& dir) : fd_(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0)
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

bool hasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

std::string profilePath(const char* file) {
  return locate(file ? file : "").path;
}

namespace {

// A settings file as last read: its lines and, for each section and key
// (lower-cased), the value of its first key line. A program reads dozens of
// keys at a time; the file is read and split again only when it changed.
struct ReadProfile {
  std::string path;
  struct stat identity {};
  std::string content;
  std::vector<Line> lines;
  std::unordered_map<std::string, std::string_view> values;
  bool valid = false;
  // Last changed well before it was read.
  bool settled = false;
};

std::string indexKey(std::string_view section, std::string_view key) {
  std::string k;
  k.reserve(section.size() + key.size() + 1);
  for (char c : section) k += lower(c);
  k += '\0';
  for (char c : key) k += lower(c);
  return k;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The file at `path` as it stands now; null when it is missing or cannot
// be read.
const ReadProfile* currentProfile(const std::string& path) {
  static ReadProfile cache;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    cache.valid = false;
    return nullptr;
  }
  // A file changed within the clock's step of its reading may have changed
  // again unseen: it is trusted only once it is older than that.
  if (cache.valid && cache.path == path && sameFile(cache.identity, st) && cache.settled) return &cache;
  cache.valid = false;
  cache.values.clear();
  cache.lines.clear();
  if (readFile(path, cache.content, &cache.identity) != ReadResult::Ok) return nullptr;
  cache.path = path;
  cache.lines = splitLines(cache.content);
  std::string_view section;
  bool inSection = false;
  for (const Line& line : cache.lines) {
    if (line.kind == Kind::Section) {
      section = line.name;
      inSection = true;
    } else if (inSection && line.kind == Kind::Key) {
      // The first of equal keys counts, as the search from the top found it.
      cache.values.emplace(indexKey(section, line.name), line.value);
    }
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  cache.settled = now.tv_sec - cache.identity.st_mtim.tv_sec > 2 && now.tv_sec - cache.identity.st_ctim.tv_sec > 2;
  cache.valid = true;
  return &cache;
}

}  // namespace

int GetPrivateProfileString(const char* section, const char* key, const char* def, char* ret, int size,
                            const char* file) {
  if (!ret || size <= 0) return 0;
  std::string_view value = defaultValue(def);
  if (section && key && file) {
    if (const ReadProfile* profile = currentProfile(locate(file).path)) {
      const auto at = profile->values.find(indexKey(trim(section), trim(key)));
      if (at != profile->values.end()) value = at->second;
    }
  }
  // A NUL in the file ends the value as the caller's C string would.
  value = value.substr(0, value.find('\0'));
  size_t n = std::min(value.size(), static_cast<size_t>(size - 1));
  std::memcpy(ret, value.data(), n);
  ret[n] = '\0';
  return static_cast<int>(n);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
  if (!section || !file || !*file) return false;
  std::string_view sec = trim(section);
  std::string_view k = key ? trim(key) : std::string_view();
  // A line break or a stray bracket or '=' in a name or value would make
  // lines of its own that change other settings when the file is read back.
  if (sec.empty() || hasLineBreak(sec) || sec.find(']') != std::string_view::npos) return false;
  if (key && (k.empty() || hasLineBreak(k) || k.find('=') != std::string_view::npos || k.front() == '[' ||
              k.front() == ';'))
    return false;
  if (value && hasLineBreak(value)) return false;

  Location loc = locate(file);
  if (!loc.configDir.empty() && !makeDirs(loc.configDir)) return false;
  std::string path = writeTarget(loc.path);
  // Programs that write at once must not lose each other's updates: the
  // read-modify-write holds a lock on the directory of the settings, which
  // stays the same file while the settings file itself is replaced.
  const FileLock lock(dirOf(path));
  std::string content;
  if (readFile(path, content) == ReadResult::Failed) return false;
  std::vector<Line> lines = splitLines(content);

  // New lines take the file's own line end.
  std::string eol = "\n";
  for (const Line& line : lines)
    if (!line.end.empty()) {
      eol = line.end;
      break;
    }

  std::vector<Line> out;
  out.reserve(lines.size() + 3);
  auto addLine = [&](std::string text) {
    if (!out.empty() && out.back().end.empty()) out.back().end = eol;
    Line l;
    l.text = std::move(text);
    l.end = eol;
    out.push_back(std::move(l));
  };

  std::string entry = value ? std::string(k) + "=" + value : std::string();
  long at = key ? findKey(lines, sec, k) : -1;
  if (!key) {
    // No key: the whole section goes, as Windows does it.
    bool inSection = false;
    for (Line& line : lines) {
      if (line.kind == Kind::Section) inSection = sameName(line.name, sec);
      if (!inSection) out.push_back(std::move(line));
    }
  } else if (at >= 0) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (static_cast<long>(i) != at) {
        out.push_back(std::move(lines[i]));
      } else if (value) {
        // An equal value keeps the line as the user wrote it; otherwise the
        // key keeps its spelling in the file.
        if (lines[i].value != value) lines[i].text = std::string(lines[i].name) + "=" + value;
        out.push_back(std::move(lines[i]));
      }
    }
  } else if (!value) {
    return true;  // deleting a key that is not there
  } else {
    // After the last key of the first section of that name, or after its
    // header and comments when it has none, so that the blank lines that
    // part it from the next section stay in front of that one.
    long header = -1, insertAfter = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].kind == Kind::Section) {
        if (header >= 0) break;
        if (sameName(lines[i].name, sec)) header = insertAfter = static_cast<long>(i);
      } else if (header >= 0 && lines[i].kind == Kind::Key) {
        insertAfter = static_cast<long>(i);
      }
    }
    if (header >= 0 && insertAfter == header) {
      for (size_t i = static_cast<size_t>(header) + 1; i < lines.size() && lines[i].kind != Kind::Section;
           ++i)
        if (!trim(lines[i].text).empty()) insertAfter = static_cast<long>(i);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      out.push_back(std::move(lines[i]));
      if (static_cast<long>(i) == insertAfter) addLine(entry);
    }
    if (header < 0) {
      if (!out.empty() && !trim(out.back().text).empty()) addLine("");
      addLine("[" + std::string(sec) + "]");
      addLine(entry);
    }
  }

  std::string result;
  result.reserve(content.size() + entry.size() + sec.size() + 8);
  for (const Line& line : out) result += line.text + line.end;
  // Unchanged (an equal value, or deleting what is not there): leave the
  // file, or its absence, alone.
  if (result == content) return true;
  // A file its owner made read-only stays as it is (root may write any
  // file, so the mode itself is asked too).
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && (access(path.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)) {
    errno = EACCES;
    return false;
  }
  return replaceFile(path, result);
}
