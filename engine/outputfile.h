// An output file written beside its name under a temporary name and put in
// place only when it is complete: an existing file is replaced only by a
// complete new one, a symbolic link of that name is replaced, never
// followed, and a crash leaves at most the temporary file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

class OutputFile final {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file in the directory of `path` (exclusively,
  // with the mode the umask gives). Answers 0 or the errno of the failure.
  int create(const std::string& path);
  bool isOpen() const { return f_ != nullptr; }
  FILE* stream() const { return f_; }
  const std::string& path() const { return path_; }

  // The file is complete: flushes and closes it and renames it over its
  // name. Answers 0 or the errno of the failure; the old file then stays.
  int commit();

  // The file is incomplete. Where the name held a file before, that file
  // stays and the new one is removed; else the new one is kept under the
  // name. Answers true when the incomplete file was kept.
  bool abandon();
  // abandon would keep the file: no file of its name holds anything to lose.
  bool keepsIncomplete() const { return f_ && !replaces_; }

 private:
  FILE* f_ = nullptr;
  // The stream's buffer, larger than stdio's own; it outlives the stream.
  std::unique_ptr<char[]> buffer_;
  std::string path_, temp_;
  bool replaces_ = false;  // the name holds something worth keeping
};
