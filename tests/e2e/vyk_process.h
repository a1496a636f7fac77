// Runs `vyk` as a child process, as a user or a script would.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

struct VykResult {
  int status = -1;  // exit status, or -1 when vyk did not exit normally
  int signal = 0;   // the signal that ended vyk, if one did
  std::string out;  // standard output
  std::string err;  // standard error (with a terminal: the terminal's output)
};

struct VykSetup {
  std::string cwd;  // empty: the test's own
  // Standard input and standard error on a pseudo-terminal (standard output
  // stays a pipe); `answers` is typed into it.
  bool terminal = false;
  std::string answers;
  // Press Ctrl+C (send SIGINT) once this text has appeared on the terminal.
  std::string interruptAt;
  // Write no file larger than this, as on a full disk (0: no limit).
  rlim_t fileLimit = 0;
  // As root, run vyk as nobody so that file permissions count.
  bool unprivileged = false;
  // Written to vyk's standard input (a pipe) when not on a terminal.
  std::string stdinData;
  // Press Ctrl+C this many milliseconds after vyk started (0: never).
  int interruptAfterMs = 0;
  // vyk's TMPDIR, where it copies inputs that are no plain file (empty: the
  // test's own).
  std::string tmpDir;
};

VykResult runVyk(const std::vector<std::string>& args, const VykSetup& setup = {});

// The lines of `text`, without their line ends.
std::vector<std::string> linesOf(const std::string& text);
