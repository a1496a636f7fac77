// Temporary directories and file helpers for the platform tests.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A fresh directory, removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
// Names in `dir`, so that a test can see that no temporary file was left.
std::vector<std::string> listDir(const std::string& dir);

// Runs `fn` with `dir` not writable for it, answering what `fn` answered. As
// root, permissions stop nothing, so `fn` then runs in a child process that
// has given up root.
bool withReadOnlyDir(const std::string& dir, const std::function<bool()>& fn);

// Runs `fn` with files limited to `bytes` bytes, as on a disk that is full.
bool withFileSizeLimit(rlim_t bytes, const std::function<bool()>& fn);
