// The program manager's command language carried out on the desktop menu.
//
// Names come from whoever sends the commands, so no name ever becomes part
// of a path as it is: every file is named "vyk4win-" + a slug of letters,
// digits and '-' + a hash of the name, and the names themselves only appear
// inside the files, escaped for the file's format. Files are written whole
// under a temporary name and renamed into place.
//
// An item whose command line is an application's installed desktop entry
// is that entry: the submenu lists it by its desktop file id, and no entry
// of the service's own is written for it. Such an entry is never the
// service's to change or remove.
#include "progman.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace {

// ---------------------------------------------------------------- names

std::string folded(std::string_view s) {
  std::string f(s);
  for (char& c : f)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return f;
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    if (c < 0x80)
      n = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      n = 1;
    else if ((c & 0xF0) == 0xE0)
      n = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      n = 3;
    else
      return false;
    if (s.size() - i <= n) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// A group or item name the menu can show: not empty, UTF-8, no control
// characters, and no quotation mark, which would end it early in the
// answers to requests.
bool usableName(std::string_view s) {
  if (s.empty() || s.size() > 255 || !validUtf8(s)) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F || c == '"') return false;
  return true;
}

std::string slugOf(std::string_view name) {
  std::string slug;
  for (unsigned char c : folded(name)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += static_cast<char>(c);
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
    if (slug.size() >= 32) break;
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? std::string("x") : slug;
}

// Names differing only in ASCII case are one name, as they were to the
// program manager.
std::string idOf(std::string_view name) {
  uint32_t h = 2166136261u;
  for (unsigned char c : folded(name)) h = (h ^ c) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", h);
  return slugOf(name) + "-" + hex;
}

std::string groupId(std::string_view group) {
  return "vyk4win-" + idOf(group);
}
// '_' never occurs in a group's id, so a group's items are exactly the files
// named after its id and a '_'.
std::string itemFile(std::string_view group, std::string_view item) {
  return groupId(group) + "_" + idOf(item) + ".desktop";
}

// ---------------------------------------------------------------- escaping

// A value of type string or localestring in a desktop entry.
std::string entryString(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

std::string unescapeEntryString(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    switch (s[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        out += s[i];
    }
  }
  return out;
}

// One argument of an Exec key: quoted when it holds a reserved character,
// with the four characters that stay special inside quotes escaped.
std::string execArgument(const std::string& arg) {
  static const char reserved[] = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  if (!arg.empty() &&
      arg.find_first_of(std::string_view(reserved, sizeof reserved - 1)) == std::string::npos) {
    out = arg;
  } else {
    out = "\"";
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  // A percent sign would start a field code.
  std::string safe;
  for (char c : out) {
    safe += c;
    if (c == '%') safe += '%';
  }
  return safe;
}

std::string xmlText(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A field of a request's answer, in quotation marks.
std::string quotedField(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    if (c != '\r' && c != '\n') out += c;
  }
  return out + "\"";
}

// ---------------------------------------------------------------- files

bool makeDirs(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string::size_type slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeDirs(dir.substr(0, slash))) return false;
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool writeWhole(const std::string& path, const std::string& content) {
  std::string tmpl = path + ".XXXXXX";
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0644) == 0;
  for (size_t done = 0; ok && done < content.size();) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = close(fd) == 0 && ok;
  // A link or anything else of that name is replaced, never followed.
  ok = ok && rename(tmpl.c_str(), path.c_str()) == 0;
  if (!ok) unlink(tmpl.c_str());
  return ok;
}

bool removeFile(const std::string& path) {
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> namesIn(const std::string& dir, std::string_view prefix, std::string_view suffix) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = readdir(d)) {
    const std::string_view n = e->d_name;
    if (n.size() > prefix.size() + suffix.size() && n.substr(0, prefix.size()) == prefix &&
        n.substr(n.size() - suffix.size()) == suffix)
      names.emplace_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The keys of the [Desktop Entry] group of a file this service wrote.
std::map<std::string, std::string> entryKeys(const std::string& path) {
  std::map<std::string, std::string> keys;
  const auto text = readWhole(path);
  if (!text) return keys;
  std::istringstream in(*text);
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.front() == '[') {
      inGroup = line == "[Desktop Entry]";
    } else if (inGroup) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) keys[line.substr(0, eq)] = unescapeEntryString(line.substr(eq + 1));
    }
  }
  return keys;
}

const char* nonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// $var when absolute, else the home directory followed by `fallback`;
// relative values are not to be used, by the base directory rules.
std::string baseDir(const char* var, const char* fallback) {
  const char* v = nonEmptyEnv(var);
  if (v && v[0] == '/') return v;
  const char* home = nonEmptyEnv("HOME");
  if (!home) {
    const passwd* pw = getpwuid(getuid());
    home = pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir : nullptr;
  }
  return home && home[0] == '/' ? std::string(home) + fallback : std::string();
}

// The data directories in the order the menu searches them.
std::vector<std::string> dataDirs() {
  std::vector<std::string> out;
  if (std::string home = baseDir("XDG_DATA_HOME", "/.local/share"); !home.empty()) out.push_back(home);
  const char* list = nonEmptyEnv("XDG_DATA_DIRS");
  std::istringstream in(list ? list : "/usr/local/share/:/usr/share/");
  for (std::string d; std::getline(in, d, ':');) {
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    if (!d.empty() && d.front() == '/') out.push_back(d);
  }
  return out;
}

bool isOwnItemFile(std::string_view file) {
  return file.substr(0, 8) == "vyk4win-" && file.find('_') != std::string_view::npos;
}

std::string realPath(const std::string& path) {
  char* r = realpath(path.c_str(), nullptr);
  if (!r) return std::string();
  std::string out(r);
  std::free(r);
  return out;
}

// ---------------------------------------------------------------- the desktop

struct Item {
  std::string file;
  std::string name, commandLine, directory, icon;
  bool installed = false;  // an installed entry the submenu lists, not the service's own
};

class Desktop {
 public:
  explicit Desktop(ProgManDirs d) : dirs(std::move(d)) {}

  bool groupExists(std::string_view group) const {
    struct stat st;
    return stat(directoryPath(group).c_str(), &st) == 0;
  }

  std::string groupName(std::string_view group) const {
    const auto keys = entryKeys(directoryPath(group));
    auto it = keys.find("Name");
    return it == keys.end() ? std::string(group) : it->second;
  }

  std::vector<std::string> groups() const {
    std::vector<std::string> names;
    for (const std::string& f : namesIn(dirs.directories, "vyk4win-", ".directory")) {
      const auto keys = entryKeys(dirs.directories + "/" + f);
      auto it = keys.find("Name");
      if (it != keys.end() && f == groupId(it->second) + ".directory") names.push_back(it->second);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return folded(a) < folded(b); });
    return names;
  }

  bool createGroup(std::string_view group) {
    if (groupExists(group)) return true;
    const std::string entry =
        "[Desktop Entry]\nType=Directory\nName=" + entryString(group) + "\nIcon=folder\n";
    return writeWhole(directoryPath(group), entry) && writeMenu(group, {});
  }

  bool deleteGroup(std::string_view group) {
    bool ok = removeFile(menuPath(group));
    for (const std::string& f : namesIn(dirs.applications, groupId(group) + "_", ".desktop"))
      ok &= removeFile(dirs.applications + "/" + f);
    return removeFile(directoryPath(group)) && ok;
  }

  // In the order the submenu lists them.
  std::vector<Item> items(std::string_view group) const {
    std::vector<Item> list;
    const auto menu = readWhole(menuPath(group));
    if (!menu) return list;
    // The entries are those the submenu includes; its layout names them
    // once more.
    const size_t includeEnd = menu->find("</Include>");
    const std::string open = "<Filename>", close = "</Filename>";
    for (size_t at = menu->find(open); at < includeEnd; at = menu->find(open, at)) {
      at += open.size();
      const size_t end = menu->find(close, at);
      if (end == std::string::npos) break;
      Item item;
      item.file = menu->substr(at, end - at);
      if (item.file.find('/') != std::string::npos) continue;
      item.installed = item.file.rfind(groupId(group) + "_", 0) != 0;
      const std::string path =
          item.installed ? installedDesktopEntry(item.file) : dirs.applications + "/" + item.file;
      if (path.empty()) continue;
      const auto keys = entryKeys(path);
      if (keys.empty()) continue;
      auto get = [&](const char* key) {
        auto it = keys.find(key);
        return it == keys.end() ? std::string() : it->second;
      };
      item.name = get("Name");
      item.commandLine = item.installed ? commandLineWord(path) : get("X-Vyk4win-CommandLine");
      item.directory = get("Path");
      item.icon = get("Icon");
      list.push_back(std::move(item));
    }
    return list;
  }

  // The entry of `item` in `group`, in place of one of the same name, at
  // `position` of the submenu (its end when out of range).
  bool addItem(std::string_view group, const std::string& name, const std::string& commandLine,
               const std::string& iconPath, const std::string& directory, size_t position) {
    std::vector<std::string> words;
    if (!splitCommandLine(commandLine, words) || words.empty()) return false;
    if (words.size() == 1) {
      if (const std::string id = installedId(words.front()); !id.empty()) {
        // The installed entry stands in the submenu in this item's place.
        std::vector<std::string> files;
        for (const Item& i : items(group)) {
          if (i.file == id) continue;
          if (sameItem(group, i, name)) {
            if (!i.installed && !removeFile(dirs.applications + "/" + i.file)) return false;
            continue;
          }
          files.push_back(i.file);
        }
        files.insert(files.begin() + static_cast<std::ptrdiff_t>(std::min(position, files.size())), id);
        return writeMenu(group, files);
      }
    }
    std::string exec, icon = iconPath;
    struct stat st;
    const std::string& program = words.front();
    const bool exists = stat(program.c_str(), &st) == 0;
    if (words.size() == 1 && exists && (S_ISDIR(st.st_mode) || access(program.c_str(), X_OK) != 0)) {
      // A document, opened with whatever the desktop opens it with.
      exec = "xdg-open " + execArgument(program);
      if (icon.empty()) icon = "text-x-generic";
    } else {
      for (const std::string& w : words) exec += (exec.empty() ? "" : " ") + execArgument(w);
      if (icon.empty()) {
        const std::string base = program.substr(program.find_last_of('/') + 1);
        icon = usableName(base) ? base : "application-x-executable";
      }
    }
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + entryString(name) +
                        "\nExec=" + entryString(exec) + "\nIcon=" + entryString(icon) + "\n";
    if (!directory.empty()) entry += "Path=" + entryString(directory) + "\n";
    entry += "Terminal=false\nX-Vyk4win-CommandLine=" + entryString(commandLine) + "\n";

    const std::string file = itemFile(group, name);
    if (!writeWhole(dirs.applications + "/" + file, entry)) return false;
    std::vector<std::string> files;
    for (const Item& i : items(group))
      if (i.file != file && !sameItem(group, i, name)) files.push_back(i.file);
    files.insert(files.begin() + static_cast<std::ptrdiff_t>(std::min(position, files.size())), file);
    return writeMenu(group, files);
  }

  // Answers the item's position, or nothing when the group has no such item.
  std::optional<size_t> deleteItem(std::string_view group, std::string_view name) {
    std::vector<std::string> files;
    std::optional<size_t> position;
    bool ownFile = false;
    for (const Item& i : items(group)) {
      if (!position && sameItem(group, i, name)) {
        position = files.size();
        ownFile = !i.installed;
      } else {
        files.push_back(i.file);
      }
    }
    if (!position || (ownFile && !removeFile(dirs.applications + "/" + itemFile(group, name))) ||
        !writeMenu(group, files))
      return std::nullopt;
    return position;
  }

  // The submenu again from the group's entries: those it lists first, in
  // their order, then any others of the group that are still there.
  bool reload(std::string_view group) {
    std::vector<std::string> files;
    for (const Item& i : items(group)) files.push_back(i.file);
    for (const std::string& f : namesIn(dirs.applications, groupId(group) + "_", ".desktop"))
      if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
    return writeMenu(group, files);
  }

  std::string menuPath(std::string_view group) const { return dirs.menus + "/" + groupId(group) + ".menu"; }

 private:
  // An item of that name: the service's own entry, or an installed entry
  // under its own name.
  static bool sameItem(std::string_view group, const Item& i, std::string_view name) {
    return i.installed ? folded(i.name) == folded(name) : i.file == itemFile(group, name);
  }

  // The desktop file id of `path` when it is the entry the menu finds for
  // that id, an application's, and not one of the service's own; else
  // empty.
  static std::string installedId(const std::string& path) {
    const std::string id = path.substr(path.find_last_of('/') + 1);
    if (id.size() <= 8 || id.compare(id.size() - 8, 8, ".desktop") != 0 || isOwnItemFile(id)) return {};
    const std::string found = installedDesktopEntry(id);
    const std::string real = realPath(path);
    return !found.empty() && !real.empty() && realPath(found) == real ? id : std::string();
  }

  std::string directoryPath(std::string_view group) const {
    return dirs.directories + "/" + groupId(group) + ".directory";
  }

  bool writeMenu(std::string_view group, const std::vector<std::string>& files) const {
    const std::string id = groupId(group);
    std::string menu =
        "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
        "<Menu>\n"
        "  <Name>Applications</Name>\n"
        "  <Menu>\n"
        "    <Name>" +
        xmlText(id) +
        "</Name>\n"
        "    <Directory>" +
        xmlText(id) +
        ".directory</Directory>\n"
        "    <Include>\n";
    for (const std::string& f : files) menu += "      <Filename>" + xmlText(f) + "</Filename>\n";
    menu += "    </Include>\n    <Layout>\n";
    for (const std::string& f : files) menu += "      <Filename>" + xmlText(f) + "</Filename>\n";
    menu += "    </Layout>\n  </Menu>\n</Menu>\n";
    return writeWhole(menuPath(group), menu);
  }

  ProgManDirs dirs;
};

// ---------------------------------------------------------------- commands

struct Command {
  std::string name;
  std::vector<std::string> args;
};

void skipBlanks(std::string_view s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
}

// "[Name(arg, ...)]..." : an argument is either in quotation marks (two of
// them standing for one inside) or the text up to the next ',' or ')',
// without the blanks around it.
bool parseCommands(std::string_view s, std::vector<Command>& out) {
  size_t i = 0;
  skipBlanks(s, i);
  if (i == s.size()) return false;
  while (i < s.size()) {
    if (s[i++] != '[') return false;
    Command c;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])))) c.name += s[i++];
    if (c.name.empty()) return false;
    skipBlanks(s, i);
    if (i < s.size() && s[i] == '(') {
      ++i;
      bool quotedArg = false;
      for (;;) {
        skipBlanks(s, i);
        std::string arg;
        quotedArg = i < s.size() && s[i] == '"';
        if (quotedArg) {
          ++i;
          for (;;) {
            if (i == s.size()) return false;
            if (s[i] == '"') {
              if (i + 1 < s.size() && s[i + 1] == '"') {
                arg += '"';
                i += 2;
                continue;
              }
              ++i;
              break;
            }
            arg += s[i++];
          }
          skipBlanks(s, i);
        } else {
          while (i < s.size() && s[i] != ',' && s[i] != ')') arg += s[i++];
          while (!arg.empty() && (arg.back() == ' ' || arg.back() == '\t')) arg.pop_back();
        }
        if (i == s.size()) return false;
        c.args.push_back(std::move(arg));
        if (s[i] == ')') {
          ++i;
          break;
        }
        if (s[i++] != ',') return false;
      }
      // "Name()" has no arguments rather than one empty one.
      if (c.args.size() == 1 && c.args.front().empty() && !quotedArg) c.args.clear();
    }
    skipBlanks(s, i);
    if (i == s.size() || s[i++] != ']') return false;
    out.push_back(std::move(c));
    skipBlanks(s, i);
  }
  return true;
}

bool number(const std::string& s, int lo, int hi, int& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(s.c_str(), &end, 10);
  if (errno || *end || n < lo || n > hi) return false;
  v = static_cast<int>(n);
  return true;
}

// What the service remembers between conversations, as the program manager
// did while it ran: the group the item commands work in, and the place of an
// item that is being replaced.
struct State {
  std::string currentGroup;
  std::optional<size_t> replacedAt;
};

State& state() {
  static State s;
  return s;
}

class ProgManConversation final : public DdeConversation {
 public:
  explicit ProgManConversation(ProgManDirs d) : desktop(std::move(d)) {}

  UINT Execute(std::string_view data, bool& endConversation) override {
    // The command text ends at its NUL; text data without one is refused.
    const size_t nul = data.find('\0');
    if (nul == std::string_view::npos) return DMLERR_NOTPROCESSED;
    const std::string_view text = data.substr(0, nul);
    std::vector<Command> commands;
    if (!parseCommands(text, commands)) return DMLERR_NOTPROCESSED;
    for (const Command& c : commands)
      if (!run(c, endConversation)) return DMLERR_NOTPROCESSED;
    return DMLERR_NO_ERROR;
  }

  UINT Request(std::string_view item, std::string& data) override {
    data.clear();
    if (folded(item) == "groups") {
      for (const std::string& g : desktop.groups()) data += g + "\r\n";
    } else {
      const std::string group(item);
      if (!usableName(group) || !desktop.groupExists(group)) return DMLERR_NOTPROCESSED;
      const std::vector<Item> list = desktop.items(group);
      data = quotedField(desktop.groupName(group)) + "," + quotedField(desktop.menuPath(group)) + "," +
             std::to_string(list.size()) + "\r\n";
      for (const Item& i : list)
        data += quotedField(i.name) + "," + quotedField(i.commandLine) + "," + quotedField(i.directory) +
                "," + quotedField(i.icon) + "\r\n";
    }
    data += '\0';  // text data carries its NUL
    return DMLERR_NO_ERROR;
  }

 private:
  bool run(const Command& c, bool& endConversation) {
    const std::string name = folded(c.name);
    const auto& a = c.args;
    State& st = state();
    int n = 0;
    if (name == "creategroup") {
      if (a.empty() || a.size() > 2 || !usableName(a[0]) || !desktop.createGroup(a[0])) return false;
      st.currentGroup = a[0];
      return true;
    }
    if (name == "showgroup") {
      if (a.size() != 2 || !usableName(a[0]) || !number(a[1], 1, 8, n) || !desktop.groupExists(a[0]))
        return false;
      st.currentGroup = a[0];  // shown and active; a menu has nothing to show
      return true;
    }
    if (name == "deletegroup") {
      if (a.size() != 1 || !usableName(a[0]) || !desktop.groupExists(a[0]) || !desktop.deleteGroup(a[0]))
        return false;
      if (folded(st.currentGroup) == folded(a[0])) st.currentGroup.clear();
      return true;
    }
    if (name == "reload") {
      if (a.size() > 1) return false;
      if (a.empty()) {
        for (const std::string& g : desktop.groups())
          if (!desktop.reload(g)) return false;
        return true;
      }
      return usableName(a[0]) && desktop.groupExists(a[0]) && desktop.reload(a[0]);
    }
    if (name == "additem") {
      if (a.empty() || a.size() > 9 || a[0].empty() || !currentGroupExists()) return false;
      std::string item = a.size() > 1 ? a[1] : std::string();
      if (item.empty()) {
        // Unnamed: the name of the program or document, as it was.
        std::vector<std::string> words;
        if (!splitCommandLine(a[0], words) || words.empty()) return false;
        item = words.front().substr(words.front().find_last_of('/') + 1);
      }
      // Icon index, position, hot key and minimizing mean nothing in a menu;
      // they are checked and left.
      for (size_t k : {3u, 4u, 5u, 8u})
        if (a.size() > k && !a[k].empty() && !number(a[k], -32768, 32767, n)) return false;
      if (!usableName(item)) return false;
      const size_t at = st.replacedAt.value_or(SIZE_MAX);
      st.replacedAt.reset();
      return desktop.addItem(st.currentGroup, item, a[0], a.size() > 2 ? a[2] : "", a.size() > 6 ? a[6] : "",
                             at);
    }
    if (name == "replaceitem" || name == "deleteitem") {
      if (a.size() != 1 || !usableName(a[0]) || !currentGroupExists()) return false;
      const auto at = desktop.deleteItem(st.currentGroup, a[0]);
      if (!at) return false;
      if (name == "replaceitem") st.replacedAt = at;
      return true;
    }
    if (name == "exitprogman") {
      if (a.size() > 1 || (a.size() == 1 && !number(a[0], 0, 1, n))) return false;
      // The groups are files and always kept; the program manager ends, and
      // a later connection finds a new one.
      st = State{};
      endConversation = true;
      return true;
    }
    return false;
  }

  bool currentGroupExists() const {
    return !state().currentGroup.empty() && desktop.groupExists(state().currentGroup);
  }

  Desktop desktop;
};

}  // namespace

bool progManDirs(ProgManDirs& dirs) {
  const std::string data = baseDir("XDG_DATA_HOME", "/.local/share");
  const std::string config = baseDir("XDG_CONFIG_HOME", "/.config");
  if (data.empty() || config.empty()) return false;
  dirs = {data + "/applications", data + "/desktop-directories", config + "/menus/applications-merged"};
  return true;
}

std::string installedDesktopEntry(const std::string& id) {
  if (id.empty() || id.front() == '.' || id.find('/') != std::string::npos) return {};
  for (const std::string& d : dataDirs()) {
    const std::string path = d + "/applications/" + id;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    // The first found is the entry of that id, even when it hides it.
    const auto keys = entryKeys(path);
    auto is = [&](const char* key, const char* value) {
      auto it = keys.find(key);
      return it != keys.end() && it->second == value;
    };
    return S_ISREG(st.st_mode) && is("Type", "Application") && !is("Hidden", "true") &&
                   !is("NoDisplay", "true")
               ? path
               : std::string();
  }
  return {};
}

std::string desktopEntryProgram(const std::string& path) {
  const auto keys = entryKeys(path);
  auto it = keys.find("Exec");
  std::vector<std::string> words;
  if (it == keys.end() || !splitCommandLine(it->second, words) || words.empty()) return {};
  return words.front();
}

bool splitCommandLine(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  std::string word;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < line.size()) {
        word += line[++i];
      } else {
        word += c;
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '"') {
      quoted = inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return false;
  if (inWord) words.push_back(std::move(word));
  return true;
}

std::string commandLineWord(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\n\"\\") == std::string::npos) return word;
  std::string out = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

DdeService ProgManService() {
  return [](std::string_view topic) -> std::unique_ptr<DdeConversation> {
    if (folded(topic) != "progman") return nullptr;
    ProgManDirs dirs;
    if (!progManDirs(dirs)) return nullptr;
    // Unreachable when the menu cannot be written: nothing could be done.
    for (const std::string* d : {&dirs.applications, &dirs.directories, &dirs.menus})
      if (!makeDirs(*d) || access(d->c_str(), W_OK | X_OK) != 0) return nullptr;
    return std::make_unique<ProgManConversation>(std::move(dirs));
  };
}
