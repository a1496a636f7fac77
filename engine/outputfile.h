// An output file written without a name and put in place only when it is
// complete: an existing file is replaced only by a complete new one that the
// run agreed to write over it, a name that was free when the run asked is
// never taken from a file that appeared there meanwhile, a symbolic link of
// that name is replaced, never followed, and a crash leaves no partial file
// under a name (where the file system cannot hold an unnamed file, the
// output is written under a temporary name beside its own, which only a
// crash that no handler sees can leave behind).
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

class OutputFile final {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file in the directory of `path`, with the mode a new file of
  // the user gets (0666 less the umask, which the kernel applies). The
  // stream is a plain file that can be sought. Answers 0 or the errno of the
  // failure.
  int create(const std::string& path);
  bool isOpen() const { return f_ != nullptr; }
  FILE* stream() const { return f_; }
  const std::string& path() const { return path_; }

  // The file a name must still hold to be replaced: the one the run agreed
  // to (device and inode, and empty where `empty` is set), or, with dev and
  // ino 0, any empty plain file.
  struct Expected {
    unsigned long dev = 0, ino = 0;
    bool empty = false;
    bool holds(const struct stat& st) const;
  };

  // The file is complete: puts it in place under its name. With `expected`
  // the file the name holds is replaced, but only if it is that file at the
  // moment it goes (the two are exchanged and the one taken out is looked
  // at); without, the name must be free at this moment. EEXIST answers that
  // the name held another file: the file then stays open, to be put in
  // place otherwise, and the other file stays. Any other errno answers a
  // failure, and the file is gone; 0 that it is in place.
  int commit(const Expected* expected);

  // The file, not yet in place, is to go under another name.
  int retarget(const std::string& path);

  // Puts the complete file under a free name beside its own ("name.1",
  // "name.2", ...); answers that name, or "" when there was none (the file
  // is then gone).
  std::string keepUnderFreeName();

  // The file is incomplete. Where the name held a file when it was created,
  // that file stays and the new one is removed; else the new one is kept
  // under the name, unless a file took the name meanwhile. Answers true
  // when the incomplete file was kept.
  bool abandon();
  // abandon would keep the file: no file of its name holds anything to lose.
  bool keepsIncomplete() const { return f_ && !replaces_; }

  // The file is not wanted: it goes without a trace.
  void discard();

 private:
  int open(const std::string& dir);
  // Gives the file the name `to`: without `expected` only where `to` is
  // free, with it only over that file.
  int link(const std::string& to, const Expected* expected);
  void close();

  FILE* f_ = nullptr;
  // The stream's buffer, larger than stdio's own; it outlives the stream.
  std::unique_ptr<char[]> buffer_;
  std::string path_;
  std::string temp_;  // the temporary name, where the file has one
  bool replaces_ = false;  // the name held something worth keeping
};
