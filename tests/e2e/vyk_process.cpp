/*
 * Runs vyk as a child process wired to pipes or a pseudo-terminal, collects what it prints and
 * reaps it. runVyk does all of this in one call, while startHeld, waitWritten and finishHeld
 * spread it over three, in that order, with HeldVyk carrying the state between them. Both ways go
 * through execVyk in the child and drain in the parent. When drain gives up, the child is killed,
 * so that the waitpid behind it can return.
 */
#include "vyk_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// Runs in the forked child and leaves by _exit, so that stdio buffers and exit handlers copied
// from the test runner do not run twice. A failed setup shows as status 126, a failed execv as
// 127.
[[noreturn]] void execVyk(const std::vector<std::string>& args, const VykSetup& setup) {
  if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(126);
  // An ignored signal and a resource limit both outlast execv, so they can be set here.
  if (setup.fileLimit) {
    // A write past the limit then fails with EFBIG instead of killing vyk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{setup.fileLimit, setup.fileLimit};
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  // The group goes first: once the user id is given up, setgid would be refused.
  if (setup.unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
  if (!setup.tmpDir.empty()) setenv("TMPDIR", setup.tmpDir.c_str(), 1);
  // Ctrl+C must reach vyk, whatever the test runner ignores.
  std::signal(SIGINT, SIG_DFL);
  std::vector<char*> argv;
  static std::string bin = VYK_BIN;
  argv.push_back(bin.data());
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(bin.c_str(), argv.data());
  _exit(127);
}

// Reads both descriptors to their end (a pseudo-terminal's master reports
// EIO once the child has gone). False when vyk fell silent without ending.
bool drain(int outFd, std::string& out, int errFd, std::string& err, pid_t pid,
           const std::string& interruptAt, int interruptAfterMs) {
  // An empty text counts as already sent, since find would match it at the first output.
  bool interrupted = interruptAt.empty();
  bool timed = interruptAfterMs <= 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(interruptAfterMs);
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  while (open > 0) {
    // Twenty seconds of silence, not of running time: each output starts the wait anew.
    int wait = 20000;
    if (!timed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        kill(pid, SIGINT);
        timed = true;
        continue;
      }
      wait = static_cast<int>(left.count());
    }
    const int ready = poll(fds, 2, wait);
    // With the timer still pending, a timeout means only that the deadline has come; the next
    // round sends the SIGINT.
    if (ready == 0 && !timed) continue;
    if (ready <= 0) return false;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
        // Searches all of err, not just the new bytes, as the text may arrive split over two
        // reads.
        if (!interrupted && err.find(interruptAt) != std::string::npos) {
          kill(pid, SIGINT);
          interrupted = true;
        }
      } else if (n == 0 || errno != EINTR) {
        // poll skips a negative descriptor. The caller still owns the real one and closes it.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

}  // namespace

VykResult runVyk(const std::vector<std::string>& args, const VykSetup& setup) {
  VykResult r;
  int outPipe[2];
  if (pipe(outPipe) != 0) return r;
  int errFd = -1;
  pid_t pid;
  int inPipe[2] = {-1, -1};
  pid_t writer = -1;
  if (setup.terminal) {
    int master = -1;
    // forkpty puts the child's three standard descriptors on the terminal; standard output is
    // moved to the pipe below.
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
      r.err = std::string("forkpty: ") + std::strerror(errno);
      return r;
    }
    if (pid == 0) {
      // The answers are typed blind, as the test reads only what vyk says.
      termios t;
      if (tcgetattr(STDIN_FILENO, &t) == 0) {
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
      }
      dup2(outPipe[1], STDOUT_FILENO);
      close(outPipe[0]);
      close(outPipe[1]);
      execVyk(args, setup);
    }
    errFd = master;
    if (!setup.answers.empty()) {
      const ssize_t n = write(master, setup.answers.data(), setup.answers.size());
      (void)n;
    }
  } else {
    int errPipe[2];
    if (pipe(errPipe) != 0 || pipe(inPipe) != 0) return r;
    pid = fork();
    if (pid == 0) {
      dup2(inPipe[0], STDIN_FILENO);
      dup2(outPipe[1], STDOUT_FILENO);
      dup2(errPipe[1], STDERR_FILENO);
      // Were inPipe[1] left open here, vyk would hold its own input open and never see its end.
      for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
      execVyk(args, setup);
    }
    close(errPipe[1]);
    close(inPipe[0]);
    // What standard input holds, then its end: vyk must not wait for more.
    // A writer of its own, so that a large input cannot block the test.
    writer = setup.stdinData.empty() ? -1 : fork();
    if (writer == 0) {
      // A write may take only part of the data. If vyk ends early, no reader is left and the write
      // fails or raises SIGPIPE, so the writer ends too and lets go of its copy of outPipe[1].
      for (size_t done = 0; done < setup.stdinData.size();) {
        const ssize_t n = write(inPipe[1], setup.stdinData.data() + done, setup.stdinData.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      _exit(0);
    }
    close(inPipe[1]);
    errFd = errPipe[0];
  }
  close(outPipe[1]);
  // A vyk that waits for an answer nobody gives fails its test, not the suite.
  if (!drain(outPipe[0], r.out, errFd, r.err, pid, setup.interruptAt, setup.interruptAfterMs)) kill(pid, SIGKILL);
  close(outPipe[0]);
  close(errFd);
  if (writer > 0) {
    // Harmless if the writer has ended: until it is reaped, its pid cannot be reused.
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  }
  return r;
}

// A final line end adds no empty line, but blank lines between are kept: "a\r\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// On failure the pid stays at -1, which finishHeld answers with a default result.
HeldVyk startHeld(const std::vector<std::string>& args, const std::string& cwd, size_t room) {
  HeldVyk h;
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0) return h;
  if (pipe(errPipe) != 0) return h;
  const long page = fcntl(outPipe[1], F_SETPIPE_SZ, 4096);
  // The kernel may round the size up, so the filler is reckoned from what it granted: 4096 with a
  // room of 100 gives 3996 bytes.
  if (page <= 0 || static_cast<size_t>(page) < room) return h;
  // One write, so that vyk's lines go into the same page behind it.
  h.filled = static_cast<size_t>(page) - room;
  const std::string filler(h.filled, '#');
  if (!filler.empty() && write(outPipe[1], filler.data(), filler.size()) != static_cast<ssize_t>(filler.size()))
    return h;
  h.pid = fork();
  if (h.pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    for (int fd : {null, outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    VykSetup setup;
    setup.cwd = cwd;
    execVyk(args, setup);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  h.out = outPipe[0];
  h.err = errPipe[0];
  return h;
}

// FIONREAD counts unread bytes without taking them, so polling frees no room and vyk stays held.
bool waitWritten(const HeldVyk& held, size_t bytes) {
  for (int i = 0; i < 60000; ++i) {
    int n = 0;
    if (ioctl(held.out, FIONREAD, &n) != 0) return false;
    if (static_cast<size_t>(n) >= held.filled + bytes) return true;
    usleep(1000);
  }
  return false;
}

VykResult finishHeld(HeldVyk& held, int signal, bool closeOutput) {
  VykResult r;
  if (held.pid <= 0) return r;
  if (signal) kill(held.pid, signal);
  int outFd = held.out;
  if (closeOutput) {
    close(held.out);
    // Nothing more to read there: an empty pipe stands in.
    int none[2];
    if (pipe(none) == 0) {
      close(none[1]);
      outFd = none[0];
    }
  }
  // Reading the full pipe is what lets a held vyk go on.
  if (!drain(outFd, r.out, held.err, r.err, held.pid, "", 0)) kill(held.pid, SIGKILL);
  close(outFd);
  close(held.err);
  // The filler was written first, so it is cut from the front; a closed pipe gave none.
  r.out.erase(0, closeOutput ? 0 : std::min(held.filled, r.out.size()));
  int status = 0;
  if (waitpid(held.pid, &status, 0) == held.pid) {
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  }
  // A second call then returns at once, without signalling or closing again.
  held.pid = -1;
  return r;
}
