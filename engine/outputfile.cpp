#include "outputfile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <new>
#include <utility>

#include "check.h"

namespace {

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// A name beside the outputs that no other program guesses.
std::string temporaryName(const std::string& dir) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static unsigned counter = 0;
  unsigned char bytes[10];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet (early boot): O_EXCL and the retries keep it safe.
    unsigned long long x = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count()) ^ (static_cast<unsigned long long>(getpid()) << 32) ^ ++counter;
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(x);
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    }
  }
  std::string name = dir + ".vyk-";
  for (const unsigned char b : bytes) name += letters[b % 62];
  return name;
}

// An unnamed file is given a name through /proc: linkat with AT_EMPTY_PATH
// needs a privilege an ordinary user lacks.
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Renames only where `to` is free. A file system without RENAME_NOREPLACE
// gets a hard link, which cannot replace either, and the unlink of the
// temporary name.
int renameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (unlink(from.c_str()) != 0) return errno;
  return 0;
}

}  // namespace

OutputFile::~OutputFile() {
  if (f_) abandon();
}

int OutputFile::open(const std::string& dir) {
  // 0666 is what fopen asks for: the kernel takes the umask off, and the
  // process's umask is never changed.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) {
    if (faccessat(AT_FDCWD, procPath(fd).c_str(), F_OK, 0) == 0) return fd;
    // Without /proc the file could never be named.
    ::close(fd);
  }
  // The file system holds no unnamed files (or refused): a temporary name.
  for (int tries = 0; tries < 100; ++tries) {
    const std::string name = temporaryName(dir);
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      temp_ = name;
      return fd;
    }
    if (errno != EEXIST) return -errno;
  }
  return -EEXIST;
}

int OutputFile::create(const std::string& path) {
  if (f_) abandon();
  path_ = path;
  temp_.clear();
  const int fd = open(directoryOf(path));
  if (fd < 0) return -fd;
  f_ = fdopen(fd, "wb");
  if (!f_) {
    const int e = errno;
    ::close(fd);
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    return e;
  }
  // One write call per 256 KB instead of per 4 KB.
  constexpr size_t BufferSize = 256 * 1024;
  if (!buffer_) buffer_.reset(new (std::nothrow) char[BufferSize]);
  if (buffer_) setvbuf(f_, buffer_.get(), _IOFBF, BufferSize);
  // An empty plain file holds nothing to lose, as the existence test says.
  replaces_ = !holdsNothing(path.c_str());
  return 0;
}

bool OutputFile::Expected::holds(const struct stat& st) const {
  if (empty && !(S_ISREG(st.st_mode) && st.st_size == 0)) return false;
  return (dev == 0 && ino == 0) ? empty : st.st_dev == dev && st.st_ino == ino;
}

namespace {

// Puts the file named `from` under `to` in place of the expected file:
// the two are exchanged at once, and the one taken out must be that file.
// Where it is another (written there meanwhile), they are exchanged back
// and EEXIST answers; the other file never leaves its name for longer than
// the look. Where the name is free by now, the file takes it. A file system
// that cannot exchange renames over the name, as rename does.
int replaceExpected(const std::string& from, const std::string& to, const OutputFile::Expected& expected) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno == ENOENT) return renameNoReplace(from, to);
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  struct stat st;
  if (lstat(from.c_str(), &st) == 0 && expected.holds(st)) {
    // The agreed file, out of its name now.
    unlink(from.c_str());
    return 0;
  }
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) return errno;
  return EEXIST;
}

}  // namespace

int OutputFile::link(const std::string& to, const Expected* expected) {
  if (!temp_.empty()) {
    const int e = expected ? replaceExpected(temp_, to, *expected) : renameNoReplace(temp_, to);
    if (e == 0) temp_.clear();
    return e;
  }
  const std::string proc = procPath(fileno(f_));
  if (!expected) return linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  // linkat cannot replace a file: a temporary name first, put in place of
  // the expected file.
  for (int tries = 0; tries < 100; ++tries) {
    const std::string name = temporaryName(directoryOf(to));
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    const int e = replaceExpected(name, to, *expected);
    // Where another file kept the name, this one keeps the temporary name:
    // a file that had a name and lost it can never be linked again.
    if (e == EEXIST)
      temp_ = name;
    else if (e != 0)
      unlink(name.c_str());
    return e;
  }
  return EEXIST;
}

void OutputFile::close() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

void OutputFile::discard() { close(); }

int OutputFile::commit(const Expected* expected) {
  if (!f_) return EBADF;
  errno = 0;
  if (std::fflush(f_) != 0 || std::ferror(f_)) {
    const int e = errno ? errno : EIO;
    close();
    return e;
  }
  const int e = link(path_, expected);
  if (e == EEXIST) return EEXIST;
  if (e != 0) {
    close();
    return e;
  }
  // In place: the stream's descriptor has nothing more to write.
  const int c = std::fclose(f_) == 0 ? 0 : (errno ? errno : EIO);
  f_ = nullptr;
  return c;
}

int OutputFile::retarget(const std::string& path) {
  if (!f_) return EBADF;
  if (directoryOf(path) == directoryOf(path_)) {
    path_ = path;
    replaces_ = !holdsNothing(path.c_str());
    return 0;
  }
  // Another directory may lie on another file system: the file is copied
  // into a new one there.
  errno = 0;
  if (std::fflush(f_) != 0) {
    const int e = errno ? errno : EIO;
    close();
    return e;
  }
  OutputFile moved;
  if (const int e = moved.create(path)) {
    close();
    return e;
  }
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fileno(f_), buf, sizeof buf, at);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || std::fwrite(buf, 1, static_cast<size_t>(n), moved.f_) != static_cast<size_t>(n)) {
      const int e = errno ? errno : EIO;
      close();
      moved.close();
      return e;
    }
    at += n;
  }
  close();
  std::swap(f_, moved.f_);
  std::swap(buffer_, moved.buffer_);
  std::swap(temp_, moved.temp_);
  path_ = moved.path_;
  replaces_ = moved.replaces_;
  return 0;
}

std::string OutputFile::keepUnderFreeName() {
  if (!f_) return "";
  errno = 0;
  if (std::fflush(f_) != 0 || std::ferror(f_)) {
    close();
    return "";
  }
  const size_t slash = path_.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
  const std::string base = path_.substr(dir.size());
  for (int n = 1; n < 1000; ++n) {
    std::string name = base + "." + std::to_string(n);
    // A name at its longest has no room for a number behind it.
    if (name.size() > 255) name = "vyk-kept." + std::to_string(n);
    const int e = link(dir + name, nullptr);
    if (e == 0) {
      std::fclose(f_);
      f_ = nullptr;
      return dir + name;
    }
    if (e != EEXIST) break;
  }
  close();
  return "";
}

bool OutputFile::abandon() {
  if (!f_) return false;
  // What was decoded reaches the file, as far as it goes.
  std::fflush(f_);
  if (replaces_) {
    close();
    return false;
  }
  // Kept under the name only where the name is still free: a complete file
  // that appeared there meanwhile stays.
  int e = link(path_, nullptr);
  // An empty file holds nothing to lose; it alone may be replaced.
  if (e == EEXIST && holdsNothing(path_.c_str())) {
    Expected anyEmpty;
    anyEmpty.empty = true;
    e = link(path_, &anyEmpty);
  }
  if (e != 0) {
    close();
    return false;
  }
  std::fclose(f_);
  f_ = nullptr;
  return true;
}
