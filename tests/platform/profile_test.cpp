/*
 * Checks reading, writing and locating INI settings files by running the calls on real files in a
 * temporary directory and comparing the bytes left there. Reads mostly go through get(), which
 * also checks the returned count against the string's length. Single edits are rows of one table,
 * each run in a fresh directory by the parameterised test; refusals, forked writers, file modes
 * and links have tests of their own. Environment variables are overridden through ScopedEnv, so a
 * test leaves them as it found them.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_env.h"

namespace {

using namespace std::string_literals;

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  // The name is kept as a pointer, not copied, so it must outlive the object; callers pass string
  // literals. A null value unsets the variable for the scope, which is not the same as setting it
  // to "".
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before setenv runs, because the pointer from getenv may not stay valid once the
    // environment changes.
    if (const char* old = std::getenv(name)) old_ = old;
    had_ = std::getenv(name) != nullptr;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Locals die in reverse order, so overrides of one variable can nest: the inner one puts back
  // the outer's value, then the outer puts back the original.
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  // Tells a variable that was unset from one set to "", since old_ is empty in both cases.
  bool had_ = false;
};

// The size counts the terminating NUL and the returned count does not: "abcdef" read with size 4
// gives "abc" and 3.
std::string get(const char* section, const char* key, const std::string& file, int size = 256,
                const char* def = "DEF") {
  std::vector<char> buf(static_cast<size_t>(size) + 1, 'X');
  int n = GetPrivateProfileString(section, key, def, buf.data(), size, file.c_str());
  std::string value(buf.data());
  EXPECT_EQ(n, static_cast<int>(value.size())) << "count for " << section << "/" << key;
  return value;
}

TEST(ProfilePath, PlacesBareNamesAndKeepsPaths) {
  TempDir d;
  // The path is a temporary that dies with this statement, which is enough because setenv copies
  // the value.
  ScopedEnv xdg("XDG_CONFIG_HOME", d.file("xdg").c_str());
  ScopedEnv home("HOME", d.file("home").c_str());
  {
    // A VYK_INI inherited from the shell that runs the test would win over XDG_CONFIG_HOME, so it
    // has to go first.
    ScopedEnv ini("VYK_INI", nullptr);
    EXPECT_EQ(profilePath("vyk4win.ini"), d.file("xdg/vyk4win.ini"));
    EXPECT_EQ(profilePath("./here.ini"), "./here.ini");
    EXPECT_EQ(profilePath("/etc/x.ini"), "/etc/x.ini");
    // Set but empty counts as unset, so the path falls back to .config under HOME. The end of the
    // block brings the outer XDG_CONFIG_HOME back.
    ScopedEnv noXdg("XDG_CONFIG_HOME", "");
    EXPECT_EQ(profilePath("vyk4win.ini"), d.file("home/.config/vyk4win.ini"));
  }
  // VYK_INI takes the place of a bare file name even while XDG_CONFIG_HOME is set; a name with a
  // slash in it is used as given.
  ScopedEnv ini("VYK_INI", d.file("chosen.ini").c_str());
  EXPECT_EQ(profilePath("vyk4win.ini"), d.file("chosen.ini"));
  EXPECT_EQ(profilePath("sub/other.ini"), "sub/other.ini");
}

TEST(ProfilePath, WritingCreatesTheConfigDirectory) {
  TempDir d;
  ScopedEnv ini("VYK_INI", nullptr);
  ScopedEnv xdg("XDG_CONFIG_HOME", d.file("a/b").c_str());
  // Both a and a/b have to be made for this bare name. An explicit path into a missing directory
  // is refused instead, as RefusesWhatWouldBreakTheFile checks.
  ASSERT_TRUE(WritePrivateProfileString("Misc", "First Exec", "NO", "vyk4win.ini"));
  EXPECT_EQ(readFile(d.file("a/b/vyk4win.ini")), "[Misc]\nFirst Exec=NO\n");
  EXPECT_EQ(get("misc", "first exec", "vyk4win.ini"), "NO");
}

TEST(GetPrivateProfileString, FindsValuesAsWindowsDoes) {
  TempDir d;
  const std::string file = d.file("t.ini");
  const std::string longValue(100000, 'v');
  // The s suffix applies to the whole run of adjacent literals, so their length is counted and the
  // NUL in "ab\0cd" reaches the file instead of ending the text there.
  writeFile(file,
            "Orphan=before any section\n"
            "; Key=commented out\n"
            "[Main]\n"
            "  Key  =  spaced value  \n"
            "Empty=\n"
            "Eq=a=b\n"
            ";Hidden=x\n"
            "Nul=ab\0cd\n"s
            "Long=" +
                longValue +
                "\n"
                "[ Padded ]\r\n"
                "Crlf=value\r\n"
                "[main]\n"
                "Key=second\n"
                "Later=from the second block\n"
                "[Last]\n"
                "NoNewline=end");
  struct Case {
    const char* section;
    const char* key;
    std::string want;
  };
  // Names are trimmed and compared without case, in the file and in the call. Blocks of one
  // section act as one: Later is found in the second [main], while Key there is hidden by the
  // first. A value starts after the first equals sign, so Eq gives "a=b", and a NUL ends it.
  const Case cases[] = {
      {"Main", "Key", "spaced value"},  // first match wins
      {"MAIN", "kEY", "spaced value"}, {" Main ", " Key ", "spaced value"},
      {"Main", "Empty", ""},           {"Main", "Eq", "a=b"},
      {"Main", "Nul", "ab"},           {"Main", "Later", "from the second block"},
      {"Main", "Long", longValue},     {"Padded", "crlf", "value"},
      {"Last", "NoNewline", "end"},    {"Main", "Hidden", "DEF"},
      {"Main", ";Hidden", "DEF"},      {"Main", "Orphan", "DEF"},
      {"Main", "Missing", "DEF"},      {"Nowhere", "Key", "DEF"},
  };
  // A size of 200000 leaves room for the 100000 characters of Long, so nothing is cut in this
  // test.
  for (const Case& c : cases)
    EXPECT_EQ(get(c.section, c.key, file, 200000), c.want) << c.section << "/" << c.key;

  EXPECT_EQ(get("Main", "Key", d.file("absent.ini")), "DEF");
  EXPECT_EQ(get("Main", "Key", d.path()), "DEF") << "a directory reads as no file";
}

TEST(GetPrivateProfileString, CutsToTheBuffer) {
  TempDir d;
  const std::string file = d.file("t.ini");
  writeFile(file, "[S]\nK=abcdef\n");
  // Six characters and the NUL just fit into 7. With size 1 there is room for the NUL alone.
  EXPECT_EQ(get("S", "K", file, 7), "abcdef");
  EXPECT_EQ(get("S", "K", file, 4), "abc");
  EXPECT_EQ(get("S", "K", file, 1), "");
  // The default is cut like a stored value, and its trailing blanks are dropped as well. A null
  // default acts as "".
  EXPECT_EQ(get("S", "missing", file, 3, "longdefault"), "lo");
  EXPECT_EQ(get("S", "missing", file, 256, "trailing   "), "trailing");
  EXPECT_EQ(get("S", "missing", file, 256, nullptr), "");

  char untouched[2] = {'X', 'X'};
  // With size 0 there is no room even for a NUL, so the buffer must not be touched.
  EXPECT_EQ(GetPrivateProfileString("S", "K", "", untouched, 0, file.c_str()), 0);
  EXPECT_EQ(untouched[0], 'X');
}

// One edit: the file's text before and after a single call. A null value deletes the key; a null
// key with it deletes the section.
struct WriteCase {
  // Also becomes the test's name once all but letters and digits are dropped, so two rows must
  // still differ after that.
  const char* what;
  std::string before;  // "<none>" when there is no file
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

class WritePrivateProfileStringTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WritePrivateProfileStringTest, ChangesOnlyWhatItIsAsked) {
  const WriteCase& c = GetParam();
  TempDir d;
  const std::string file = d.file("t.ini");
  if (c.before != "<none>") writeFile(file, c.before);
  ASSERT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, file.c_str()));
  EXPECT_EQ(readFile(file), c.after);
  // Deletions have no value to read back. An empty value does: "k=" must give "" and not the
  // default.
  if (c.key && c.value) {
    EXPECT_EQ(get(c.section, c.key, file), c.value);
  }
  EXPECT_EQ(listDir(d.path()), std::vector<std::string>{"t.ini"}) << "a temporary file was left";
}

// The suffix keeps the NULs: the line is 9 bytes long, and code that handles lines as C strings
// would lose its tail.
const std::string kNulLine = "Bin=\0\x01\xff\0\n"s;
const std::string kLongLine = "Long=" + std::string(70000, 'x') + "\n";

// A replaced line keeps the file's spelling of the key, and its old value runs to the line's end,
// "; not a comment" included. A new key goes after the last entry, ahead of comments that lead
// into the next section. Added lines take the file's line ending, and a missing final newline is
// supplied only when a line follows. Setting an equal value leaves the line's own spacing alone.
INSTANTIATE_TEST_SUITE_P(
    Edits, WritePrivateProfileStringTest,
    ::testing::Values(
        WriteCase{"no file", "<none>", "S", "K", "v", "[S]\nK=v\n"},
        WriteCase{"empty file", "", "S", "K", "v", "[S]\nK=v\n"},
        WriteCase{"in place, spelling and neighbours kept",
                  "; top\n[other]\nK=1\n[s]\n  k = old ; not a comment\nJ=2\n", "S", "K", "new",
                  "; top\n[other]\nK=1\n[s]\nk=new\nJ=2\n"},
        WriteCase{"appended after the section's entries", "[A]\nx=1\n; about B\n\n[B]\ny=2\n", "a", "z", "3",
                  "[A]\nx=1\nz=3\n; about B\n\n[B]\ny=2\n"},
        WriteCase{"section with only a comment", "[A]\n; nothing yet\n\n[B]\n", "A", "k", "v",
                  "[A]\n; nothing yet\nk=v\n\n[B]\n"},
        WriteCase{"first of two blocks", "[A]\nx=1\n[B]\n[A]\ny=2\n", "A", "z", "3",
                  "[A]\nx=1\nz=3\n[B]\n[A]\ny=2\n"},
        WriteCase{"new section after a blank line", "[A]\nx=1\n", "B", "k", "", "[A]\nx=1\n\n[B]\nk=\n"},
        WriteCase{"no second blank line", "[A]\nx=1\n\n", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
        WriteCase{"no final newline", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
        WriteCase{"no final newline, replaced", "[A]\nx=1", "A", "x", "2", "[A]\nx=2"},
        WriteCase{"CR LF kept and used", "[A]\r\nx=1\r\n", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
        WriteCase{"CR LF, new section", "[A]\r\nx=1\r\n", "B", "y", "2", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"},
        WriteCase{"CR LF, replaced", "[A]\r\nx=1\r\n", "A", "X", "2", "[A]\r\nx=2\r\n"},
        WriteCase{"NULs and long lines kept", "[A]\n" + kNulLine + kLongLine + "x=1\n", "A", "x", "2",
                  "[A]\n" + kNulLine + kLongLine + "x=2\n"},
        WriteCase{"equal value, line kept", "[A]\nx = 1 \n", "A", "x", "1", "[A]\nx = 1 \n"},
        WriteCase{"key deleted", "[A]\nx=1\ny=2\n", "A", "x", nullptr, "[A]\ny=2\n"},
        WriteCase{"section deleted", "; c\n[A]\nx=1\n[B]\ny=2\n", "a", nullptr, nullptr, "; c\n[B]\ny=2\n"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) {
      // Test names may hold only letters, digits and underscores, so "CR LF, new section" becomes
      // "CRLFnewsection".
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

TEST(WritePrivateProfileString, RefusesWhatWouldBreakTheFile) {
  TempDir d;
  const std::string file = d.file("t.ini");
  const std::string before = "[Default Directories]\nInput=/in\n";
  writeFile(file, before);
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // Written as given, the first value would start a [Misc] section of its own, "In=put" would read
  // back as key "In", and "[Misc]" as a header.
  const Case cases[] = {
      {"Default Directories", "Input", "/a\n[Misc]\nOverwrite=1"},
      {"Default Directories", "Input", "/a\rb"},
      {"Default Directories", "In=put", "x"},
      {"Default Directories", "", "x"},
      {"Default Directories", "[Misc]", "x"},
      {"Misc]x", "Overwrite", "1"},
      {"", "Overwrite", "1"},
      {nullptr, "Overwrite", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, file.c_str())) << c.value;
    EXPECT_EQ(readFile(file), before);
  }
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", d.path().c_str())) << "a directory is not a file";
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", d.file("no/such/dir.ini").c_str()));
}

TEST(WritePrivateProfileString, FailureLeavesTheOldFile) {
  TempDir d;
  const std::string file = d.file("t.ini");
  const std::string before = "[A]\nx=1\n";
  writeFile(file, before);

  // With the directory read-only no new file can be made beside t.ini. The call has to report
  // that, not fall back to overwriting t.ini in place.
  EXPECT_FALSE(
      withReadOnlyDir(d.path(), [&] { return WritePrivateProfileString("A", "x", "2", file.c_str()); }));
  EXPECT_EQ(readFile(file), before);

  // A full disk: the new contents do not fit.
  const std::string big(4096, 'b');
  EXPECT_FALSE(withFileSizeLimit(
      1024, [&] { return WritePrivateProfileString("A", "x", big.c_str(), file.c_str()); }));
  EXPECT_EQ(readFile(file), before);
  // The write that ran into the size limit must also clear away whatever it had begun.
  EXPECT_EQ(listDir(d.path()), std::vector<std::string>{"t.ini"});
}

// A file far larger than settings are is neither read nor replaced: the
// defaults are used, a write fails and leaves it byte for byte, and the
// reason is said.
TEST(GetPrivateProfileString, RefusesAFileTooLargeForSettings) {
  TempDir d;
  const std::string file = d.file("big.ini");
  // The wanted key lies in the first 8 bytes, so getting "DEF" shows that the file is refused
  // whole, not read up to a limit.
  const std::string big = "[A]\nx=1\n" + std::string(2 * 1024 * 1024, ';') + "\n";
  writeFile(file, big);
  testing::internal::CaptureStderr();
  EXPECT_EQ(get("A", "x", file), "DEF");
  EXPECT_FALSE(WritePrivateProfileString("A", "x", "2", file.c_str()));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("the settings file " + file + " is"), std::string::npos) << said;
  EXPECT_EQ(readFile(file), big);
}

// A file is read once for many keys, and read again once it changed: by a
// write, by another program in place, or by its removal.
TEST(GetPrivateProfileString, ReadsTheFileAsItIsNow) {
  TempDir d;
  const std::string file = d.file("t.ini");
  std::string text = "[A]\n";
  for (int k = 0; k < 20000; ++k) text += "key" + std::to_string(k) + "=" + std::to_string(k * 7) + "\n";
  // [b] and [B] are the same section: key5 comes from the first block, key6 from the second.
  text += "[b]\nkey5=first\n[B]\nKEY5=second\nkey6=six\n";
  writeFile(file, text);
  for (int k = 0; k < 20000; k += 997) EXPECT_EQ(get("a", ("KEY" + std::to_string(k)).c_str(), file), std::to_string(k * 7));
  EXPECT_EQ(get("B", "key5", file), "first");
  EXPECT_EQ(get("B", "key6", file), "six");
  ASSERT_TRUE(WritePrivateProfileString("A", "key3", "new", file.c_str()));
  EXPECT_EQ(get("A", "key3", file), "new");
  // The same size, rewritten in place.
  writeFile(file, "[A]\nkey3=old\n");
  EXPECT_EQ(get("A", "key3", file), "old");
  // "old" and "odd" have the same length, so a check of the file's size alone would miss this
  // change and return the stale value.
  writeFile(file, "[A]\nkey3=odd\n");
  EXPECT_EQ(get("A", "key3", file), "odd");
  unlink(file.c_str());
  EXPECT_EQ(get("A", "key3", file), "DEF");
}

// Programs writing the same settings file at once lose none of each
// other's updates.
TEST(WritePrivateProfileString, WritersAtOnceLoseNothing) {
  TempDir d;
  const std::string file = d.file("t.ini");
  constexpr int writers = 20, rounds = 10;
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w) {
    // Each write reads the file, changes it and stores it again. If two processes overlapped in
    // that, the later one would drop the earlier one's key.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int r = 0; r < rounds; ++r) {
        const std::string key = "k" + std::to_string(w) + "_" + std::to_string(r);
        ok &= WritePrivateProfileString(r % 2 ? "Odd" : "Even", key.c_str(), "v", file.c_str());
      }
      // _exit skips destructors and exit handlers. Returning from the test instead would run the
      // child's copy of TempDir's destructor and the rest of the test program.
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // The children must have ended before the keys are counted below.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int found = 0;
  for (int w = 0; w < writers; ++w)
    for (int r = 0; r < rounds; ++r) {
      char buf[8];
      const std::string key = "k" + std::to_string(w) + "_" + std::to_string(r);
      // The count returned is 1 for "v" and 0 for the empty default, so the sum is the number of
      // keys kept, 20 * 10 = 200 if none is lost.
      found += GetPrivateProfileString(r % 2 ? "Odd" : "Even", key.c_str(), "", buf, sizeof buf, file.c_str());
    }
  EXPECT_EQ(found, writers * rounds);
  EXPECT_EQ(listDir(d.path()), std::vector<std::string>{"t.ini"});
}

// A settings file its owner made read-only is left as it is, whoever
// writes (root may write any file).
TEST(WritePrivateProfileString, ReadOnlyFileIsLeftAlone) {
  TempDir d;
  const std::string file = d.file("t.ini");
  writeFile(file, "[A]\nx=1\n");
  chmod(file.c_str(), 0444);
  EXPECT_FALSE(WritePrivateProfileString("A", "x", "2", file.c_str()));
  // Writing what is there already changes nothing, and so succeeds.
  EXPECT_TRUE(WritePrivateProfileString("A", "x", "1", file.c_str()));
  EXPECT_EQ(readFile(file), "[A]\nx=1\n");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The permission bits must survive too; a file put in its place would show here with other bits.
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST(WritePrivateProfileString, KeepsModeAndSymbolicLink) {
  TempDir d;
  const std::string real = d.file("real.ini"), link = d.file("link.ini");
  writeFile(real, "[A]\nx=1\n");
  chmod(real.c_str(), 0640);
  // The link's target is relative, so it has to be resolved from the link's directory and not from
  // the current one.
  ASSERT_EQ(symlink("real.ini", link.c_str()), 0);

  // Replacing the path as given would turn the link into a regular file, so the write has to act
  // on real.ini. lstat looks at the link itself, stat at the file behind it.
  ASSERT_TRUE(WritePrivateProfileString("A", "x", "2", link.c_str()));
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(real), "[A]\nx=2\n");
}

}  // namespace
