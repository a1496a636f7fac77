#include "outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

OutputFile::~OutputFile() {
  if (f_) abandon();
}

int OutputFile::create(const std::string& path) {
  if (f_) abandon();
  path_ = path;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::vector<char> tmpl(dir.begin(), dir.end());
  for (const char c : std::string(".vyk-XXXXXX")) tmpl.push_back(c);
  tmpl.push_back('\0');
  const int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  // mkostemp makes the file private; the output gets the mode any new file
  // of the user gets.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  f_ = fdopen(fd, "wb");
  if (!f_) {
    const int e = errno;
    close(fd);
    unlink(tmpl.data());
    return e;
  }
  // One write call per 256 KB instead of per 4 KB.
  constexpr size_t BufferSize = 256 * 1024;
  if (!buffer_) buffer_.reset(new (std::nothrow) char[BufferSize]);
  if (buffer_) setvbuf(f_, buffer_.get(), _IOFBF, BufferSize);
  temp_ = tmpl.data();
  struct stat st;
  // An empty plain file holds nothing to lose, as the existence test says.
  replaces_ = lstat(path.c_str(), &st) == 0 && !(S_ISREG(st.st_mode) && st.st_size == 0);
  return 0;
}

int OutputFile::commit() {
  if (!f_) return EBADF;
  int e = 0;
  if (std::fflush(f_) != 0 || std::ferror(f_)) e = errno ? errno : EIO;
  if (std::fclose(f_) != 0 && e == 0) e = errno ? errno : EIO;
  f_ = nullptr;
  if (e == 0 && std::rename(temp_.c_str(), path_.c_str()) != 0) e = errno;
  if (e != 0) unlink(temp_.c_str());
  temp_.clear();
  return e;
}

bool OutputFile::abandon() {
  if (!f_) return false;
  std::fclose(f_);
  f_ = nullptr;
  bool kept = false;
  if (replaces_)
    unlink(temp_.c_str());
  else
    kept = std::rename(temp_.c_str(), path_.c_str()) == 0;
  if (!kept && !replaces_) unlink(temp_.c_str());
  temp_.clear();
  return kept;
}
