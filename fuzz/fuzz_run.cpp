// Feeds arbitrary bytes through the whole decoding run: a queue of up to
// four input files in a scratch directory, the switches, the overwrite mode
// and the answers a person might give, all taken from the input. After each
// run it checks what the run must never do: touch a file outside the output
// directory, change an existing file without an overwrite answer, leave a
// temporary file behind, or report a file finished that is not there.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/check.h"
#include "engine/run.h"
#include "engine/structs.h"

namespace {

std::string root;  // scratch directory of this process

void writeFile(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f) != data.size()) std::abort();
  std::fclose(f);
}

std::string readFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

void removeTree(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = dir + "/" + name;
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        removeTree(path);
      else
        unlink(path.c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> v;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) v.push_back(e->d_name);
    closedir(d);
  }
  return v;
}

// Answers from the input's script; the script ends in Cancel.
class ScriptView final : public RunView {
 public:
  ScriptView(const std::string& script, const std::string& outDir) : script_(script), outDir_(outDir) {}
  void setField(RunField, const char*) override {}
  void addStatus(const char* line) override {
    lines.emplace_back(line);
    if (std::strncmp(line, "Overwriting ", 12) == 0) overwritten.emplace_back(line + 12);
  }
  int askFileExists(char* fullPath, int size) override {
    switch (next() % 5) {
      case 0:
        return AnswerOverwrite;
      case 1: {
        // A new name in the output directory, as a person types one.
        const std::string p = outDir_ + "renamed" + std::to_string(renames_++);
        if (static_cast<int>(p.size()) >= size) return AnswerSkip;
        std::memcpy(fullPath, p.c_str(), p.size() + 1);
        return AnswerRename;
      }
      case 2:
        return AnswerSkip;
      case 3:
        yesonall = next() % 3;
        return AnswerSkip;
      default:
        return AnswerStop;
    }
  }
  NameAnswer askIllegalName(char* name, int size) override {
    if (next() % 2 == 0 || size < 8) return NameAnswer::Skip;
    std::snprintf(name, static_cast<size_t>(size), "legal%u", renames_++);
    return NameAnswer::Renamed;
  }
  void showError(const char*, const char*) override {}
  void createFailed(const char*, const char*) override {}

  std::vector<std::string> lines, overwritten;

 private:
  unsigned char next() { return at_ < script_.size() ? static_cast<unsigned char>(script_[at_++]) : 4; }
  std::string script_, outDir_;
  size_t at_ = 0;
  unsigned renames_ = 0;
};

bool overwrittenPath(const ScriptView& v, const std::string& path) {
  for (const std::string& p : v.overwritten)
    if (p == path) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/vyk-fuzz-run-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  root = tmpl;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const std::string in = root + "/in/", out = root + "/out/", outside = root + "/outside/";
  removeTree(root + "/in");
  removeTree(root + "/out");
  removeTree(root + "/outside");
  if (mkdir(in.c_str(), 0755) || mkdir(out.c_str(), 0755) || mkdir(outside.c_str(), 0755)) std::abort();

  // The settings of this run, then the answers, then the files.
  strictChecking = data[0] & 1;
  mimeDecoding = (data[0] >> 1) & 1;
  detectCRC = (data[0] >> 2) & 1;
  dosNames = (data[0] >> 3) & 1;
  yesonall = (data[0] >> 4) % 4;  // 3: a mode the program does not know
  const size_t scriptLen = data[1] % 16;
  const std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string script = body.substr(0, std::min(scriptLen, body.size()));
  std::string rest = body.substr(script.size());

  // Names that exist before the run: a file, an empty file, a link out of
  // the directory, a dangling link and a directory.
  writeFile(outside + "keep", "outside\n");
  writeFile(out + "existing.bin", "existing\n");
  writeFile(out + "empty.bin", "");
  if (symlink("../outside/keep", (out + "link.bin").c_str()) || symlink("../outside/gone", (out + "dangling.bin").c_str()) ||
      mkdir((out + "dir.bin").c_str(), 0755))
    std::abort();

  // Up to four input files, parted by a line "--8<--".
  std::vector<std::string> files;
  for (size_t at; files.size() < 3 && (at = rest.find("\n--8<--\n")) != std::string::npos;) {
    files.push_back(rest.substr(0, at + 1));
    rest = rest.substr(at + 8);
  }
  files.push_back(rest);

  static char* inShared = nullptr;
  static char* outShared = nullptr;
  if (!inShared) {
    inShared = new char[in.size() + 1];
    std::memcpy(inShared, in.c_str(), in.size() + 1);
    outShared = new char[out.size() + 1];
    std::memcpy(outShared, out.c_str(), out.size() + 1);
    paths.addPath(inShared);
    paths.addPath(outShared);
  }
  std::vector<Fnames*> queue;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string name = "part" + std::to_string(i) + ".txt";
    writeFile(in + name, files[i]);
    auto* rec = new Fnames;
    std::snprintf(rec->fname, sizeof rec->fname, "%s", name.c_str());
    rec->inpath = inShared;
    rec->outpath = outShared;
    queue.push_back(rec);
  }

  ScriptView view(script, out);
  {
    DecodingRun run(view);
    run.run(queue);
  }

  // Nothing outside the output directory changed or appeared.
  if (readFile(outside + "keep") != "outside\n") std::abort();
  if (names(outside).size() != 1 || names(root).size() != 3) std::abort();
  for (size_t i = 0; i < files.size(); ++i)
    if (readFile(in + "part" + std::to_string(i) + ".txt") != files[i]) std::abort();
  if (names(in).size() != files.size()) std::abort();
  // Existing names changed only with an overwrite answer.
  if (readFile(out + "existing.bin") != "existing\n" && !overwrittenPath(view, out + "existing.bin")) std::abort();
  struct stat st;
  if (lstat((out + "dir.bin").c_str(), &st) || !S_ISDIR(st.st_mode)) std::abort();
  if (lstat((out + "link.bin").c_str(), &st) || (!S_ISLNK(st.st_mode) && !overwrittenPath(view, out + "link.bin")))
    std::abort();
  if (lstat((out + "dangling.bin").c_str(), &st) ||
      (!S_ISLNK(st.st_mode) && !overwrittenPath(view, out + "dangling.bin")))
    std::abort();
  // No temporary file is left, and every finished file is there.
  // (An input may name its own output ".vyk-..."; those names are the
  // run's outputs, not its temporary files.)
  for (const std::string& n : names(out)) {
    if (n.rfind(".vyk-", 0) != 0) continue;
    bool named = false;
    for (const std::string& l : view.lines)
      if (l.size() >= n.size() && l.compare(l.size() - n.size(), n.size(), n) == 0) named = true;
    if (!named) std::abort();
  }
  for (const std::string& l : view.lines)
    if (l.rfind("Finished with ", 0) == 0) {
      const std::string path = l.substr(14, l.size() - 15);
      if (path.rfind(out, 0) != 0 || lstat(path.c_str(), &st) || !S_ISREG(st.st_mode)) std::abort();
    }

  for (Fnames* rec : queue) deleteFnames(rec);
  clearFnames();
  return 0;
}
