/*
 * Checks how LoadINI and SaveINI carry the settings between an INI file and the program's global
 * variables. The fixture points iniFileName into a temporary directory and fills the globals with
 * stale values, so each test starts from a known wrong state. A test then writes a file or sets
 * the globals, calls the functions, and compares the globals, the bytes of the file or the names
 * in the directory. The globals belong to the whole process, so a test must not rely on what
 * another one left in them.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/structs.h"
#include "test_env.h"

namespace {

const char* const kFirstRunFile =
    "[Default Directories]\n"
    "Input=\n"
    "Output=\n"
    "\n"
    "[Auto Checking]\n"
    "MIME=0\n"
    "CRC=1\n"
    "\n"
    "[Misc]\n"
    "First Exec=NO\n"
    "Overwrite=0\n"
    "Strict Checking=1\n";

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = dir_.file("vyk4win.ini");
    iniFileName = ini_.c_str();
    scramble();
  }
  // Runs before dir_ is destroyed, so iniFileName does not go on naming a file in a removed
  // directory.
  void TearDown() override { iniFileName = "vyk4win.ini"; }

  // Values LoadINI must overwrite, so that a left-over cannot pass for a
  // value read.
  static void scramble() {
    std::strcpy(DefInputPath, "stale in");
    std::strcpy(DefOutputPath, "stale out");
    mimeDecoding = detectCRC = yesonall = strictChecking = -99;
  }

  static void setAll(const char* in, const char* out, int mime, int crc, int overwrite, int strict) {
    std::strcpy(DefInputPath, in);
    std::strcpy(DefOutputPath, out);
    mimeDecoding = mime;
    detectCRC = crc;
    yesonall = overwrite;
    strictChecking = strict;
  }

  static void expectAll(const char* in, const char* out, int mime, int crc, int overwrite, int strict) {
    EXPECT_STREQ(DefInputPath, in);
    EXPECT_STREQ(DefOutputPath, out);
    EXPECT_EQ(mimeDecoding, mime);
    EXPECT_EQ(detectCRC, crc);
    EXPECT_EQ(yesonall, overwrite);
    EXPECT_EQ(strictChecking, strict);
  }

  TempDir dir_;
  std::string ini_;
};

TEST_F(Settings, FirstRunWithoutFileTakesDefaultsAndWritesEveryEntry) {
  EXPECT_EQ(LoadINI(), 0);
  expectAll("", "", 0, 1, 0, 1);
  EXPECT_EQ(listDir(dir_.path()).size(), 0u) << "reading must not create the file";

  SaveINI();
  EXPECT_EQ(readFile(ini_), kFirstRunFile);
  // SaveINI wrote First Exec=NO, and that entry turns the answer from 0 into 1.
  EXPECT_EQ(LoadINI(), 1) << "the next start is not a first run";
}

TEST_F(Settings, RoundTrip) {
  // Each value differs from its default (empty paths and 0, 1, 0, 1), so an entry lost on the way
  // would show.
  setAll("/home/u/news/", "/home/u/out dir/", 1, 0, 2, 0);
  SaveINI();
  scramble();
  EXPECT_EQ(LoadINI(), 1);
  expectAll("/home/u/news/", "/home/u/out dir/", 1, 0, 2, 0);

  // Nothing is validated: odd values come back as they went.
  setAll("", "", -5, 32767, 7, -32768);
  SaveINI();
  scramble();
  LoadINI();
  expectAll("", "", -5, 32767, 7, -32768);
  EXPECT_NE(readFile(ini_).find("Overwrite=7\n"), std::string::npos);
}

// Pins down an update in place: section and key names match in any case and keep their spelling,
// and missing keys go in before the blank line that ends their section. Missing sections are added
// at the end, and new lines take the file's CRLF endings.
TEST_F(Settings, KeepsWhatElseTheFileHolds) {
  writeFile(ini_,
            "; settings of Vyk\r\n"
            "[Fonts]\r\n"
            "Face=Helv\r\n"
            "[misc]\r\n"
            "Colour=blue\r\n"
            "first exec = maybe\r\n"
            "\r\n"
            "[Zzz]\r\n"
            "k=v\r\n");
  // The answer is the length of the First Exec value less one: "maybe" has five characters, so 4.
  EXPECT_EQ(LoadINI(), 4);
  setAll("/in/", "/out/", 1, 1, 1, 1);
  SaveINI();
  EXPECT_EQ(readFile(ini_),
            "; settings of Vyk\r\n"
            "[Fonts]\r\n"
            "Face=Helv\r\n"
            "[misc]\r\n"
            "Colour=blue\r\n"
            "first exec=NO\r\n"
            "Overwrite=1\r\n"
            "Strict Checking=1\r\n"
            "\r\n"
            "[Zzz]\r\n"
            "k=v\r\n"
            "\r\n"
            "[Default Directories]\r\n"
            "Input=/in/\r\n"
            "Output=/out/\r\n"
            "\r\n"
            "[Auto Checking]\r\n"
            "MIME=1\r\n"
            "CRC=1\r\n");
}

struct LoadCase {
  const char* what;
  const char* file;
  int first;  // what LoadINI answers
  int mime, crc, overwrite, strict;
};

TEST_F(Settings, ReadsValuesAsTheOldProgramDid) {
  // None of the files names a directory, so both paths must come back empty. Numbers keep their
  // low 16 bits as a signed value: 65543 - 65536 = 7, 40000 - 65536 = -25536 and -32769 + 65536 =
  // 32767. The twenty nines are one less than a multiple of 65536, so those bits are all ones and
  // give -1.
  const LoadCase cases[] = {
      {"First Exec of one character", "[Misc]\nFirst Exec=Y\n", 0, 0, 1, 0, 1},
      {"First Exec NO", "[Misc]\nFirst Exec=NO\n", 1, 0, 1, 0, 1},
      {"empty First Exec", "[Misc]\nFirst Exec=\n", -1, 0, 1, 0, 1},
      {"names in any case",
       "[AUTO checking]\nmime=1\ncrc=0\n[MISC]\nFIRST EXEC=NO\noverwrite=2\nstrict checking=0\n", 1, 1, 0, 2,
       0},
      {"Overwrite 7", "[Misc]\nOverwrite=7\n", 0, 0, 1, 7, 1},
      {"not a number", "[Auto Checking]\nMIME=on\nCRC=x1\n", 0, 0, 0, 0, 1},
      {"signs and trailing text", "[Auto Checking]\nMIME=-3\nCRC=+4 bytes\n", 0, -3, 4, 0, 1},
      {"cut to 16 bits", "[Auto Checking]\nMIME=65543\nCRC=40000\n[Misc]\nOverwrite=-32769\n", 0, 7, -25536,
       32767, 1},
      {"far too long", "[Misc]\nOverwrite=99999999999999999999\n", 0, 0, 1, -1, 1},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(ini_, c.file);
    scramble();
    EXPECT_EQ(LoadINI(), c.first);
    expectAll("", "", c.mime, c.crc, c.overwrite, c.strict);
  }
}

// Directories are kept whole up to this platform's path length; a longer
// one is refused (not used, and left in the file as it is), never cut into
// another path.
TEST_F(Settings, DirectoriesAreKeptWholeOrRefused) {
  // The slash and 4094 letters make 4095 characters, the longest path accepted here; one more
  // letter is refused.
  const std::string in(200, 'i'), out = "/" + std::string(4094, 'o');
  writeFile(ini_, "[Default Directories]\nInput=" + in + "\nOutput=" + out + "\n");
  LoadINI();
  EXPECT_EQ(std::string(DefInputPath), in);
  EXPECT_EQ(std::string(DefOutputPath), out);
  EXPECT_EQ(RefusedDirectory(), nullptr);

  const std::string tooLong = out + "x";
  writeFile(ini_, "[Default Directories]\nInput=" + in + "\nOutput=" + tooLong + "\n");
  LoadINI();
  EXPECT_EQ(std::string(DefOutputPath), "");
  ASSERT_NE(RefusedDirectory(), nullptr);
  EXPECT_STREQ(RefusedDirectory(), "Output");
  SaveINI();
  // DefOutputPath is empty by now, yet saving must not replace the refused entry with that empty
  // value.
  EXPECT_NE(readFile(ini_).find("Output=" + tooLong + "\n"), std::string::npos);
}

TEST_F(Settings, UnwritableDirectoryLeavesTheOldFile) {
  writeFile(ini_, kFirstRunFile);
  setAll("/new/", "/new/", 1, 0, 2, 0);
  // Run as root, the lambda works in a child process, so nothing it does to the globals reaches
  // this one. The file and the directory listing are what show the effect of SaveINI in both
  // cases.
  withReadOnlyDir(dir_.path(), [] {
    SaveINI();
    return true;
  });
  EXPECT_EQ(readFile(ini_), kFirstRunFile);
  EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{"vyk4win.ini"});
  expectAll("/new/", "/new/", 1, 0, 2, 0);
}

TEST_F(Settings, DefaultNameFollowsVykIni) {
  // SetUp chose a name of its own; the default name has to be back for VYK_INI to take effect.
  iniFileName = "vyk4win.ini";
  const std::string chosen = dir_.file("chosen.ini");
  setenv("VYK_INI", chosen.c_str(), 1);
  setAll("/in/", "", 0, 1, 0, 1);
  SaveINI();
  scramble();
  EXPECT_EQ(LoadINI(), 1);
  // Cleared before the last checks, so that later tests in this process do not inherit the
  // variable.
  unsetenv("VYK_INI");
  EXPECT_STREQ(DefInputPath, "/in/");
  EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{"chosen.ini"});
}

}  // namespace
