// Directory listings in the manner of the DOS directory calls that the lists
// of the main window and the change-directory dialog are built from.
#pragma once

#include <string>
#include <vector>

// True when `name` matches the DOS-style wildcard `pattern`: '*' stands for
// any run of characters, '?' for exactly one, letters match in either case.
// "*.*" matches every name, with or without a dot, as it did under DOS.
bool wildcardMatch(const std::string& pattern, const std::string& name);

// The ordinary files matching `pattern`: regular files and links to them, not
// directories, devices or hidden dot files (unless the pattern itself starts
// with a dot). A pattern holding a '/' lists the directory before its last
// '/', otherwise the current directory. Names are returned as the file system
// has them, without directory, in byte order. An empty pattern, or a
// directory that cannot be read, gives nothing.
std::vector<std::string> listFiles(const std::string& pattern);

// The subdirectories of `dir` as "[name]", in byte order, after "[..]"
// (which the root has not). Hidden dot directories are left out.
std::vector<std::string> listDirectories(const std::string& dir);
