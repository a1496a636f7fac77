#include "consoleview.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/check.h"
#include "engine/structs.h"
#include "escape.h"

volatile std::sig_atomic_t ConsoleView::interrupted = 0;

namespace {

ConsoleView* hooked = nullptr;

// Lines between two looks at the clock: the hook runs for every input line.
constexpr unsigned LinesPerLook = 256;
constexpr auto RedrawEvery = std::chrono::milliseconds(200);

const char* modeName(int mode) {
  switch (mode) {
    case 1:
      return "always";
    case 2:
      return "never";
    default:
      return "ask";
  }
}

std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

int terminalWidth() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// The record the run works on when it asks or reports.
const char* currentInputName() {
  if (pointer < 0 || pointer >= fnames.numItems()) return "";
  return fnames[pointer]->fname;
}

std::string currentInputPath() {
  if (pointer < 0 || pointer >= fnames.numItems()) return "";
  const Fnames* rec = fnames[pointer];
  return std::string(rec->inpath ? rec->inpath : "") + rec->fname;
}

}  // namespace

ConsoleView::ConsoleView(bool ask, bool progress)
    : ask_(ask), progress_(progress), lastDraw_(std::chrono::steady_clock::now()) {
  // The questions belong on the terminal, also when standard error has been
  // sent elsewhere.
  if (ask_ && !isatty(STDERR_FILENO)) {
    ttyOwned_ = std::fopen("/dev/tty", "w");
    if (ttyOwned_) tty_ = ttyOwned_;
  }
}

ConsoleView::~ConsoleView() {
  if (ttyOwned_) std::fclose(ttyOwned_);
}

void ConsoleView::setField(RunField id, const char* text) {
  // Fields change at every step of a search round the queue; only the
  // progress line reads them.
  if (!progress_) return;
  if (id == FieldAction)
    action_ = text;
  else if (id == FieldInputFile)
    inputName_ = text;
}

void ConsoleView::addStatus(const char* line) {
  clearProgress();
  if (quiet_) return;
  // Names in status lines come from input files: on a terminal their
  // control bytes are shown escaped, so that a file cannot send it commands.
  static const bool terminal = isatty(STDOUT_FILENO) == 1;
  std::fputs(terminal ? escaped(line).c_str() : line, stdout);
  std::fputc('\n', stdout);
  // Nobody reads the status lines any more (`vyk ... | head -1`, also where
  // SIGPIPE is ignored): the run ends as on that signal.
  errno = 0;
  if (std::fflush(stdout) != 0 && errno == EPIPE && !interrupted) interrupted = SIGPIPE;
}

bool ConsoleView::readAnswer(std::string& answer, size_t max, bool& tooLong) {
  std::fflush(tty_);
  answer.clear();
  tooLong = false;
  char buf[512];
  for (;;) {
    if (interrupted || !std::fgets(buf, sizeof buf, stdin)) {
      std::clearerr(stdin);
      std::fputc('\n', tty_);
      return false;
    }
    answer += buf;
    if (!answer.empty() && answer.back() == '\n') break;
  }
  answer.pop_back();
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  if (answer.size() > max) {
    tooLong = true;
    return false;
  }
  return true;
}

int ConsoleView::askFileExists(char* fullPath, int size) {
  if (!ask_) return AnswerSkip;
  clearProgress();
  // The mode the user picks counts for every later file once the question is
  // answered; Cancel leaves it as it was.
  int mode = (yesonall == 1 || yesonall == 2) ? yesonall : 0;
  std::fprintf(tty_, "File Already Exists: %s\n", escaped(fullPath).c_str());
  std::fputs("Vyk wants to create this file, but it already it exists.  Overwrite?\n", tty_);
  for (;;) {
    std::fprintf(tty_, "[y]es, [r]ename, [n]o, [c]ancel; for later files: ask, always, never (now %s): ",
                 modeName(mode));
    std::string answer;
    bool tooLong = false;
    if (!readAnswer(answer, 64, tooLong)) {
      if (tooLong) continue;
      return AnswerStop;
    }
    answer = lowered(trimmed(answer));
    if (answer == "y" || answer == "yes") {
      yesonall = mode;
      return AnswerOverwrite;
    }
    if (answer == "n" || answer == "no") {
      yesonall = mode;
      return AnswerSkip;
    }
    if (answer == "c" || answer == "cancel") return AnswerStop;
    if (answer == "ask" || answer == "always" || answer == "never") {
      mode = answer == "ask" ? 0 : answer == "always" ? 1 : 2;
      continue;
    }
    if (answer == "r" || answer == "rename") {
      std::fputs("New path (empty to go back): ", tty_);
      std::string path;
      if (!readAnswer(path, static_cast<size_t>(size - 1), tooLong)) {
        if (!tooLong) return AnswerStop;
        std::fprintf(tty_, "That path is longer than %d bytes.\n", size - 1);
        continue;
      }
      if (path.empty()) continue;
      yesonall = mode;
      // Names that differ only in case are different files here, so only the
      // very same path means "overwrite"; any other is checked again.
      if (path == fullPath) return AnswerOverwrite;
      std::memcpy(fullPath, path.c_str(), path.size() + 1);
      return AnswerRename;
    }
    std::fputs("Please answer y, r, n or c (or ask, always, never to change the mode).\n", tty_);
  }
}

NameAnswer ConsoleView::askIllegalName(char* name, int size) {
  clearProgress();
  if (!ask_) {
    std::fprintf(stderr,
                 "vyk: %s: the output name \"%s\" is illegal; not written (answer on a terminal)\n",
                 escaped(currentInputName()).c_str(), escaped(name).c_str());
    return NameAnswer::GiveUp;
  }
  std::fprintf(tty_, "Illegal file name: %s\nThis filename is illegal.  Please rename it.\n", escaped(name).c_str());
  for (;;) {
    std::fputs("New name (end of input skips the file): ", tty_);
    std::string answer;
    bool tooLong = false;
    if (!readAnswer(answer, static_cast<size_t>(size - 1), tooLong)) {
      if (tooLong) {
        std::fprintf(tty_, "That name is longer than %d bytes.\n", size - 1);
        continue;
      }
      return NameAnswer::Skip;
    }
    if (answer.empty()) continue;
    std::memcpy(name, answer.c_str(), answer.size() + 1);
    return NameAnswer::Renamed;
  }
}

void ConsoleView::showError(const char* text, const char* /*caption*/) {
  clearProgress();
  // The box's caption is always "Error"; what the user needs besides the
  // text is which file it was about.
  if (std::strcmp(text, "Error occured on open") == 0)
    std::fprintf(stderr, "vyk: %s: %s\n", text, escaped(currentInputPath()).c_str());
  else
    std::fprintf(stderr, "vyk: %s while decoding %s\n", text, escaped(currentInputName()).c_str());
}

void ConsoleView::createFailed(const char* path, const char* systemError) {
  clearProgress();
  std::fprintf(stderr, "%s: %s\n", escaped(path).c_str(), systemError);
}

void ConsoleView::attachmentNotDecoded(const char* input, int kinds) {
  clearProgress();
  const char* kind = kinds == AttachmentQp                       ? "a quoted-printable attachment"
                     : kinds == (AttachmentBase64 | AttachmentQp) ? "base64 and quoted-printable attachments"
                                                                  : "a base64 attachment";
  if (mimeDecoding)
    std::fprintf(stderr, "vyk: %s: holds %s whose body was not found; nothing written\n", escaped(input).c_str(),
                 kind);
  else
    std::fprintf(stderr, "vyk: %s: holds %s, not decoded: MIME detection is off (try --mime)\n",
                 escaped(input).c_str(), kind);
}

void ConsoleView::followFile(vykio::Reader* file, const char* name) {
  file_ = file;
  fileName_ = name ? name : "";
}

void ConsoleView::attach() {
  hooked = this;
  messageQueueHook = &ConsoleView::lineHook;
}

void ConsoleView::detach() {
  clearProgress();
  if (hooked == this) {
    messageQueueHook = nullptr;
    hooked = nullptr;
  }
}

int ConsoleView::lineHook() {
  if (hooked) hooked->tick();
  return 1;
}

void ConsoleView::tick() {
  if (interrupted && !cancelled_) {
    cancelled_ = true;
    if (run_)
      run_->cancel();
    else
      stopDecoding = 1;
  }
  if (!progress_ || cancelled_ || ++lines_ % LinesPerLook != 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastDraw_ < RedrawEvery) return;
  lastDraw_ = now;
  drawProgress();
}

void ConsoleView::drawProgress() {
  vykio::Reader* in = run_ ? run_->input() : file_;
  const std::string& name = run_ ? inputName_ : fileName_;
  if (!in) return;
  if (in != measured_ || name != measuredName_) {
    measured_ = in;
    measuredName_ = name;
    const long long size = in->size();
    measuredSize_ = size > 0 ? size : 0;
  }
  const long at = in->ftell();
  const int percent = measuredSize_ > 0 && at >= 0 ? static_cast<int>(at * 100.0 / measuredSize_) : 0;
  std::string text = (run_ ? action_ : std::string("Scanning:")) + " " + escaped(name);
  if (run_) text += " (file " + std::to_string(pointer + 1) + " of " + std::to_string(entries) + ")";
  char tail[16];
  std::snprintf(tail, sizeof tail, " %3d%%", percent > 100 ? 100 : percent);
  // Kept to one screen line, so that the next redraw covers it.
  const size_t room = static_cast<size_t>(terminalWidth() - 1);
  if (text.size() + std::strlen(tail) > room)
    text.resize(room > std::strlen(tail) ? room - std::strlen(tail) : 0);
  std::fprintf(stderr, "\r\033[K%s%s", text.c_str(), tail);
  std::fflush(stderr);
  shown_ = true;
}

void ConsoleView::clearProgress() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}
