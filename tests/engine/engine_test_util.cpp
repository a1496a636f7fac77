/*
 * Gives each engine test its own scratch directory and known engine globals, and owns what the
 * test opens. SetUp makes the directory first, since path() and dirSlash_ depend on it, then
 * resets the globals. Records, files and readers are noted in vectors that TearDown works through,
 * so tests do not free them; closeAndRead takes its file off that list.
 */
#include "engine_test_util.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/check.h"
#include "engine/decoder.h"

namespace vyktest {

std::string fixturePath(const std::string& name) {
  return std::string(VYK_FIXTURES) + "/" + name;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // A failed assertion leaves only this function; the calling test runs on, marked as failed.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    // A last line without a line end is kept as it is: "a\nb" gives "a\n" and "b", and joinLines
    // restores the text exactly.
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < lines.size() && i < to; ++i) s += lines[i];
  return s;
}

std::string toCrlf(const std::string& text) {
  std::string s;
  for (char c : text) {
    // Expects LF text; a CR LF already there would become CR CR LF.
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}

std::string toCr(const std::string& text) {
  std::string s = text;
  for (char& c : s)
    if (c == '\n') c = '\r';
  return s;
}

long offsetOf(const std::string& text, const std::string& needle) {
  size_t at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << "missing: " << needle;
  return at == std::string::npos ? -1 : static_cast<long>(at);
}

void EngineTest::SetUp() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vyk-engine-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so `tmpl` holds the real path only after this
  // call.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
  dirSlash_ = tmpl + "/";

  clearFnames();
  pointer = 0;
  entries = 0;
  stopDecoding = 0;
  yesonall = 0;
  strictChecking = 1;
  mimeDecoding = 1;
  detectCRC = 0;
  messageQueueHook = nullptr;
  initTables();
}

void EngineTest::TearDown() {
  for (FILE* f : files_)
    if (f) std::fclose(f);
  files_.clear();
  for (vykio::Reader* in : readers_) vykio::closeInput(in);
  readers_.clear();
  // The queue is emptied before its records are deleted, so it never holds freed ones.
  clearFnames();
  for (Fnames* rec : records_) deleteFnames(rec);
  records_.clear();
  messageQueueHook = nullptr;
  stopDecoding = 0;
  std::error_code ec;
  // With an error code, a failed removal is ignored and does not throw.
  std::filesystem::remove_all(dir_, ec);
}

Fnames* EngineTest::addRecord(const std::string& fname) {
  auto* rec = new Fnames();
  records_.push_back(rec);
  rec->fname = fname.c_str();
  rec->inpath = dirSlash_.data();
  rec->outpath = dirSlash_.data();
  fnames.addItem(rec);
  // Makes the new record the current one. `entries` is left alone, so a test that needs it sets
  // it.
  pointer = fnames.numItems() - 1;
  return rec;
}

FILE* EngineTest::openFile(const std::string& p, const char* mode) {
  FILE* f = std::fopen(p.c_str(), mode);
  EXPECT_NE(f, nullptr) << p;
  files_.push_back(f);
  return f;
}

vykio::Reader* EngineTest::openReader(const std::string& p) {
  // Read as it stands: no look at the wire format, as openInput takes.
  const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << p;
  vykio::Reader* in = fd >= 0 ? new vykio::Reader(fd) : nullptr;
  readers_.push_back(in);
  return in;
}

vykio::Reader* EngineTest::openText(Fnames* rec, const std::string& text) {
  writeFile(path(rec->fname.c_str()), text);
  return openReader(path(rec->fname.c_str()));
}

FILE* EngineTest::openOutput(const std::string& name) {
  return openFile(path(name), "wb");
}

std::string EngineTest::closeAndRead(FILE*& f, const std::string& name) {
  // Clears the noted stream so that TearDown does not close it twice. Closing comes before
  // reading, as it flushes what is still buffered.
  for (FILE*& g : files_)
    if (g == f) g = nullptr;
  std::fclose(f);
  f = nullptr;
  return readFile(path(name));
}

}  // namespace vyktest
