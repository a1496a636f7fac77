// The console as the view of a decoding run: status lines on standard
// output, questions on the terminal, a progress line on standard error.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "engine/run.h"

class ConsoleView final : public RunView {
 public:
  // `ask`: standard input is a terminal that can answer questions.
  // `progress`: standard error is a terminal that can show a progress line.
  ConsoleView(bool ask, bool progress);
  // Status lines are not printed (vyk --quiet); errors and questions are.
  void setQuiet(bool quiet) { quiet_ = quiet; }
  ~ConsoleView() override;
  ConsoleView(const ConsoleView&) = delete;
  ConsoleView& operator=(const ConsoleView&) = delete;

  void setField(RunField id, const char* text) override;
  void addStatus(const char* line) override;
  int askFileExists(char* fullPath, int size) override;
  bool canAsk() const override { return ask_; }
  NameAnswer askIllegalName(char* name, int size) override;
  void showError(const char* text, const char* caption) override;
  void createFailed(const char* path, const char* systemError) override;

  // Tells on standard error that `input` holds an attachment the run did
  // not decode (`kinds`: AttachmentBase64, AttachmentQp), and how to decode
  // it when MIME detection was off.
  void attachmentNotDecoded(const char* input, int kinds);

  // The progress line follows the input of `run`, or `file` outside a run.
  void follow(DecodingRun* run) { run_ = run; }
  void followFile(vykio::Reader* file, const char* name);
  // Installs the per-line hook of the engine for this view, and takes it out.
  void attach();
  void detach();
  // Wipes the progress line so that other output starts on a clean line.
  void clearProgress();

  // The signal that ends the run (SIGINT, SIGTERM, SIGHUP, SIGPIPE), set
  // from its handler or when standard output turns out to be a closed
  // pipe; the next line the engine reads cancels the run, as the dialog's
  // Cancel button does.
  static volatile std::sig_atomic_t interrupted;

 private:
  static int lineHook();
  void tick();
  void drawProgress();
  // One line from the terminal without its line end; false at end of input,
  // on an interrupt, or for a line longer than `max` bytes (then `tooLong`).
  bool readAnswer(std::string& answer, size_t max, bool& tooLong);

  bool ask_;
  bool progress_;
  bool quiet_ = false;
  // Where the questions are put.
  FILE* tty_ = stderr;
  FILE* ttyOwned_ = nullptr;
  DecodingRun* run_ = nullptr;
  vykio::Reader* file_ = nullptr;
  std::string fileName_;
  bool cancelled_ = false;

  std::string action_, inputName_;
  // The file the progress line measures, recognised by stream and name.
  const vykio::Reader* measured_ = nullptr;
  std::string measuredName_;
  long long measuredSize_ = 0;
  unsigned lines_ = 0;
  bool shown_ = false;
  std::chrono::steady_clock::time_point lastDraw_;
};
