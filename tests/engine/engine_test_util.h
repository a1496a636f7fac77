// Shared set-up of the engine tests: a scratch directory, the engine's
// globals back at their start values, records and streams freed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/io.h"
#include "engine/run.h"
#include "engine/structs.h"

namespace vyktest {

std::string fixturePath(const std::string& name);
// Whole file as bytes; fails the test (and answers "") when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);
// The lines of `text`, each with its line end.
std::vector<std::string> splitLines(const std::string& text);
std::string joinLines(const std::vector<std::string>& lines, size_t from = 0, size_t to = SIZE_MAX);
std::string toCrlf(const std::string& text);
// Every LF as a lone CR, as old Macintosh software wrote lines.
std::string toCr(const std::string& text);
// Position of `needle` in `text`; fails the test when it is missing.
long offsetOf(const std::string& text, const std::string& needle);

// A view of a run with nobody to ask: it keeps the status lines, and the
// errors as "error: TEXT" and "failed: PATH".
class QuietView : public RunView {
 public:
  void setField(RunField, const char*) override {}
  void addStatus(const char* line) override { lines.push_back(line); }
  int askFileExists(char*, int) override { return AnswerSkip; }
  bool canAsk() const override { return false; }
  NameAnswer askIllegalName(char*, int) override { return NameAnswer::GiveUp; }
  void showError(const char* text, const char*) override { lines.push_back(std::string("error: ") + text); }
  void createFailed(const char* path, const char*) override { lines.push_back(std::string("failed: ") + path); }
  std::vector<std::string> lines;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // A front-end record for `fname` in the scratch directory, appended to
  // `fnames` and made current. Freed (with its further sections) afterwards.
  Fnames* addRecord(const std::string& fname = "input.txt");
  // Writes `text` as the record's input file and opens it for reading.
  vykio::Reader* openText(Fnames* rec, const std::string& text);
  // An input as the engine reads it; freed afterwards.
  vykio::Reader* openReader(const std::string& path);
  FILE* openFile(const std::string& path, const char* mode);
  // A scratch output file opened for binary writing; read it back with
  // closeAndRead.
  FILE* openOutput(const std::string& name = "out.bin");
  std::string closeAndRead(FILE*& f, const std::string& name = "out.bin");

  std::filesystem::path dir_;
  std::string dirSlash_;  // the scratch directory as the records' inpath/outpath
  std::vector<Fnames*> records_;
  std::vector<FILE*> files_;
  std::vector<vykio::Reader*> readers_;
};

}  // namespace vyktest
