/*
 * Turns the words of the command line into an Options record, or into one line of error text that
 * main.cpp prints as a usage error. getopt_long hands parseOptions one option or file at a time as
 * a code, and the switch stores its value or stops at the first mistake. The error text is built
 * from getopt's global optopt, so it must be composed right after the failing call, before another
 * scan changes it. Options that are not given leave their fields as the caller passed them in.
 */
#include "options.h"

#include <getopt.h>

#include <cstring>

namespace {

// Values of the options that have no short form.
enum LongOnly {
  // Counting starts above the range of a single byte, so these codes cannot collide with 'o', 'q'
  // and 'h' or with the 1 that stands for a file; optionError relies on the same limit.
  OptStrict = 256,
  OptNoStrict,
  OptMime,
  OptNoMime,
  OptCrc,
  OptNoCrc,
  OptChain,
  OptScan,
  OptVerbose,
  OptLongNames,
  OptDosNames,
  OptOverwriteMode,
  OptIni,
  OptMaxInput,
  OptVersion,
};

// With a null flag pointer getopt_long returns the last field, so --output and -o arrive in the
// switch as the same 'o'. The row of nulls ends getopt's search and the loops below, and must stay
// last.
constexpr option longOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"overwrite", required_argument, nullptr, OptOverwriteMode},
    {"strict", no_argument, nullptr, OptStrict},
    {"no-strict", no_argument, nullptr, OptNoStrict},
    {"mime", no_argument, nullptr, OptMime},
    {"no-mime", no_argument, nullptr, OptNoMime},
    {"crc", no_argument, nullptr, OptCrc},
    {"no-crc", no_argument, nullptr, OptNoCrc},
    {"chain", no_argument, nullptr, OptChain},
    {"scan", no_argument, nullptr, OptScan},
    {"verbose", no_argument, nullptr, OptVerbose},
    {"long-names", no_argument, nullptr, OptLongNames},
    {"dos-names", no_argument, nullptr, OptDosNames},
    {"ini", required_argument, nullptr, OptIni},
    {"max-input", required_argument, nullptr, OptMaxInput},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OptVersion},
    {nullptr, 0, nullptr, 0},
};

// '-': files and options in the order given, files among the options
// too; ':': a missing value is told apart from an unknown option.
constexpr char shortOptions[] = "-:o:qh";

// Matches the whole word, case included, and leaves `mode` untouched when it answers false. The
// numbers go unchanged into the engine's yesonall, so they must keep agreeing with it.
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

// Finds the row by its code, which works as long as no two rows share one. Answers null for a code
// without a row, such as an unknown short option's letter.
const option* longOptionOf(int val) {
  for (const option* o = longOptions; o->name; ++o)
    if (o->val == val) return o;
  return nullptr;
}

// The long options that `word` ("--na" or "--na=value") abbreviates.
std::vector<const option*> abbreviated(const std::string& word) {
  // Relies on the caller having seen the leading "--". In "--na=value" the '=' stands at 4, so 4 -
  // 2 = 2 characters are taken: "na".
  const std::string name = word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2);
  std::vector<const option*> found;
  // Comparing just the typed length makes this a prefix match: "ver" finds both verbose and
  // version, in table order.
  for (const option* o = longOptions; o->name; ++o)
    if (std::strncmp(o->name, name.c_str(), name.size()) == 0) found.push_back(o);
  return found;
}

// getopt_long's own wording, composed here rather than printed by it, so
// that what the user typed is shown escaped like every other text of vyk.
std::string optionError(int c, const char* word) {
  // A null word, as at the end of the argument list, is treated as empty.
  const std::string arg = word ? word : "";
  const bool isLong = arg.compare(0, 2, "--") == 0;
  // getopt_long answers ':' for a missing value because of the ':' near the start of shortOptions.
  // It leaves the option's code in optopt, from which the full name is found even if the user
  // abbreviated it.
  if (c == ':') {
    if (isLong) {
      const option* o = longOptionOf(optopt);
      return "option '--" + std::string(o ? o->name : "") + "' requires an argument";
    }
    return std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'";
  }
  // The test on isLong matters for long options that share a letter: "--quiet=1" leaves 'q' in
  // optopt, which is below 256, yet it is a known option with an unwanted value and belongs to the
  // next case.
  if (optopt != 0 && optopt < 256 && !isLong) return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
  if (optopt != 0) {
    const option* o = longOptionOf(optopt);
    return "option '--" + std::string(o ? o->name : "") + "' doesn't allow an argument";
  }
  // With optopt at 0 the long name was either unknown or fits several options. getopt_long answers
  // '?' for both, so the table is searched again to tell them apart: "--ver" lists '--verbose' and
  // '--version', while "--foo" finds nothing and falls through to the last message.
  if (isLong) {
    const std::vector<const option*> found = abbreviated(arg);
    if (found.size() > 1) {
      std::string text = "option '" + arg + "' is ambiguous; possibilities:";
      for (const option* o : found) text += std::string(" '--") + o->name + "'";
      return text;
    }
  }
  return "unrecognized option '" + arg + "'";
}

}  // namespace

bool parseOptions(int argc, char** argv, Options& opts, std::string& error) {
  // getopt_long works on a copy of the pointers, ended by a null as argv is, so the caller's array
  // keeps its order. The strings themselves are shared.
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  // Keeps getopt_long from printing its own messages; optionError words them instead.
  opterr = 0;
  optind = 0;  // a fresh scan, also on a second call
  for (;;) {
    // The word getopt_long reads now: the next one, or the rest of a
    // group of short options ("-qo DIR").
    const int before = optind == 0 ? 1 : optind;
    const int c = getopt_long(argc, args.data(), shortOptions, longOptions, nullptr);
    // Files do not end the scan, since they come back as code 1; -1 means the words are used up or
    // "--" was reached. optind then points past "--", so in "-- -q" the "-q" is added below as a
    // file.
    if (c == -1) break;
    const std::string value = optarg ? optarg : "";
    switch (c) {
      case 1:
        // A lone "-" is a file name like any other.
        opts.files.push_back(value);
        break;
      case 'o':
      case OptIni:
      case OptMaxInput:
        // "--output=" and -o "" reach this point with an empty value. main.cpp takes an empty
        // outputDir or iniFile to mean that the option was not given, so letting one through would
        // silently select the default.
        if (value.empty()) {
          error = "option '--" + std::string(longOptionOf(c)->name) +
                  "' needs a non-empty value";
          return false;
        }
        if (c == 'o') {
          opts.outputDir = value;
        } else if (c == OptIni) {
          opts.iniFile = value;
        } else if (!parseSize(value, opts.maxInput)) {
          error = "--max-input takes a size in bytes (a number, or one with K, M or G), not '" + value + "'";
          return false;
        }
        break;
      case OptOverwriteMode:
        if (!overwriteMode(value, opts.overwrite)) {
          error = "--overwrite takes ask, always or never, not '" + value + "'";
          return false;
        }
        break;
      case OptStrict:
      case OptNoStrict:
        // Both options of the pair write one field, so the later one wins: "--strict --no-strict"
        // ends with strict checking off. Either result replaces Unset, by which main.cpp knows to
        // leave the setting alone.
        opts.strict = c == OptStrict;
        break;
      case OptMime:
      case OptNoMime:
        opts.mime = c == OptMime;
        break;
      case OptCrc:
      case OptNoCrc:
        opts.crc = c == OptCrc;
        break;
      case OptChain:
        opts.chain = true;
        break;
      case OptScan:
        opts.scan = true;
        break;
      case OptVerbose:
        opts.verbose = true;
        break;
      case OptLongNames:
        opts.longNames = true;
        break;
      case OptDosNames:
        opts.dosNames = true;
        break;
      case 'q':
        opts.quiet = true;
        break;
      case 'h':
        // The scan goes on after --help, so a mistake further along the line is still reported
        // instead of the help text.
        opts.help = true;
        break;
      case OptVersion:
        opts.version = true;
        break;
      default:
        // getopt_long moves optind on once a word is finished, so the faulty word is the one
        // before it: "--foo" at 1 leaves optind at 2. Inside a group such as "-xq" optind still
        // stands on the word at 1 when 'x' fails, and `before` is used.
        error = optionError(c, args[optind > before ? optind - 1 : before]);
        return false;
    }
  }
  // Whatever follows "--".
  for (int i = optind; i < argc; ++i) opts.files.push_back(args[i]);
  // Help and version are answered without reading an input, so they need no file.
  if (!opts.help && !opts.version && opts.files.empty()) {
    error = "no input files";
    return false;
  }
  return true;
}

// Reads decimal digits and at most one suffix letter in powers of 1024, so "4K" gives 4096. Signs,
// spaces and fractions are refused.
bool parseSize(const std::string& text, long long& bytes) {
  long long n = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Tested before the multiplication: n is at most 2^50 here, so n * 10 + 9 stays far below the
    // limit of a long long.
    if (n > (1LL << 50)) return false;
    n = n * 10 + (text[i] - '0');
  }
  // Refuses text without a leading digit, such as "K" or "-5".
  if (i == 0) return false;
  int shift = 0;
  // Exactly one character is left after the digits. Two or more, as in "10MB", are refused further
  // down.
  if (i + 1 == text.size()) {
    // Setting bit 0x20 turns an ASCII capital into its small letter, so 'K' and 'k' are the same.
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
  // Keeps the shifted result at or below 2^62, so it cannot overflow: with G the largest number
  // accepted is 2^32.
  if (n > (1LL << (62 - shift))) return false;
  bytes = n << shift;
  // Zero is stored before it is refused, so `bytes` is meaningful to the caller only when the
  // answer is true.
  return bytes > 0;
}

// Returns a string literal, which the caller must not free. The text is independent of longOptions
// and the switch, so an option added or changed there must be edited here as well.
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
         "                          decoding on or off (off in new settings; UU,\n"
         "                          XX, yEnc, begin-base64 and BinHex are decoded\n"
         "                          either way)\n"
         "      --crc, --no-crc     detection of a trailing CRC byte on or off\n"
         "      --chain             the FILEs are the parts of one encoded file, in\n"
         "                          the order given, whatever numbers they carry\n"
         "      --scan              only scan the FILEs and report what was found,\n"
         "                          one line per section: input, format, the name\n"
         "                          it will be written under, its part number (or\n"
         "                          \"no number\") and whether it starts a file or\n"
         "                          continues one; nothing is written\n"
         "      --verbose           with --scan: every field the scan set instead\n"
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
         "Long options may be abbreviated where that names one of them alone.\n"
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
         "A mailbox is one input: its mails are read one after another.  Articles of\n"
         "a news spool in wire format are read with their dot-stuffing undone.  A\n"
         "file that is not whole (a part missing, a failed check, cancel) is kept\n"
         "under its name (\"Kept incomplete file ...\") unless a file of that name\n"
         "was there before, which then stays.\n"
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
         "128 plus its number (130 after Ctrl+C).\n";
}
