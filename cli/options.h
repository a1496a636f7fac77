// The command line of `vyk`.
#pragma once

#include <string>
#include <vector>

struct Options {
  // Unset switches keep what the settings file says.
  static constexpr int Unset = -1;

  std::string outputDir;  // empty: from the settings, else the current directory
  std::string iniFile;    // empty: the usual settings file
  int overwrite = Unset;  // yesonall: 0 ask, 1 always, 2 never
  int strict = Unset;
  int mime = Unset;
  int crc = Unset;
  bool chain = false;
  bool scan = false;
  // --scan shows every field the scan set, as it set it.
  bool verbose = false;
  bool longNames = false;  // this platform's names, whatever the settings say
  bool dosNames = false;   // at most 12 characters and one '.', too
  // Inputs that are no plain file (standard input, a FIFO, a device) are
  // copied before they are read, up to this many bytes in all.
  long long maxInput = DefaultMaxInput;
  static constexpr long long DefaultMaxInput = 4LL << 30;
  // Nothing but errors and the questions that need an answer.
  bool quiet = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> files;
};

// Reads argv into `opts`. Answers false with a message in `error` when the
// command line cannot be used.
bool parseOptions(int argc, char** argv, Options& opts, std::string& error);

// "4G", "500M", "64k", "1000": a size in bytes; false for anything else.
bool parseSize(const std::string& text, long long& bytes);

// The text of --help.
const char* usageText();
