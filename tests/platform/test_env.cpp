/*
 * Gives the platform tests scratch directories, whole-file reads and writes, and ways to make
 * writing fail. The two wrappers change permissions or process limits, run a callback, put the
 * state back and pass on its answer. A global test environment, registered before main starts,
 * also moves the home and configuration paths into a TempDir for the whole run.
 */
#include "test_env.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vyk-platform-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so it needs a writable buffer ending in NUL.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) std::abort();
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // A directory left at 0555 would not let its entries be removed, so the owner's rights come back
  // first.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  // The iterator's order is unspecified; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

bool withReadOnlyDir(const std::string& dir, const std::function<bool()>& fn) {
  if (geteuid() != 0) {
    chmod(dir.c_str(), 0555);
    bool r = fn();
    chmod(dir.c_str(), 0700);
    return r;
  }
  // The unprivileged child must be able to reach and read the directory.
  const std::filesystem::path tmp = std::filesystem::temp_directory_path();
  // Opens each level below the temporary directory for reading and entering, for example 0700
  // becomes 0755.
  for (std::filesystem::path p = dir; p != tmp && p.has_relative_path(); p = p.parent_path()) {
    struct stat st;
    if (stat(p.c_str(), &st) == 0) chmod(p.c_str(), (st.st_mode & 07777) | 0555);
  }
  chmod(dir.c_str(), 0555);
  pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, since after setuid the process may no longer change it. Exit code 2
    // keeps this failure apart from the callback's 1 and 0.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(fn() ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  chmod(dir.c_str(), 0700);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not drop privileges";
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

bool withFileSizeLimit(rlim_t bytes, const std::function<bool()>& fn) {
  rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit lim = old;
  // Only the soft limit drops; with the hard one untouched, an unprivileged process can raise it
  // again.
  lim.rlim_cur = bytes;
  // Past the limit write() fails with EFBIG instead of the process being
  // killed.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &lim);
  bool r = fn();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  return r;
}

namespace {

// No test may read or write the real ~/.config: every test runs with a home
// and configuration directory of its own.
class IsolatedHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<TempDir>();
    setenv("HOME", home_->path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home_->file(".config").c_str(), 1);
    setenv("XDG_DATA_HOME", home_->file(".local/share").c_str(), 1);
    unsetenv("VYK_INI");
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<TempDir> home_;
};

// The variable exists for its initialiser; the test framework owns and deletes the environment.
const auto* const isolatedHome = ::testing::AddGlobalTestEnvironment(new IsolatedHome);

}  // namespace
