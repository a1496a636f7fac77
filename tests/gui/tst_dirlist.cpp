// Listing files by DOS-style wildcard, and subdirectories.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "dirlist.h"

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// One row of the wildcard table. WildcardMatch tests the matching on strings alone, while
// ListFiles below runs the listing functions on a real directory.
struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// googletest finds this overload by argument-dependent lookup; without it a parameter would be
// printed as raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << '"' << c.pattern << "\" on \"" << c.name << '"';
}

class WildcardMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(WildcardMatch, AsDosDid) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

// "*.*" takes README though it has no dot, and case does not count. A pattern must cover the whole
// name: "part?.uue" refuses part10.uue, one character too many, and part.uue, one too few.
INSTANTIATE_TEST_SUITE_P(
    Cases, WildcardMatch,
    ::testing::Values(MatchCase{"*.*", "README", true}, MatchCase{"*.*", "a.b.c", true},
                      MatchCase{"*", "anything.at.all", true}, MatchCase{"*.uue", "PART1.UUE", true},
                      MatchCase{"*.uue", "part1.uue.txt", false}, MatchCase{"part?.uue", "part7.uue", true},
                      MatchCase{"part?.uue", "part10.uue", false}, MatchCase{"part?.uue", "part.uue", false},
                      MatchCase{"?", "\xc3\xa9", true},  // one character of two bytes
                      MatchCase{"a*b*c", "aXbYbZc", true}, MatchCase{"a*b*c", "aXbYbZ", false},
                      MatchCase{"*x*", "", false}, MatchCase{"", "", true}, MatchCase{"", "a", false},
                      MatchCase{"**", "abc", true}));

class ListFiles : public ::testing::Test {
 protected:
  fs::path dir;
  fs::path oldCwd;

  void SetUp() override {
    char tmpl[] = "/tmp/vyk-dirlist-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    for (const char* f :
         {"b.uue", "A.UUE", "c.txt", "long name with spaces.uue", ".hidden.uue", "sub/inner.uue"})
      touch(dir / f);
    fs::create_directory(dir / "Later");
    fs::create_directory(dir / ".git");
    // Link targets are relative to the link's own directory. All three links match "*.uue", but
    // only this one leads to an ordinary file.
    fs::create_symlink("b.uue", dir / "link.uue");
    fs::create_symlink("sub", dir / "dirlink.uue");
    fs::create_symlink("missing", dir / "dangling.uue");
    oldCwd = fs::current_path();
    fs::current_path(dir);
  }
  void TearDown() override {
    // Step out before the directory is removed.
    fs::current_path(oldCwd);
    fs::remove_all(dir);
  }
  static void touch(const fs::path& p) {
    // An ofstream creates no directories; this call is what makes "sub" for sub/inner.uue.
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x\n";
  }
};

TEST_F(ListFiles, OrdinaryFilesByPattern) {
  EXPECT_EQ(listFiles("*.uue"), (Names{"A.UUE", "b.uue", "link.uue", "long name with spaces.uue"}));
  EXPECT_EQ(listFiles("*.*"), (Names{"A.UUE", "b.uue", "c.txt", "link.uue", "long name with spaces.uue"}));
  // The hidden file shows up when the pattern itself begins with a dot; "*.uue" above passes it
  // over.
  EXPECT_EQ(listFiles(".h*"), (Names{".hidden.uue"}));
  // The directory part says where to look and is not part of the names returned.
  EXPECT_EQ(listFiles("sub/*.uue"), (Names{"inner.uue"}));
  EXPECT_EQ(listFiles((dir / "sub" / "*").string()), (Names{"inner.uue"}));
  EXPECT_EQ(listFiles("*.zzz"), Names{});
  EXPECT_EQ(listFiles(""), Names{});
  EXPECT_EQ(listFiles("sub/"), Names{});
  EXPECT_EQ(listFiles("nowhere/*.*"), Names{});
}

TEST_F(ListFiles, SubdirectoriesInBrackets) {
  // After the parent entry, upper case sorts before lower. The link to a directory counts as one,
  // and .git is left out.
  EXPECT_EQ(listDirectories("."), (Names{"[..]", "[Later]", "[dirlink.uue]", "[sub]"}));
  EXPECT_EQ(listDirectories("sub"), (Names{"[..]"}));
  const Names root = listDirectories("/");
  // front() on an empty vector is undefined, so this has to stop the test.
  ASSERT_FALSE(root.empty());
  EXPECT_NE(root.front(), "[..]");
  EXPECT_EQ(listDirectories("nowhere"), Names{});
}
