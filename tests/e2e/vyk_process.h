// Runs `vyk` as a child process, as a user or a script would.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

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

// A vyk that runs beside the test with its status lines going into a pipe
// of one page, filled by the test but for `room` bytes: vyk is held at the
// first status line that does not fit, a moment the test chooses by the
// lengths of the lines before it, until the test reads the pipe or closes
// it. Standard input is at its end, standard error a pipe.
struct HeldVyk {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  size_t filled = 0;  // bytes of the test's own at the pipe's start
};
HeldVyk startHeld(const std::vector<std::string>& args, const std::string& cwd, size_t room);
// Waits until vyk has written `bytes` of status lines (so it has passed
// what they tell); false when it did not within a minute.
bool waitWritten(const HeldVyk& held, size_t bytes);
// Sends `signal` (0: none) or closes the pipe of the status lines (vyk's
// next write meets a reader that has gone), then reads vyk's output to its
// end and waits for it.
VykResult finishHeld(HeldVyk& held, int signal, bool closeOutput);
