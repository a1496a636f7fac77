#include "options.h"

#include <cstring>

namespace {

struct Switch {
  const char* name;
  int Options::*field;
  int value;
};

constexpr Switch switches[] = {
    {"--strict", &Options::strict, 1}, {"--no-strict", &Options::strict, 0}, {"--mime", &Options::mime, 1},
    {"--no-mime", &Options::mime, 0},  {"--crc", &Options::crc, 1},          {"--no-crc", &Options::crc, 0},
};

struct Flag {
  const char* name;
  bool Options::*field;
};

constexpr Flag flags[] = {
    {"--chain", &Options::chain}, {"--scan", &Options::scan}, {"--long-names", &Options::longNames},
    {"--dos-names", &Options::dosNames}, {"--quiet", &Options::quiet}, {"-q", &Options::quiet},
    {"--help", &Options::help},   {"-h", &Options::help},     {"--version", &Options::version},
};

bool overwriteMode(const std::string& word, int& mode) {
  if (word == "ask")
    mode = 0;
  else if (word == "always")
    mode = 1;
  else if (word == "never")
    mode = 2;
  else
    return false;
  return true;
}

}  // namespace

bool parseOptions(int argc, char** argv, Options& opts, std::string& error) {
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" is a file name like any other.
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      opts.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }

    // Options that take a value: "--name VALUE", "--name=VALUE", and "-oDIR".
    std::string name = arg, value;
    bool hasValue = false;
    if (const size_t eq = arg.find('='); arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    } else if (arg.compare(0, 2, "-o") == 0 && arg.size() > 2) {
      name = "-o";
      value = arg.substr(2);
      hasValue = true;
    }
    if (name == "-o" || name == "--output" || name == "--overwrite" || name == "--ini" || name == "--max-input") {
      if (!hasValue) {
        if (i + 1 >= argc) {
          error = "option '" + name + "' needs a value";
          return false;
        }
        value = argv[++i];
      }
      if (name == "--overwrite") {
        if (!overwriteMode(value, opts.overwrite)) {
          error = "--overwrite takes ask, always or never, not '" + value + "'";
          return false;
        }
      } else if (value.empty()) {
        error = "option '" + name + "' needs a non-empty value";
        return false;
      } else if (name == "--ini") {
        opts.iniFile = value;
      } else if (name == "--max-input") {
        if (!parseSize(value, opts.maxInput)) {
          error = "--max-input takes a size in bytes (a number, or one with K, M or G), not '" + value + "'";
          return false;
        }
      } else {
        opts.outputDir = value;
      }
      continue;
    }

    bool known = false;
    for (const Switch& s : switches)
      if (name == s.name) {
        opts.*s.field = s.value;
        known = true;
      }
    for (const Flag& f : flags)
      if (name == f.name) {
        opts.*f.field = true;
        known = true;
      }
    if (!known) {
      error = "unknown option '" + name + "'";
      return false;
    }
    if (hasValue) {
      error = "option '" + name + "' takes no value";
      return false;
    }
  }
  if (!opts.help && !opts.version && opts.files.empty()) {
    error = "no input files";
    return false;
  }
  return true;
}

bool parseSize(const std::string& text, long long& bytes) {
  long long n = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (n > (1LL << 50)) return false;
    n = n * 10 + (text[i] - '0');
  }
  if (i == 0) return false;
  int shift = 0;
  if (i + 1 == text.size()) {
    switch (text[i] | 0x20) {
      case 'k':
        shift = 10;
        break;
      case 'm':
        shift = 20;
        break;
      case 'g':
        shift = 30;
        break;
      default:
        return false;
    }
  } else if (i != text.size()) {
    return false;
  }
  if (n > (1LL << (62 - shift))) return false;
  bytes = n << shift;
  return bytes > 0;
}

const char* usageText() {
  return "Usage: vyk [OPTION]... FILE...\n"
         "Decode the uuencoded, xxencoded, MIME base64, yEnc, begin-base64 and\n"
         "BinHex 4.0 files (and quoted-printable MIME attachments) found in the\n"
         "FILEs, whole or split into parts, in the order given.  Every event of the\n"
         "run is printed as a status line on standard output.  A BinHex file's\n"
         "resource fork, when it is not empty, is written beside its data fork as\n"
         "NAME.rsrc.\n"
         "\n"
         "  -o, --output DIR        write the output files into DIR, made with its\n"
         "                          parents where it is missing (default: the\n"
         "                          default output directory of the settings, else\n"
         "                          the current directory)\n"
         "      --overwrite MODE    what to do with an output file that exists:\n"
         "                          ask, always (overwrite) or never (skip it)\n"
         "      --strict, --no-strict\n"
         "                          strict checking of encoded lines on or off\n"
         "      --mime, --no-mime   MIME base64 and quoted-printable detection and\n"
         "                          decoding on or off\n"
         "      --crc, --no-crc     detection of a trailing CRC byte on or off\n"
         "      --chain             the FILEs are the parts of one encoded file, in\n"
         "                          the order given, whatever numbers they carry\n"
         "      --scan              only scan the FILEs and report what was found;\n"
         "                          nothing is written\n"
         "      --dos-names         output names must also be DOS names (at most 12\n"
         "                          characters and one '.'), as the settings key\n"
         "                          \"DOS Names=1\" of [Misc] asks\n"
         "      --long-names        any name this file system takes (the default;\n"
         "                          overrides \"DOS Names=1\")\n"
         "      --ini FILE          read the settings from FILE (never written)\n"
         "      --max-input SIZE    copy at most SIZE bytes (K, M or G) of inputs that\n"
         "                          are no plain file, such as standard input or a\n"
         "                          FIFO, before they are decoded (default 4G; never\n"
         "                          more than the free space of the copy's place)\n"
         "  -q, --quiet             print nothing but errors and the questions that\n"
         "                          need an answer (no status lines, no progress)\n"
         "  -h, --help              show this help and exit\n"
         "      --version           show the version and exit\n"
         "\n"
         "Without an option the settings file (vyk4win.ini) decides.  When standard\n"
         "input is a terminal, vyk asks before overwriting a file and asks for a new\n"
         "name when an output name is illegal; otherwise an existing file is skipped\n"
         "and a file with an illegal name is not written.  Where another program\n"
         "writes an output's name while vyk decodes it, vyk asks again; with nobody\n"
         "to ask (or --overwrite never) it skips the file and keeps what it decoded\n"
         "under a free name beside it (NAME.1).  An input of the run is never\n"
         "written over, and a name longer than 255 bytes is illegal.\n"
         "\n"
         "A FILE that is not a plain file (\"-\" for standard input, a pipe, a FIFO)\n"
         "is read into a temporary copy first.\n"
         "\n"
         "Exit status: 0 every encoded file found was written complete and nothing\n"
         "found was left unwritten; 1 an input could not be opened or read, a write\n"
         "failed, or a file was not written for want of a legal name with nobody to\n"
         "ask; 2 a usage error; 3 an output file was left incomplete (a part missing,\n"
         "a short line, a failed check), or real encoded parts were found that no\n"
         "output file took (\"had stuff in it.\"; a stray line of text that only\n"
         "looks encoded does not count); 4 an output file could not be created;\n"
         "5 an encoded file was not written by choice: its output existed and was\n"
         "skipped (no, --overwrite never, or no terminal to ask), its name cannot be\n"
         "replaced (a directory, FIFO, device or one of the inputs), it was skipped\n"
         "at the illegal-name question, or cancel was answered; 6 an input holds an\n"
         "announced base64 attachment or a named quoted-printable one that was not\n"
         "decoded (MIME detection off, said on standard error with the hint --mime,\n"
         "or no body of it found; an empty attachment is written as a file of no\n"
         "bytes).  Where several apply, the first of 4, 1, 3, 5, 6 is the status.\n"
         "Ctrl+C, SIGTERM, SIGHUP and SIGPIPE (or a closed standard output) end the\n"
         "run as cancel does; vyk then ends by that signal, which the shell shows as\n"
         "128 plus its number.\n";
}
