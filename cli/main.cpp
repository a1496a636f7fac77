// vyk: the decoding run of Vyk For Windows on the command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "consoleview.h"
#include "engine/check.h"
#include "engine/run.h"
#include "engine/structs.h"
#include "escape.h"
#include "options.h"
#include "platform/settings.h"
#include "scanpass.h"

#ifndef VYK_VERSION
#define VYK_VERSION "unknown"
#endif

namespace {

// The statuses of a run are the engine's (exitStatus); a usage error is
// vyk's own.
constexpr int ExitUsage = 2;

// The run joins a directory and a name in 4096 bytes; anything longer would
// be cut there and could name another file.
constexpr size_t PathRoom = 4095;
constexpr size_t NameRoom = FnameSize - 1;

int usageError(const std::string& message) {
  std::fprintf(stderr, "vyk: %s\nTry 'vyk --help' for more information.\n", escaped(message).c_str());
  return ExitUsage;
}

std::string currentDirectory() {
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return "./";
  std::string dir = buf;
  if (dir.back() != '/') dir += '/';
  return dir;
}

// The directory strings of the records are shared and live to the end.
char* sharedPath(const std::string& dir) {
  char* copy = new char[dir.size() + 1];
  std::memcpy(copy, dir.c_str(), dir.size() + 1);
  return paths.addPath(copy)->path;
}

// The input being copied, read by a loop that the signal must end.
volatile std::sig_atomic_t copyingFrom = -1;

void onInterrupt(int signal) {
  if (!ConsoleView::interrupted) ConsoleView::interrupted = signal;
  // A question waiting on the terminal, or the copy of a FIFO whose writer
  // holds it open, must end, also when the signal comes just before its
  // read begins: from now on that input is at its end.
  const int null = open("/dev/null", O_RDONLY);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    if (copyingFrom >= 0) dup2(null, copyingFrom);
    close(null);
  }
}

// Ctrl+C, SIGTERM, SIGHUP and SIGPIPE do what the Cancel button does, so
// that no temporary file or copy of an input is left behind and an
// incomplete output is kept or removed as at any other end. Without
// SA_RESTART a question waiting on the terminal is interrupted too. A
// signal that whoever started vyk ignored (nohup, a background job) stays
// ignored.
void catchSignals() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onInterrupt;
    // A second Ctrl+C or SIGTERM ends the program at once. SIGPIPE comes
    // again with every status line written after it, and must not.
    sa.sa_flags = signal == SIGPIPE ? 0 : SA_RESETHAND;
    sigaction(signal, &sa, nullptr);
  }
}

// Numbers the records as one chain made by hand: parts 1 to n of n, all
// pointing at the first, their own numbers no longer read from the files.
void chainRecords(const std::vector<Fnames*>& records) {
  const int n = static_cast<int>(records.size());
  for (int i = 0; i < n; ++i) {
    Fnames* rec = records[static_cast<size_t>(i)];
    rec->part = static_cast<int16>(i + 1);
    rec->of = static_cast<int16>(n);
    rec->numbersFrom = NumbersHand;
    long options = rec->options;
    SetOptionBit(options, OptAutoChain, 0);
    if (i == 0) SetOptionBit(options, OptFirstFile, 1);
    rec->options = static_cast<signed char>(options & 0xFF);
    rec->firstFile = records.front();
  }
}

// Says which inputs hold a MIME attachment that was not decoded, once
// each; answers whether there was one.
bool reportAttachments(const std::vector<Fnames*>& queue, ConsoleView& view) {
  std::vector<std::string> told;
  for (const Fnames* rec : queue) {
    const int kinds = attachmentLeftUndecoded(*rec);
    if (!kinds) continue;
    const std::string path = std::string(rec->inpath ? rec->inpath : "") + rec->fname;
    if (std::find(told.begin(), told.end(), path) != told.end()) continue;
    told.push_back(path);
    view.attachmentNotDecoded(rec->fname, kinds);
  }
  return !told.empty();
}

// The exit status from what the run did.
int decodeQueue(const std::vector<Fnames*>& queue, bool quiet) {
  ConsoleView view(isatty(STDIN_FILENO) == 1, !quiet && isatty(STDERR_FILENO) == 1);
  view.setQuiet(quiet);
  DecodingRun run(view);
  view.follow(&run);
  view.attach();
  const RunOutcome outcome = run.run(queue);
  view.detach();
  return exitStatus(run, outcome, reportAttachments(queue, view));
}

// mkdir -p: `dir` and the parents it lacks; false with errno set.
bool makeDirectories(const std::string& dir) {
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  if (errno != ENOENT) return false;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !makeDirectories(path.substr(0, slash))) return false;
  return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

// Inputs that are not plain files (standard input, a pipe, a FIFO, a
// device) cannot be read twice, and the engine reads a line again where it
// steps back over it: they are copied into a private directory first, each
// in a folder of its own, so that two inputs of one name ("a/in b/in",
// "- -") keep theirs. An endless input (/dev/urandom, a FIFO that is never
// closed) is copied only up to a limit and then refused.
class Copies {
 public:
  explicit Copies(long long maxInput) : left_(maxInput) {}
  ~Copies() { clear(); }
  Copies(const Copies&) = delete;
  Copies& operator=(const Copies&) = delete;

  // Removes every copy and the directories made for them.
  void clear() {
    for (const std::string& f : files_) unlink(f.c_str());
    for (auto d = dirs_.rbegin(); d != dirs_.rend(); ++d) rmdir(d->c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
    files_.clear();
    dirs_.clear();
    dir_.clear();
  }

  // Copies `source` ("-": standard input) as `name`; answers the directory
  // of the copy, or "" with `error` set and nothing of the copy left.
  std::string copy(const std::string& source, const std::string& name, std::string& error) {
    if (dir_.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vyk-XXXXXX";
      if (!mkdtemp(tmpl.data())) {
        error = std::strerror(errno);
        return "";
      }
      dir_ = tmpl;
    }
    const std::string sub = dir_ + "/" + std::to_string(dirs_.size() + 1);
    if (mkdir(sub.c_str(), 0700) != 0) {
      error = std::strerror(errno);
      return "";
    }
    dirs_.push_back(sub);
    const std::string path = sub + "/" + name;
    const int in = source == "-" ? STDIN_FILENO : open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      error = std::strerror(errno);
      return "";
    }
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
      error = std::strerror(errno);
      if (in != STDIN_FILENO) close(in);
      return "";
    }
    // The copy may take what --max-input leaves and what the file system
    // has free, less a margin for the outputs and everyone else.
    long long room = left_;
    bool byFreeSpace = false;
    struct statvfs vfs;
    if (fstatvfs(out, &vfs) == 0) {
      const long long free = static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize) - FreeMargin;
      if (free < room) {
        room = free > 0 ? free : 0;
        byFreeSpace = true;
      }
    }
    char buf[65536];
    long long copied = 0;
    bool ok = true;
    copyingFrom = in;
    for (;;) {
      // A signal stops the copy at once, also of an input that never waits
      // (one that arrived before the line above found no input to end).
      if (ConsoleView::interrupted) break;
      const ssize_t n = read(in, buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        error = std::strerror(errno);
        break;
      }
      if (n > room - copied) {
        ok = false;
        error = byFreeSpace ? "larger than the free space for its copy in " + dir_ + " (" +
                                  std::to_string(room) + " bytes, less a margin of " +
                                  std::to_string(FreeMargin >> 20) + " MB); not decoded"
                            : "larger than --max-input allows (" + std::to_string(left_) +
                                  " bytes for the inputs that are no plain file); not decoded";
        break;
      }
      for (ssize_t done = 0; done < n && ok;) {
        const ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          ok = false;
          error = std::strerror(w < 0 ? errno : ENOSPC);
        } else {
          done += w;
        }
      }
      if (!ok) break;
      copied += n;
    }
    copyingFrom = -1;
    // What the signal cut short is no copy.
    if (ConsoleView::interrupted && ok) {
      ok = false;
      error = "interrupted";
    }
    if (close(out) != 0 && ok) {
      ok = false;
      error = std::strerror(errno);
    }
    if (in != STDIN_FILENO) close(in);
    if (!ok) {
      unlink(path.c_str());
      rmdir(sub.c_str());
      dirs_.pop_back();
      return "";
    }
    files_.push_back(path);
    left_ -= copied;
    return sub + "/";
  }

 private:
  static constexpr long long FreeMargin = 64LL << 20;
  long long left_;
  std::string dir_;
  std::vector<std::string> dirs_, files_;
};

int scanQueue(const std::vector<Fnames*>& queue, bool verbose) {
  ConsoleView view(false, isatty(STDERR_FILENO) == 1);
  view.attach();
  const size_t scanned = scanRecords(queue, view);
  view.detach();
  for (size_t i = 0; i < scanned; ++i) printScanReport(stdout, *queue[i], verbose);
  std::fflush(stdout);
  return scanned == queue.size() ? 0 : ExitRunFailed;
}

int vyk(int argc, char** argv) {
  Options opts;
  std::string error;
  if (!parseOptions(argc, argv, opts, error)) return usageError(error);
  if (opts.help) {
    std::fputs(usageText(), stdout);
    return 0;
  }
  if (opts.version) {
    std::printf("vyk (Vyk For Windows) %s\n", VYK_VERSION);
    return 0;
  }

  std::string ini;
  if (!opts.iniFile.empty()) {
    // A bare name means the file here, not the usual settings place.
    ini = opts.iniFile.find('/') == std::string::npos ? "./" + opts.iniFile : opts.iniFile;
    struct stat st;
    if (stat(ini.c_str(), &st) != 0) return usageError("--ini " + opts.iniFile + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return usageError("--ini " + opts.iniFile + ": " + std::strerror(EISDIR));
    // Settings that cannot be read would silently be the defaults.
    const int fd = open(ini.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return usageError("--ini " + opts.iniFile + ": " + std::strerror(errno));
    close(fd);
    // A FIFO would hold vyk until something writes to it; /dev/null reads
    // as no settings at all.
    if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode))
      return usageError("--ini " + opts.iniFile + ": not a plain file");
    iniFileName = ini.c_str();
  }
  DefInputPath[0] = DefOutputPath[0] = '\0';
  LoadINI();
  // A directory too long for its buffer is not used; the output would
  // otherwise land in another directory than the settings name.
  if (const char* refused = RefusedDirectory(); refused && std::strcmp(refused, "Output") == 0 && opts.outputDir.empty())
    return usageError("the default output directory of the settings is longer than " +
                      std::to_string(DefPathSize - 1) + " bytes; give one with -o");
  if (opts.overwrite != Options::Unset) yesonall = opts.overwrite;
  if (opts.strict != Options::Unset) strictChecking = opts.strict;
  if (opts.mime != Options::Unset) mimeDecoding = opts.mime;
  if (opts.crc != Options::Unset) detectCRC = opts.crc;
  acceptLongNames = opts.longNames ? 1 : 0;
  if (opts.dosNames) dosNames = 1;

  const std::string cwd = currentDirectory();
  std::string outDir = !opts.outputDir.empty() ? opts.outputDir : DefOutputPath[0] ? DefOutputPath : cwd;
  if (outDir.back() != '/') outDir += '/';
  if (outDir.size() + NameRoom > PathRoom) return usageError("output directory path too long: " + outDir);
  if (!opts.outputDir.empty()) {
    // The directory -o names is made, with its parents, where it is not
    // there yet; a path that names something else is a mistake.
    std::string named = opts.outputDir;
    while (named.size() > 1 && named.back() == '/') named.pop_back();
    struct stat st;
    if (stat(named.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return usageError("-o " + opts.outputDir + ": not a directory");
    } else if (errno != ENOENT || !makeDirectories(named)) {
      std::fprintf(stderr, "vyk: %s: the output directory cannot be made: %s\n", escaped(opts.outputDir).c_str(),
                   std::strerror(errno));
      return ExitCreateFailed;
    }
  }

  // Each FILE as a record, made as soon as the FILE is checked: a queue of
  // many thousand names is held once, not again in lists of its own.
  Copies copies(opts.maxInput);
  std::vector<Fnames*> queue;
  queue.reserve(opts.files.size());
  // The working list first: then freeing a record need not look for it
  // there, once per further section.
  struct FreeQueue {
    std::vector<Fnames*>& queue;
    ~FreeQueue() {
      clearFnames();
      for (Fnames* rec : queue) deleteFnames(rec);
    }
  } freeQueue{queue};
  char* outShared = sharedPath(outDir);
  catchSignals();
  for (const std::string& file : opts.files) {
    const size_t slash = file.rfind('/');
    std::string dir = slash == std::string::npos ? cwd : file.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    struct stat st;
    const bool exists = file == "-" || stat(file.c_str(), &st) == 0;
    if (name.empty() || (file != "-" && exists && S_ISDIR(st.st_mode)))
      return usageError(file + ": is a directory, not a file");
    if (name.size() > NameRoom || dir.size() + name.size() > PathRoom)
      return usageError(file + ": " + std::strerror(ENAMETOOLONG));
    if (exists && (file == "-" || !S_ISREG(st.st_mode))) {
      std::string error;
      dir = copies.copy(file, name, error);
      if (dir.empty()) {
        // A signal while the copy is read is no fault of the input.
        if (!ConsoleView::interrupted)
          std::fprintf(stderr, "vyk: %s: cannot be read: %s\n", escaped(file).c_str(), error.c_str());
        return ExitRunFailed;
      }
    }
    auto* rec = new Fnames();
    rec->fname.assign(name.data(), name.size());
    rec->inpath = sharedPath(dir);
    rec->outpath = outShared;
    queue.push_back(rec);
  }
  std::vector<std::string>().swap(opts.files);
  if (opts.chain) chainRecords(queue);

  return opts.scan ? scanQueue(queue, opts.verbose) : decodeQueue(queue, opts.quiet);
}

}  // namespace

int main(int argc, char** argv) {
  // Everything of the run, the copies of inputs too, is cleaned up when
  // this returns.
  const int status = vyk(argc, argv);
  if (const int signal = ConsoleView::interrupted) {
    // The run has ended cleanly; whoever started vyk still learns that it
    // was ended by the signal, and a script does not go on as if it had
    // finished.
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
    return 128 + signal;
  }
  return status;
}
