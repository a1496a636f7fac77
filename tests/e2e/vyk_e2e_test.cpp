// `vyk` end to end: real encoders' files in, status lines, questions, exit
// status and output files out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vyk_process.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test works in a fresh directory: in/ holds a copy of the fixtures,
// out/ is the output directory, and the settings file is the test's own.
class VykTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vyk-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    // Readable by the unprivileged child of the permission tests.
    chmod(root_.c_str(), 0755);
    fs::create_directory(in());
    fs::create_directory(out());
    for (const auto& e : fs::directory_iterator(E2E_FIXTURES)) fs::copy(e.path(), in() / e.path().filename());
    setenv("VYK_INI", ini().c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(out(), fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }

  fs::path in() const { return root_ / "in"; }
  fs::path out() const { return root_ / "out"; }
  fs::path ini() const { return root_ / "vyk4win.ini"; }
  std::string fixture(const std::string& name) const { return readFile(in() / name); }

  // Puts the test's directories into an expected text.
  std::string expand(std::string s) const {
    for (const auto& [key, value] :
         {std::pair{std::string("{out}"), out().string()}, {"{in}", in().string()}})
      for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
    return s;
  }
  std::vector<std::string> expand(const std::vector<std::string>& lines) const {
    std::vector<std::string> r;
    for (const std::string& l : lines) r.push_back(expand(l));
    return r;
  }

  // vyk on files of in/, from in/, writing into out/.
  VykResult vyk(std::vector<std::string> args, VykSetup setup = {}) const {
    for (std::string& a : args) a = expand(a);
    args.insert(args.begin(), {"-o", out().string()});
    if (setup.cwd.empty()) setup.cwd = in();
    setup.answers = expand(setup.answers);
    return runVyk(args, setup);
  }

  std::vector<std::string> outputNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
};

// --- Decoding ---------------------------------------------------------------

struct DecodeCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> lines;
  // Output file and the original it must equal byte for byte ("part of X":
  // the start of X, for a file left incomplete; "X without A-B": X with its
  // bytes A to B, counted from 1, zeros); no other file may appear in out/.
  std::vector<std::pair<std::string, std::string>> outputs;
  int status = 0;
  std::string err = "";  // standard error, exactly
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class Decode : public VykTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(Decode, StatusLinesOutputsAndExitStatus) {
  const DecodeCase& c = GetParam();
  const VykResult r = vyk(c.args);
  EXPECT_EQ(linesOf(r.out), expand(c.lines));
  EXPECT_EQ(r.err, expand(c.err));
  EXPECT_EQ(r.status, c.status);
  std::vector<std::string> names;
  for (const auto& [output, original] : c.outputs) {
    names.push_back(output);
    const std::string got = readFile(out() / output);
    if (original.rfind("part of ", 0) == 0) {
      const std::string whole = fixture(original.substr(8));
      EXPECT_TRUE(!got.empty() && got.size() < whole.size() && whole.compare(0, got.size(), got) == 0)
          << output << " is not the start of " << original;
    } else if (const size_t w = original.find(" without "); w != std::string::npos) {
      std::string want = fixture(original.substr(0, w));
      const size_t from = std::stoul(original.substr(w + 9)),
                   to = std::stoul(original.substr(original.find('-', w) + 1));
      ASSERT_TRUE(from >= 1 && from <= to && to <= want.size()) << original;
      std::fill(want.begin() + static_cast<long>(from - 1), want.begin() + static_cast<long>(to), '\0');
      EXPECT_TRUE(got == want) << output << " is not " << original;
    } else {
      EXPECT_TRUE(got == fixture(original)) << output << " differs from " << original;
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(outputNames(), names);
}

const std::vector<std::string> singleUU = {
    "Begin decoding single.uue to file {out}/data.bin",
    "Completed UUdecode on file single.uue",
    "Finished with {out}/data.bin.",
};

INSTANTIATE_TEST_SUITE_P(
    Vyk, Decode,
    ::testing::Values(
        DecodeCase{"uu", {"single.uue"}, singleUU, {{"data.bin", "data.bin"}}},
        DecodeCase{"xx",
                   {"single.xxe"},
                   {"Begin decoding single.xxe to file {out}/data.bin",
                    "Completed XXdecode on file single.xxe", "Finished with {out}/data.bin."},
                   {{"data.bin", "data.bin"}}},
        // mpack's closing boundary "-----" is no one-byte XX line.
        DecodeCase{"mime_mail",
                   {"--mime", "mail.eml"},
                   {"Begin decoding mail.eml to file {out}/data.bin", "Completed MIME decode on file mail.eml",
                    "Finished with {out}/data.bin."},
                   {{"data.bin", "data.bin"}}},
        // Bodies whose last line is a whole one: a mail's only line, and a
        // multipart mail's lines up to its closing boundary.
        DecodeCase{"mime_one_whole_line",
                   {"--mime", "line57.eml"},
                   {"Begin decoding line57.eml to file {out}/line57.bin", "Completed MIME decode on file line57.eml",
                    "Finished with {out}/line57.bin."},
                   {{"line57.bin", "line57.bin"}}},
        DecodeCase{"mime_whole_lines_to_the_boundary",
                   {"--mime", "whole108.eml"},
                   {"Begin decoding whole108.eml to file {out}/whole108.bin",
                    "Completed MIME decode on file whole108.eml", "Finished with {out}/whole108.bin."},
                   {{"whole108.bin", "whole108.bin"}}},
        // An empty file, as uuencode writes it, and another one behind it.
        DecodeCase{"uu_empty_file_then_another",
                   {"emptythen.uue"},
                   {"Begin decoding emptythen.uue to file {out}/empty.bin", "Completed UUdecode on file emptythen.uue",
                    "Finished with {out}/empty.bin.", "Begin decoding emptythen.uue to file {out}/data.bin",
                    "Completed UUdecode on file emptythen.uue", "Finished with {out}/data.bin."},
                   {{"empty.bin", "empty.bin.none"}, {"data.bin", "data.bin"}}},
        // A "begin-base64" file in two articles of one input, its second part
        // one line and "====", and two files behind it: each its own.
        DecodeCase{"b64m_short_part_then_more",
                   {"--no-mime", "tinythen.txt"},
                   {"Begin decoding tinythen.txt to file {out}/tiny.bin", "Completed base64 decode on file tinythen.txt",
                    "Completed base64 decode on file tinythen.txt", "Finished with {out}/tiny.bin.",
                    "Begin decoding tinythen.txt to file {out}/empty.bin", "Completed UUdecode on file tinythen.txt",
                    "Finished with {out}/empty.bin.", "Begin decoding tinythen.txt to file {out}/data.bin",
                    "Completed UUdecode on file tinythen.txt", "Finished with {out}/data.bin."},
                   {{"tiny.bin", "tiny.bin"}, {"empty.bin", "empty.bin.none"}, {"data.bin", "data.bin"}}},
        DecodeCase{"b64m_short_part_then_more_mime",
                   {"--mime", "tinythen.txt"},
                   {"Begin decoding tinythen.txt to file {out}/tiny.bin", "Completed base64 decode on file tinythen.txt",
                    "Completed base64 decode on file tinythen.txt", "Finished with {out}/tiny.bin.",
                    "Begin decoding tinythen.txt to file {out}/empty.bin", "Completed UUdecode on file tinythen.txt",
                    "Finished with {out}/empty.bin.", "Begin decoding tinythen.txt to file {out}/data.bin",
                    "Completed UUdecode on file tinythen.txt", "Finished with {out}/data.bin."},
                   {{"tiny.bin", "tiny.bin"}, {"empty.bin", "empty.bin.none"}, {"data.bin", "data.bin"}}},
        // The attachment is not lost without a word: said, with the switch
        // that decodes it, and a status of its own.
        DecodeCase{"mime_off_by_default",
                   {"mail.eml"},
                   {"mail.eml was not an encoded file."},
                   {},
                   6,
                   "vyk: mail.eml: holds a base64 attachment, not decoded: MIME detection is off (try --mime)\n"},
        // A named quoted-printable part likewise; the status word of its
        // decoder.
        DecodeCase{"qp_mime_off",
                   {E2E_FIXTURES "/layouts/qp/notes.eml"},
                   {"notes.eml was not an encoded file."},
                   {},
                   6,
                   "vyk: notes.eml: holds a quoted-printable attachment, not decoded: MIME detection is off (try "
                   "--mime)\n"},
        DecodeCase{"qp_and_base64_mime_off",
                   {E2E_FIXTURES "/layouts/qp/three.eml"},
                   {"three.eml was not an encoded file."},
                   {},
                   6,
                   "vyk: three.eml: holds base64 and quoted-printable attachments, not decoded: MIME detection is "
                   "off (try --mime)\n"},
        DecodeCase{"qp_mime_on",
                   {"--mime", E2E_FIXTURES "/layouts/qp/notes.eml"},
                   {"Begin decoding notes.eml to file {out}/notes.txt",
                    "Completed quoted-printable decode on file notes.eml", "Finished with {out}/notes.txt."},
                   {{"notes.txt", E2E_FIXTURES "/layouts/qp/payload/notes.txt"}}},
        DecodeCase{"crlf_uu",
                   {"crlf.uue"},
                   {"Begin decoding crlf.uue to file {out}/data.bin", "Completed UUdecode on file crlf.uue",
                    "Finished with {out}/data.bin."},
                   {{"data.bin", "data.bin"}}},
        DecodeCase{"crlf_mime",
                   {"--mime", "--no-strict", "crlf.eml"},
                   {"Begin decoding crlf.eml to file {out}/data.bin",
                    "Completed MIME decode on file crlf.eml", "Finished with {out}/data.bin."},
                   {{"data.bin", "data.bin"}}},
        // Part 3 queued between 1 and 2: the search passes it, wraps round the
        // queue and comes back to it.
        DecodeCase{"split_1_3_2",
                   {"posting.001", "posting.003", "posting.002"},
                   {"Begin decoding posting.001 to file {out}/posting.bin",
                    "Completed UUdecode on file posting.001", "Completed UUdecode on file posting.002",
                    "Completed UUdecode on file posting.003", "Finished with {out}/posting.bin."},
                   {{"posting.bin", "posting.bin"}}},
        DecodeCase{"split_3_2_1",
                   {"posting.003", "posting.002", "posting.001"},
                   {"posting.003 had stuff in it.", "posting.002 had stuff in it.",
                    "Begin decoding posting.001 to file {out}/posting.bin",
                    "Completed UUdecode on file posting.001", "Completed UUdecode on file posting.002",
                    "Completed UUdecode on file posting.003", "Finished with {out}/posting.bin."},
                   {{"posting.bin", "posting.bin"}}},
        DecodeCase{
            "split_part_missing",
            {"posting.001", "posting.003"},
            {"Begin decoding posting.001 to file {out}/posting.bin", "Completed UUdecode on file posting.001",
             "Could not find next section.", "Kept incomplete file {out}/posting.bin.", "posting.003 had stuff in it."},
            {{"posting.bin", "part of posting.bin"}},
            3},
        DecodeCase{"two_files_in_one",
                   {"two.uue"},
                   {"Begin decoding two.uue to file {out}/one.bin", "Completed UUdecode on file two.uue",
                    "Finished with {out}/one.bin.", "Begin decoding two.uue to file {out}/two.txt",
                    "Completed UUdecode on file two.uue", "Finished with {out}/two.txt."},
                   {{"one.bin", "data.bin"}, {"two.txt", "notes.txt"}}},
        DecodeCase{"not_encoded", {"plain.txt"}, {"plain.txt was not an encoded file."}, {}},
        // Pieces without numbers: only the first is found by itself...
        DecodeCase{
            "pieces_unchained",
            {"piece.a", "piece.b", "piece.c"},
            {"Begin decoding piece.a to file {out}/posting.bin", "Completed UUdecode on file piece.a",
             "piece.b had stuff in it.", "Kept incomplete file {out}/posting.bin.", "piece.b had stuff in it.",
             "piece.c had stuff in it."},
            {{"posting.bin", "part of posting.bin"}},
            3},
        // ...and --chain puts them together in the order given.
        DecodeCase{"pieces_chained",
                   {"--chain", "piece.a", "piece.b", "piece.c"},
                   {"Begin decoding piece.a to file {out}/posting.bin", "Completed UUdecode on file piece.a",
                    "Completed UUdecode on file piece.b", "Completed UUdecode on file piece.c",
                    "Finished with {out}/posting.bin."},
                   {{"posting.bin", "posting.bin"}}},
        // The order given by hand wins over the numbers the files carry.
        DecodeCase{"chain_beats_wrong_numbers",
                   {"--chain", "wrong.1", "wrong.2", "wrong.3"},
                   {"Begin decoding wrong.1 to file {out}/posting.bin", "Completed UUdecode on file wrong.1",
                    "Completed UUdecode on file wrong.2", "Completed UUdecode on file wrong.3",
                    "Finished with {out}/posting.bin."},
                   {{"posting.bin", "posting.bin"}}},
        DecodeCase{"long_names",
                   {"--long-names", "longname.uue"},
                   {"Begin decoding longname.uue to file {out}/longfilename.txt",
                    "Completed UUdecode on file longname.uue", "Finished with {out}/longfilename.txt."},
                   {{"longfilename.txt", "data.bin"}}},
        // Long names are this platform's names.
        DecodeCase{"long_names_by_default",
                   {"longname.uue"},
                   {"Begin decoding longname.uue to file {out}/longfilename.txt",
                    "Completed UUdecode on file longname.uue", "Finished with {out}/longfilename.txt."},
                   {{"longfilename.txt", "data.bin"}}},
        // With the DOS rule and without a terminal nobody can rename it: not
        // written, and the run goes on with the rest of the queue.
        DecodeCase{"illegal_name_without_terminal",
                   {"--dos-names", "longname.uue", "single.uue"},
                   singleUU,
                   {{"data.bin", "data.bin"}},
                   1,
                   "vyk: longname.uue: the output name \"longfilename.txt\" is illegal; not written (answer on a "
                   "terminal)\n"},
        // The run ends at the file it cannot open.
        DecodeCase{"input_cannot_be_opened",
                   {"single.uue", "missing.uue", "plain.txt"},
                   singleUU,
                   {{"data.bin", "data.bin"}},
                   1,
                   "vyk: Error occured on open: {in}/missing.uue\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Real postings as newsreaders and mailers saved them (make_postings.sh):
// news headers whose other lines hold slashes, a signature after every part,
// trailing blanks stripped (all-zero lines reduced to their count
// character), "#n(m)" subjects queued out of order, CR-only line ends, text
// right behind a body, and data lines that begin with "end".
const std::vector<std::string> agentLines = {
    "Begin decoding agent.1 to file {out}/zeros.bin", "Completed UUdecode on file agent.1",
    "Completed UUdecode on file agent.2", "Completed UUdecode on file agent.3", "Finished with {out}/zeros.bin."};

INSTANTIATE_TEST_SUITE_P(
    RealPostings, Decode,
    ::testing::Values(
        DecodeCase{
            "agent_in_order", {"agent.1", "agent.2", "agent.3"}, agentLines, {{"zeros.bin", "zeros.bin"}}},
        DecodeCase{"agent_shuffled",
                   {"agent.3", "agent.1", "agent.2"},
                   {"agent.3 had stuff in it.", agentLines[0], agentLines[1], agentLines[2], agentLines[3],
                    agentLines[4]},
                   {{"zeros.bin", "zeros.bin"}}},
        DecodeCase{"aol_1_4_3_2",
                   {"aol.1", "aol.4", "aol.3", "aol.2"},
                   {"Begin decoding aol.1 to file {out}/gators.gif", "Completed UUdecode on file aol.1",
                    "Completed UUdecode on file aol.2", "Completed UUdecode on file aol.3",
                    "Completed UUdecode on file aol.4", "Finished with {out}/gators.gif."},
                   {{"gators.gif", "gators.gif"}}},
        // No zero-count line and no end line: every byte, reported incomplete.
        DecodeCase{"xx_text_behind_the_body",
                   {"xxsig.xxe"},
                   {"Begin decoding xxsig.xxe to file {out}/data.bin", "Completed XXdecode on file xxsig.xxe",
                    "Could not find next section.", "Kept incomplete file {out}/data.bin."},
                   {{"data.bin", "data.bin"}},
                   3},
        DecodeCase{"cr_only_uu",
                   {"cr.uue"},
                   {"Begin decoding cr.uue to file {out}/data.bin", "Completed UUdecode on file cr.uue",
                    "Finished with {out}/data.bin."},
                   {{"data.bin", "data.bin"}}},
        DecodeCase{"cr_only_mime",
                   {"--mime", "--no-strict", "cr.eml"},
                   {"Begin decoding cr.eml to file {out}/data.bin", "Completed MIME decode on file cr.eml",
                    "Finished with {out}/data.bin."},
                   {{"data.bin", "data.bin"}}},
        DecodeCase{"word_before_the_begin_line",
                   {"--mime", "enjoy.txt"},
                   {"Begin decoding enjoy.txt to file {out}/data.bin", "Completed UUdecode on file enjoy.txt",
                    "Finished with {out}/data.bin."},
                   {{"data.bin", "data.bin"}}},
        // The first file lost its end; the begin line behind it still starts
        // the second.
        DecodeCase{"begin_line_right_behind_a_body",
                   {"noend.uue"},
                   {"Begin decoding noend.uue to file {out}/one.bin", "Completed UUdecode on file noend.uue",
                    "noend.uue had stuff in it.", "Kept incomplete file {out}/one.bin.",
                    "Begin decoding noend.uue to file {out}/two.txt", "Completed UUdecode on file noend.uue",
                    "Finished with {out}/two.txt."},
                   {{"one.bin", "data.bin"}, {"two.txt", "notes.txt"}},
                   3},
        DecodeCase{"base64_lines_beginning_with_end",
                   {"--mime", "--no-strict", "endy.eml"},
                   {"Begin decoding endy.eml to file {out}/endy.bin",
                    "Completed MIME decode on file endy.eml", "Finished with {out}/endy.bin."},
                   {{"endy.bin", "endy.bin"}}},
        DecodeCase{"yenc_single",
                   {"single.yenc"},
                   {"Begin decoding single.yenc to file {out}/data.bin",
                    "Completed yEnc decode on file single.yenc", "Finished with {out}/data.bin."},
                   {{"data.bin", "data.bin"}}},
        // Four parts under subjects with a set counter and the file's own.
        DecodeCase{"yenc_parts_shuffled",
                   {"yenc.3", "yenc.1", "yenc.4", "yenc.2"},
                   {"yenc.3 had stuff in it.", "Begin decoding yenc.1 to file {out}/ydata.bin",
                    "Completed yEnc decode on file yenc.1", "Completed yEnc decode on file yenc.2",
                    "Completed yEnc decode on file yenc.3", "Completed yEnc decode on file yenc.4",
                    "Finished with {out}/ydata.bin."},
                   {{"ydata.bin", "ydata.bin"}}},
        // One byte changed in part 2: its CRC-32 fails, nothing is finished;
        // the parts behind it are written at their places, zeros in its.
        DecodeCase{"yenc_part_damaged",
                   {"yenc.1", "ybad.2", "yenc.3", "yenc.4"},
                   {"Begin decoding yenc.1 to file {out}/ydata.bin", "Completed yEnc decode on file yenc.1",
                    "yEnc check failed on file ybad.2", "Completed yEnc decode on file yenc.3",
                    "Completed yEnc decode on file yenc.4", "Missing bytes 30721-61440 of {out}/ydata.bin.",
                    "Kept incomplete file {out}/ydata.bin."},
                   {{"ydata.bin", "ydata.bin without 30721-61440"}},
                   3},
        DecodeCase{"uuencode_m_whole",
                   {"single.b64m"},
                   {"Begin decoding single.b64m to file {out}/data.bin",
                    "Completed base64 decode on file single.b64m", "Finished with {out}/data.bin."},
                   {{"data.bin", "data.bin"}}},
        DecodeCase{"uuencode_m_split",
                   {"b64m.a", "b64m.b"},
                   {"Begin decoding b64m.a to file {out}/data.bin", "Completed base64 decode on file b64m.a",
                    "Completed base64 decode on file b64m.b", "Finished with {out}/data.bin."},
                   {{"data.bin", "data.bin"}}},
        DecodeCase{"message_partial_shuffled",
                   {"--mime", "partial.03", "partial.01", "partial.04", "partial.02"},
                   {"partial.03 had stuff in it.", "Begin decoding partial.01 to file {out}/data.bin",
                    "Completed MIME decode on file partial.01", "Completed MIME decode on file partial.02",
                    "Completed MIME decode on file partial.03", "Completed MIME decode on file partial.04",
                    "Finished with {out}/data.bin."},
                   {{"data.bin", "data.bin"}}},
        DecodeCase{"xx_line_beginning_with_end",
                   {"xxend.xxe"},
                   {"Begin decoding xxend.xxe to file {out}/xxend.bin",
                    "Completed XXdecode on file xxend.xxe", "Finished with {out}/xxend.bin."},
                   {{"xxend.bin", "xxend.bin"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A line of a megabyte inside a UU body is no data: the body ends there.
TEST_F(VykTest, HugeLineEndsTheBody) {
  const std::string uue = fixture("single.uue");
  const size_t cut = uue.find('\n', uue.find('\n', uue.find('\n') + 1) + 1) + 1;  // behind two data lines
  writeFile(in() / "junk.uue", uue.substr(0, cut) + "M" + std::string(1 << 20, 'A') + "\n" + uue.substr(cut));
  const VykResult r = vyk({"--no-strict", "junk.uue"});
  EXPECT_EQ(linesOf(r.out), expand(std::vector<std::string>{"Begin decoding junk.uue to file {out}/data.bin",
                                                            "Completed UUdecode on file junk.uue",
                                                            "Could not find next section.",
                                                            "Kept incomplete file {out}/data.bin."}));
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(readFile(out() / "data.bin"), fixture("data.bin").substr(0, 90));
}

// Long queues: a file of many sections that lost their end lines, and a
// split posting among many first parts whose other parts are missing. Each
// search must still find what is there and report what is not.
TEST_F(VykTest, LongQueuesOfMissingParts) {
  const std::string single = fixture("single.uue");
  const std::string body = single.substr(0, single.rfind("`\nend"));
  std::string many;
  for (int i = 0; i < 150; ++i)
    many += "begin 644 cut" + std::to_string(i) + ".bin" + body.substr(body.find('\n'));
  writeFile(in() / "many.uue", many);
  std::vector<std::string> args{"--overwrite", "always", "many.uue"};
  const std::string first = fixture("posting.001");
  for (int i = 0; i < 80; ++i) {
    std::string lost = first;
    for (size_t at; (at = lost.find("posting.bin")) != std::string::npos;)
      lost.replace(at, 11, "lost" + std::to_string(i) + ".bin");
    writeFile(in() / ("lost." + std::to_string(i)), lost);
    args.push_back("lost." + std::to_string(i));
    if (i == 10) args.push_back("posting.003");
    if (i == 40) args.push_back("posting.001");
    if (i == 70) args.push_back("posting.002");
  }
  const VykResult r = vyk(args);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(count(r.out, "Kept incomplete file"), 150u + 80u) << r.out;
  EXPECT_EQ(count(r.out, "Could not find next section."), 80u) << r.out;
  EXPECT_EQ(count(r.out, "Finished with"), 1u) << r.out;
  EXPECT_TRUE(readFile(out() / "posting.bin") == fixture("posting.bin"));
  const std::string data = fixture("data.bin");
  for (int i : {0, 77, 149}) EXPECT_EQ(readFile(out() / ("cut" + std::to_string(i) + ".bin")), data) << i;
  EXPECT_EQ(readFile(out() / "lost79.bin"),
            readFile(out() / "posting.bin").substr(0, readFile(out() / "lost79.bin").size()));
}

// An input named with its directory is found there, from anywhere.
TEST_F(VykTest, InputNamedWithItsDirectory) {
  VykSetup setup;
  setup.cwd = root_;
  const VykResult r = vyk({"in/single.uue", "{in}/single.xxe", "--overwrite", "always"}, setup);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(linesOf(r.out).size(), 7u) << r.out;
  EXPECT_TRUE(readFile(out() / "data.bin") == fixture("data.bin"));
}

// --- Existing output files without a terminal --------------------------------

struct ExistCase {
  const char* name;
  std::vector<std::string> args;
  std::string settings;  // the settings file, when the case has one
  std::string before;    // what out/data.bin holds before the run
  const char* line;      // the line after "Begin decoding", or none
  bool decoded;          // data.bin holds the decoded data afterwards
};

void PrintTo(const ExistCase& c, std::ostream* os) {
  *os << c.name;
}

class Existing : public VykTest, public ::testing::WithParamInterface<ExistCase> {};

TEST_P(Existing, ModeDecidesWithoutAsking) {
  const ExistCase& c = GetParam();
  writeFile(out() / "data.bin", c.before);
  if (!c.settings.empty()) writeFile(ini(), c.settings);
  std::vector<std::string> args = c.args;
  args.push_back("single.uue");
  const VykResult r = vyk(args);
  std::vector<std::string> expected = {"Begin decoding single.uue to file {out}/data.bin"};
  if (c.line) expected.push_back(c.line);
  if (c.decoded) expected.insert(expected.end(), singleUU.begin() + 1, singleUU.end());
  EXPECT_EQ(linesOf(r.out), expand(expected));
  EXPECT_EQ(r.err, "");
  // A file not written because it exists is not decoded: a script must not
  // take the input for done.
  EXPECT_EQ(r.status, c.decoded ? 0 : 5);
  EXPECT_EQ(readFile(out() / "data.bin"), c.decoded ? fixture("data.bin") : c.before);
}

INSTANTIATE_TEST_SUITE_P(
    Vyk, Existing,
    ::testing::Values(
        ExistCase{"always", {"--overwrite", "always"}, "", "old\n", "Overwriting {out}/data.bin", true},
        ExistCase{"never", {"--overwrite", "never"}, "", "old\n", "Skipping {out}/data.bin", false},
        ExistCase{
            "ask_without_terminal", {"--overwrite", "ask"}, "", "old\n", "Skipping {out}/data.bin", false},
        ExistCase{
            "settings_always", {}, "[Misc]\nOverwrite=1\n", "old\n", "Overwriting {out}/data.bin", true},
        ExistCase{"option_beats_settings",
                  {"--overwrite", "never"},
                  "[Misc]\nOverwrite=1\n",
                  "old\n",
                  "Skipping {out}/data.bin",
                  false},
        // A mode the program does not know asks, and so skips here.
        ExistCase{
            "settings_unknown_mode", {}, "[Misc]\nOverwrite=7\n", "old\n", "Skipping {out}/data.bin", false},
        // An empty file holds nothing to lose.
        ExistCase{"empty_file", {"--overwrite", "never"}, "", "", nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Questions on the terminal --------------------------------------------------

const char* const existsQuestion = "File Already Exists: ";
const char* const nameQuestion = "This filename is illegal.  Please rename it.";

struct AskCase {
  const char* name;
  std::vector<std::string> files;
  std::string answers;
  std::vector<std::string> lines;
  const char* question;
  size_t asked;  // how often the question was put
  // The files decoded: name and the original it must equal. data.bin and
  // other.bin exist before the run and must be untouched unless listed.
  std::vector<std::pair<std::string, std::string>> decoded;
  int status = 0;
};

void PrintTo(const AskCase& c, std::ostream* os) {
  *os << c.name;
}

class Ask : public VykTest, public ::testing::WithParamInterface<AskCase> {};

TEST_P(Ask, AnswersOnTheTerminal) {
  const AskCase& c = GetParam();
  writeFile(out() / "data.bin", "old\n");
  writeFile(out() / "other.bin", "old\n");
  VykSetup setup;
  setup.terminal = true;
  setup.answers = c.answers;
  const VykResult r = vyk(c.files, setup);
  EXPECT_EQ(linesOf(r.out), expand(c.lines));
  EXPECT_EQ(count(r.err, c.question), c.asked) << r.err;
  EXPECT_EQ(r.status, c.status);
  std::vector<std::string> names = {"data.bin", "other.bin"};
  for (const auto& [name, original] : c.decoded) {
    names.push_back(name);
    EXPECT_TRUE(readFile(out() / name) == fixture(original)) << name;
  }
  for (const char* old : {"data.bin", "other.bin"}) {
    if (std::none_of(c.decoded.begin(), c.decoded.end(), [&](const auto& d) { return d.first == old; })) {
      EXPECT_EQ(readFile(out() / old), "old\n") << old;
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  EXPECT_EQ(outputNames(), names);
}

const std::string beginUU = "Begin decoding single.uue to file {out}/data.bin";
const std::string beginXX = "Begin decoding single.xxe to file {out}/data.bin";
const std::vector<std::string> doneXX = {"Completed XXdecode on file single.xxe",
                                         "Finished with {out}/data.bin."};

INSTANTIATE_TEST_SUITE_P(
    Vyk, Ask,
    ::testing::Values(
        AskCase{"yes",
                {"single.uue"},
                "y\n",
                {beginUU, "Overwriting {out}/data.bin", singleUU[1], singleUU[2]},
                existsQuestion,
                1,
                {{"data.bin", "data.bin"}}},
        AskCase{"no", {"single.uue"}, "n\n", {beginUU, "Skipping {out}/data.bin"}, existsQuestion, 1, {}, 5},
        // Cancel writes nothing and ends the run before the next file.
        AskCase{"cancel", {"single.uue", "two.uue"}, "c\n", {beginUU}, existsQuestion, 1, {}, 5},
        // End of input on the terminal counts as Cancel.
        AskCase{"end_of_input", {"single.uue", "two.uue"}, "\x04", {beginUU}, existsQuestion, 1, {}, 5},
        AskCase{"rename",
                {"single.uue"},
                "r\n{out}/renamed.bin\n",
                {beginUU, "Renaming output file to {out}/renamed.bin", singleUU[1],
                 "Finished with {out}/renamed.bin."},
                existsQuestion,
                1,
                {{"renamed.bin", "data.bin"}}},
        // Another case is another file here: checked again, not overwritten blind.
        AskCase{
            "rename_case_only",
            {"single.uue"},
            "r\n{out}/DATA.BIN\n",
            {beginUU, "Renaming output file to {out}/DATA.BIN", singleUU[1], "Finished with {out}/DATA.BIN."},
            existsQuestion,
            1,
            {{"DATA.BIN", "data.bin"}}},
        // The very same path typed again is the plain Yes.
        AskCase{"rename_same_path",
                {"single.uue"},
                "r\n{out}/data.bin\n",
                {beginUU, "Overwriting {out}/data.bin", singleUU[1], singleUU[2]},
                existsQuestion,
                1,
                {{"data.bin", "data.bin"}}},
        // The new name exists too: it is asked about in turn.
        AskCase{"rename_onto_existing",
                {"single.uue"},
                "r\n{out}/other.bin\nr\n{out}/third.bin\n",
                {beginUU, "Renaming output file to {out}/other.bin",
                 "Renaming output file to {out}/third.bin", singleUU[1], "Finished with {out}/third.bin."},
                existsQuestion,
                2,
                {{"third.bin", "data.bin"}}},
        AskCase{"mode_always",
                {"single.uue", "single.xxe"},
                "always\ny\n",
                {beginUU, "Overwriting {out}/data.bin", singleUU[1], singleUU[2], beginXX,
                 "Overwriting {out}/data.bin", doneXX[0], doneXX[1]},
                existsQuestion,
                1,
                {{"data.bin", "data.bin"}}},
        AskCase{"mode_never",
                {"single.uue", "single.xxe"},
                "never\nn\n",
                {beginUU, "Skipping {out}/data.bin", beginXX, "Skipping {out}/data.bin"},
                existsQuestion,
                1,
                {},
                5},
        // Without a change of mode every existing file is asked about; an answer
        // that is none is asked again.
        AskCase{
            "mode_stays_ask",
            {"single.uue", "single.xxe"},
            "n\nmaybe\ny\n",
            {beginUU, "Skipping {out}/data.bin", beginXX, "Overwriting {out}/data.bin", doneXX[0], doneXX[1]},
            existsQuestion,
            2,
            {{"data.bin", "data.bin"}},
            5},
        // The illegal-name question comes back until a legal name is given (an
        // empty answer only asks for the name again).
        AskCase{"illegal_name_renamed",
                {"--dos-names", "longname.uue"},
                "\nA.B.C\nshort.bin\n",
                {"Begin decoding longname.uue to file {out}/short.bin",
                 "Completed UUdecode on file longname.uue", "Finished with {out}/short.bin."},
                nameQuestion,
                2,
                {{"short.bin", "data.bin"}}},
        // The end of input at the question skips the file.
        AskCase{"illegal_name_end_of_input",
                {"--dos-names", "longname.uue"},
                "\x04",
                {"Skipping {out}/longfilename.txt"},
                nameQuestion,
                1,
                {},
                5}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl+C at the question: nothing is written, the run ends, and vyk dies of
// the interrupt so that a script does not carry on.
TEST_F(VykTest, InterruptAtTheQuestion) {
  writeFile(out() / "data.bin", "old\n");
  VykSetup setup;
  setup.terminal = true;
  setup.interruptAt = "(now ask): ";
  const VykResult r = vyk({"single.uue", "two.uue"}, setup);
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_EQ(linesOf(r.out), expand(std::vector<std::string>{beginUU}));
  EXPECT_EQ(readFile(out() / "data.bin"), "old\n");
  EXPECT_EQ(outputNames(), std::vector<std::string>{"data.bin"});
}

// --- Hostile names and inputs ----------------------------------------------------

// Names in the output directory of every kind under each overwrite mode,
// the input as its own output, an overwrite that does not finish, and a
// skipped file among others: what exists afterwards, what it holds, the
// status lines and the exit status.
struct HostileCase {
  const char* name;
  std::function<void(const fs::path& in, const fs::path& out, const fs::path& root)> prepare;
  std::vector<std::string> args;
  std::vector<std::string> lines;
  int status;
  std::function<void(const fs::path& in, const fs::path& out, const fs::path& root)> check;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class Hostile : public VykTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(Hostile, NothingIsTouchedUnasked) {
  const HostileCase& c = GetParam();
  fs::create_directory(root_ / "elsewhere");
  c.prepare(in(), out(), root_);
  const VykResult r = vyk(c.args);
  EXPECT_EQ(linesOf(r.out), expand(c.lines)) << r.err;
  EXPECT_EQ(r.status, c.status) << r.err;
  c.check(in(), out(), root_);
  // No temporary file is left anywhere the run wrote.
  for (const fs::path& dir : {in(), out()})
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().rfind(".vyk-", 0), std::string::npos) << e.path();
}

const std::vector<std::string> doneUU = {singleUU[1], singleUU[2]};
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

auto linkTo(const char* target) {
  return [target](const fs::path&, const fs::path& out, const fs::path& root) {
    fs::create_symlink(root / "elsewhere" / target, out / "data.bin");
  };
}
auto fileOutside(const char* name, const char* content) {
  return [name, content](const fs::path&, const fs::path& out, const fs::path& root) {
    writeFile(root / "elsewhere" / name, content);
    fs::create_symlink(root / "elsewhere" / name, out / "data.bin");
  };
}
auto linkKept(const char* target, const char* content) {
  return [target, content](const fs::path&, const fs::path& out, const fs::path& root) {
    EXPECT_TRUE(fs::is_symlink(out / "data.bin"));
    if (content)
      EXPECT_EQ(readFile(root / "elsewhere" / target), content);
    else
      EXPECT_FALSE(fs::exists(fs::symlink_status(root / "elsewhere" / target)));
  };
}
auto linkReplaced(const char* target, const char* content) {
  return [target, content](const fs::path& in, const fs::path& out, const fs::path& root) {
    EXPECT_FALSE(fs::is_symlink(out / "data.bin"));
    EXPECT_TRUE(readFile(out / "data.bin") == readFile(in / "data.bin"));
    if (content)
      EXPECT_EQ(readFile(root / "elsewhere" / target), content);
    else
      EXPECT_FALSE(fs::exists(fs::symlink_status(root / "elsewhere" / target)));
  };
}

INSTANTIATE_TEST_SUITE_P(
    Vyk, Hostile,
    ::testing::Values(
        HostileCase{"dangling_link_never", linkTo("target.bin"), {"--overwrite", "never", "single.uue"},
                    {beginUU, "Skipping {out}/data.bin"}, 5, linkKept("target.bin", nullptr)},
        HostileCase{"dangling_link_ask", linkTo("target.bin"), {"single.uue"}, {beginUU, "Skipping {out}/data.bin"},
                    5, linkKept("target.bin", nullptr)},
        HostileCase{"dangling_link_always", linkTo("target.bin"), {"--overwrite", "always", "single.uue"},
                    join({beginUU, "Overwriting {out}/data.bin"}, doneUU), 0, linkReplaced("target.bin", nullptr)},
        HostileCase{"link_to_an_empty_file_never", fileOutside("empty.bin", ""), {"--overwrite", "never", "single.uue"},
                    {beginUU, "Skipping {out}/data.bin"}, 5, linkKept("empty.bin", "")},
        HostileCase{"link_to_a_file_always", fileOutside("keep.bin", "outside\n"),
                    {"--overwrite", "always", "single.uue"},
                    join({beginUU, "Overwriting {out}/data.bin"}, doneUU), 0, linkReplaced("keep.bin", "outside\n")},
        // A directory or a FIFO of the name cannot be replaced; the run goes on.
        HostileCase{"directory_of_the_name",
                    [](const fs::path&, const fs::path& out, const fs::path&) {
                      fs::create_directory(out / "data.bin");
                    },
                    {"--overwrite", "always", "single.uue", "two.uue"},
                    {beginUU, "Skipping {out}/data.bin", "Begin decoding two.uue to file {out}/one.bin",
                     "Completed UUdecode on file two.uue", "Finished with {out}/one.bin.",
                     "Begin decoding two.uue to file {out}/two.txt", "Completed UUdecode on file two.uue",
                     "Finished with {out}/two.txt."},
                    5,
                    [](const fs::path& in, const fs::path& out, const fs::path&) {
                      EXPECT_TRUE(fs::is_directory(out / "data.bin"));
                      EXPECT_TRUE(readFile(out / "one.bin") == readFile(in / "data.bin"));
                    }},
        HostileCase{"fifo_of_the_name",
                    [](const fs::path&, const fs::path& out, const fs::path&) {
                      ASSERT_EQ(mkfifo((out / "data.bin").c_str(), 0644), 0);
                    },
                    {"--overwrite", "always", "single.uue"},
                    {beginUU, "Skipping {out}/data.bin"},
                    5,
                    [](const fs::path&, const fs::path& out, const fs::path&) {
                      EXPECT_EQ(fs::status(out / "data.bin").type(), fs::file_type::fifo);
                    }},
        // No input of the run is ever written over: not the one being read,
        // nor one read already.
        HostileCase{"input_as_its_own_output",
                    [](const fs::path& in, const fs::path&, const fs::path&) {
                      std::string uue = readFile(in / "single.uue");
                      uue.replace(0, uue.find('\n'), "begin 644 self.uue");
                      writeFile(in / "self.uue", uue);
                    },
                    {"-o", "{in}", "--overwrite", "always", "{in}/self.uue"},
                    {"Begin decoding self.uue to file {in}/self.uue",
                     "{in}/self.uue is an input of this run; it is not written over.", "Skipping {in}/self.uue"},
                    5,
                    [](const fs::path& in, const fs::path&, const fs::path&) {
                      EXPECT_EQ(readFile(in / "self.uue").rfind("begin 644 self.uue\n", 0), 0u);
                    }},
        HostileCase{"input_read_already",
                    [](const fs::path& in, const fs::path&, const fs::path&) {
                      std::string uue = readFile(in / "single.uue");
                      uue.replace(0, uue.find('\n'), "begin 644 single.uue");
                      writeFile(in / "later.uue", uue);
                    },
                    {"-o", "{in}", "--overwrite", "always", "single.uue", "later.uue"},
                    {"Begin decoding single.uue to file {in}/data.bin", "Overwriting {in}/data.bin", "Completed UUdecode on file single.uue",
                     "Finished with {in}/data.bin.", "Begin decoding later.uue to file {in}/single.uue",
                     "{in}/single.uue is an input of this run; it is not written over.", "Skipping {in}/single.uue"},
                    5,
                    [](const fs::path& in, const fs::path&, const fs::path&) {
                      EXPECT_EQ(readFile(in / "single.uue").rfind("begin 644 data.bin\n", 0), 0u);
                    }},
        // An overwrite that does not finish keeps the old file.
        HostileCase{"unfinished_overwrite",
                    [](const fs::path&, const fs::path& out, const fs::path&) {
                      writeFile(out / "posting.bin", "old\n");
                    },
                    {"--overwrite", "always", "posting.001", "posting.003"},
                    {"Begin decoding posting.001 to file {out}/posting.bin", "Overwriting {out}/posting.bin",
                     "Completed UUdecode on file posting.001", "Could not find next section.",
                     "Kept the old {out}/posting.bin; the incomplete output was removed.",
                     "posting.003 had stuff in it."},
                    3,
                    [](const fs::path&, const fs::path& out, const fs::path&) {
                      EXPECT_EQ(readFile(out / "posting.bin"), "old\n");
                    }},
        // Skipping the first file of an input does not lose the second.
        HostileCase{"skipped_first_of_two",
                    [](const fs::path&, const fs::path& out, const fs::path&) { writeFile(out / "one.bin", "old\n"); },
                    {"--overwrite", "never", "two.uue"},
                    {"Begin decoding two.uue to file {out}/one.bin", "Skipping {out}/one.bin",
                     "Begin decoding two.uue to file {out}/two.txt", "Completed UUdecode on file two.uue",
                     "Finished with {out}/two.txt."},
                    5,
                    [](const fs::path& in, const fs::path& out, const fs::path&) {
                      EXPECT_EQ(readFile(out / "one.bin"), "old\n");
                      EXPECT_TRUE(readFile(out / "two.txt") == readFile(in / "notes.txt"));
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Exit statuses ----------------------------------------------------------------

// What a script learns from the status alone (`vyk part* && rm part*`): 0
// only when every encoded file found was written complete; where several
// apply, the first of 4, 1, 3, 5, 6.
struct StatusCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> lines;
  int status;
  std::vector<std::string> said = {};  // the "vyk: " lines on standard error
  bool dataExists = false;        // out/data.bin holds "old\n" before the run
  const char* answers = nullptr;  // typed at the terminal; none: no terminal
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class Status : public VykTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(Status, SaysExactlyWhatHappened) {
  const StatusCase& c = GetParam();
  if (c.dataExists) writeFile(out() / "data.bin", "old\n");
  VykSetup setup;
  setup.terminal = c.answers != nullptr;
  if (c.answers) setup.answers = c.answers;
  const VykResult r = vyk(c.args, setup);
  EXPECT_EQ(linesOf(r.out), expand(c.lines)) << r.err;
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  std::vector<std::string> said;
  for (std::string l : linesOf(r.err)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.rfind("vyk: ", 0) == 0) said.push_back(l);
  }
  EXPECT_EQ(said, c.said);
  if (c.dataExists) {
    EXPECT_EQ(readFile(out() / "data.bin"), "old\n");
  }
}

const std::vector<std::string> postingDone = {
    "Begin decoding posting.001 to file {out}/posting.bin", "Completed UUdecode on file posting.001",
    "Completed UUdecode on file posting.002", "Completed UUdecode on file posting.003",
    "Finished with {out}/posting.bin."};
const char* const mimeOffHint =
    "vyk: mail.eml: holds a base64 attachment, not decoded: MIME detection is off (try --mime)";

INSTANTIATE_TEST_SUITE_P(
    Vyk, Status,
    ::testing::Values(
        StatusCase{"skipped_existing_output",
                   {"--overwrite", "never", "single.uue"},
                   {beginUU, "Skipping {out}/data.bin"},
                   5,
                   {},
                   true},
        StatusCase{"cancel_at_the_question", {"single.uue", "two.uue"}, {beginUU}, 5, {}, true, "c\n"},
        StatusCase{"attachment_with_mime_off",
                   {"--no-mime", "mail.eml", "single.uue"},
                   join({"mail.eml was not an encoded file."}, singleUU),
                   6,
                   {mimeOffHint}},
        // mpack's mail of an empty file: its headers, and the boundary
        // right behind them, make a file of no bytes.
        StatusCase{"empty_attachment",
                   {"--mime", "emptyatt.eml"},
                   {"Begin decoding emptyatt.eml to file {out}/empty.bin", "Completed MIME decode on file emptyatt.eml",
                    "Finished with {out}/empty.bin."},
                   0},
        // A note whose "#TODO" passes as a UU line is no part nobody took,
        // whether it is read at its turn or in the search for part 2 (and a
        // letter read in that search holds nothing at all).
        StatusCase{"stray_line_beside_a_posting",
                   {"note.txt", "posting.001", "posting.002", "posting.003"},
                   join({"note.txt had stuff in it."}, postingDone),
                   0},
        StatusCase{"stray_line_read_in_a_search",
                   {"posting.001", "note.txt", "plain.txt", "posting.002", "posting.003"},
                   join(postingDone, {"note.txt had stuff in it.", "plain.txt was not an encoded file."}),
                   0},
        // Real parts that no output took: numbered, and a begin-base64
        // continuation, which carries no number.
        StatusCase{"lone_numbered_part", {"posting.002"}, {"posting.002 had stuff in it."}, 3},
        StatusCase{"lone_base64_continuation", {"--mime", "b64m.b"}, {"b64m.b had stuff in it."}, 3},
        StatusCase{"incomplete_before_skipped",
                   {"--overwrite", "never", "single.uue", "posting.001"},
                   {beginUU, "Skipping {out}/data.bin", "Begin decoding posting.001 to file {out}/posting.bin",
                    "Completed UUdecode on file posting.001", "Could not find next section.",
                    "Kept incomplete file {out}/posting.bin."},
                   3,
                   {},
                   true},
        StatusCase{"skipped_before_attachment",
                   {"--overwrite", "never", "--no-mime", "single.uue", "mail.eml"},
                   {beginUU, "Skipping {out}/data.bin", "mail.eml was not an encoded file."},
                   5,
                   {mimeOffHint},
                   true},
        StatusCase{"unnamed_before_skipped",
                   {"--overwrite", "never", "--dos-names", "longname.uue", "single.uue"},
                   {beginUU, "Skipping {out}/data.bin"},
                   1,
                   {"vyk: longname.uue: the output name \"longfilename.txt\" is illegal; not written (answer on a "
                    "terminal)"},
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// Inputs that cannot be read twice are read through a copy: standard input,
// /dev/stdin, a FIFO.
TEST_F(VykTest, InputsThatAreNotPlainFiles) {
  const std::string uue = fixture("single.uue");
  for (const std::string arg : {"-", "/dev/stdin"}) {
    fs::remove_all(out());
    fs::create_directory(out());
    VykSetup setup;
    setup.stdinData = uue;
    const VykResult r = vyk({arg}, setup);
    const std::string name = arg == "-" ? "-" : "stdin";
    EXPECT_EQ(linesOf(r.out), expand(std::vector<std::string>{"Begin decoding " + name + " to file {out}/data.bin",
                                                              "Completed UUdecode on file " + name,
                                                              "Finished with {out}/data.bin."}))
        << arg << r.err;
    EXPECT_EQ(r.status, 0) << arg;
    EXPECT_TRUE(readFile(out() / "data.bin") == fixture("data.bin")) << arg;
  }
  fs::remove_all(out());
  fs::create_directory(out());
  ASSERT_EQ(mkfifo((in() / "pipe.uue").c_str(), 0644), 0);
  // The writer waits for vyk to open the FIFO, but not for ever: a vyk that
  // never comes must fail the test, not hang it. Nothing in its loop
  // allocates, so the fork that starts vyk cannot catch it holding a lock.
  const std::string fifo = (in() / "pipe.uue").string();
  std::thread writer([&fifo, &uue] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int fd = -1;
    while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < until)
      usleep(5000);
    if (fd < 0) return;
    fcntl(fd, F_SETFL, 0);
    for (size_t done = 0; done < uue.size();) {
      const ssize_t n = write(fd, uue.data() + done, uue.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  });
  const VykResult r = vyk({"pipe.uue"});
  writer.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(readFile(out() / "data.bin") == fixture("data.bin"));
}

// Feeds `data` into the FIFO at `path` once vyk opens it, then holds it
// open until `release` is set (never closed while vyk copies it) or closes
// it at once.
std::thread feedFifo(const fs::path& path, std::string data, const std::atomic<bool>* release = nullptr) {
  return std::thread([path, data, release] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int fd = -1;
    while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < until)
      usleep(5000);
    if (fd < 0) return;
    fcntl(fd, F_SETFL, 0);
    for (size_t done = 0; done < data.size();) {
      const ssize_t n = write(fd, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    while (release && !*release && std::chrono::steady_clock::now() < until) usleep(5000);
    close(fd);
  });
}

// Inputs that are no plain file are copied, each apart (two of one name
// keep theirs), and only so far: an endless input is refused, Ctrl+C stops
// the copy, and neither leaves a copy behind.
TEST_F(VykTest, InputsThatAreNoPlainFileAreCopiedWithinLimits) {
  const fs::path tmp = root_ / "tmp";
  fs::create_directories(tmp);
  VykSetup setup;
  setup.tmpDir = tmp.string();
  {
    fs::create_directories(in() / "a");
    fs::create_directories(in() / "b");
    ASSERT_EQ(mkfifo((in() / "a" / "in").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((in() / "b" / "in").c_str(), 0644), 0);
    std::string other = fixture("single.uue");
    other.replace(0, other.find('\n'), "begin 644 other.bin");
    std::thread a = feedFifo(in() / "a" / "in", fixture("single.uue"));
    std::thread b = feedFifo(in() / "b" / "in", other);
    const VykResult r = vyk({"a/in", "b/in"}, setup);
    a.join();
    b.join();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(outputNames(), (std::vector<std::string>{"data.bin", "other.bin"}));
    EXPECT_TRUE(fs::is_empty(tmp));
  }
  {
    const VykResult r = vyk({"--max-input", "64K", "/dev/urandom"}, setup);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vyk: /dev/urandom: cannot be read: larger than --max-input allows (65536 bytes for the inputs "
                     "that are no plain file); not decoded\n");
    EXPECT_TRUE(fs::is_empty(tmp));
  }
  {
    // A FIFO that stays open: Ctrl+C while vyk waits for more of it.
    ASSERT_EQ(mkfifo((in() / "held").c_str(), 0644), 0);
    std::atomic<bool> release{false};
    std::thread w = feedFifo(in() / "held", "some text\n", &release);
    VykSetup interrupted = setup;
    interrupted.interruptAfterMs = 300;
    const VykResult r = vyk({"held"}, interrupted);
    release = true;
    w.join();
    EXPECT_EQ(r.signal, SIGINT) << r.status << r.err;
    EXPECT_TRUE(fs::is_empty(tmp));
  }
  EXPECT_EQ(vyk({"--max-input", "12X", "x"}).status, 2);
}

// Names are kept whole up to 255 bytes, from a begin line and from a MIME
// header alike.
TEST_F(VykTest, LongNamesAreKeptWhole) {
  const std::string longName = std::string(200, 'n') + ".tar.gz";
  std::string uue = fixture("single.uue");
  uue.replace(0, uue.find('\n'), "begin 644 " + longName);
  writeFile(in() / "long.uue", uue);
  std::string mail = fixture("mail.eml");
  const std::string mimeName = "A-Long-Attachment-Name.With.Dots.bin";
  for (size_t at; (at = mail.find("\"data.bin\"")) != std::string::npos;) mail.replace(at, 10, "\"" + mimeName + "\"");
  writeFile(in() / "long.eml", mail);
  const VykResult r = vyk({"--mime", "--no-strict", "long.uue", "long.eml"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(readFile(out() / longName) == fixture("data.bin"));
  EXPECT_TRUE(readFile(out() / mimeName) == fixture("data.bin"));
}

// A name of 255 bytes, the most a file name may have, is kept whole from a
// begin line, a yEnc line and a MIME header alike.
TEST_F(VykTest, NamesAtTheLimitAreKeptWhole) {
  const std::string name255 = std::string(251, 'n') + ".bin";
  std::string uue = fixture("single.uue");
  uue.replace(0, uue.find('\n'), "begin 644 " + name255);
  writeFile(in() / "long.uue", uue);
  std::string yenc = fixture("single.yenc");
  yenc.replace(yenc.find("name=data.bin"), 13, "name=" + name255);
  writeFile(in() / "long.yenc", yenc);
  std::string mail = fixture("mail.eml");
  for (size_t at; (at = mail.find("\"data.bin\"")) != std::string::npos;)
    mail.replace(at, 10, "\"" + name255 + "\"");
  writeFile(in() / "long.eml", mail);
  for (const std::string input : {"long.uue", "long.yenc", "long.eml"}) {
    const VykResult r = vyk({"--mime", input});
    EXPECT_EQ(r.status, 0) << input << r.out << r.err;
    EXPECT_EQ(outputNames(), std::vector<std::string>{name255}) << input;
    EXPECT_TRUE(readFile(out() / name255) == fixture("data.bin")) << input;
    fs::remove(out() / name255);
  }
}

// A name longer than a file name may be is illegal, from a begin line, a
// yEnc line and a MIME header alike: asked about on a terminal, not written
// without one, and never cut to a file of 255 bytes.
TEST_F(VykTest, NamesTooLongAreIllegal) {
  for (const size_t length : {size_t{256}, size_t{300}}) {
    const std::string name300 = std::string(length - 4, 'n') + ".bin";
    std::string uue = fixture("single.uue");
    uue.replace(0, uue.find('\n'), "begin 644 " + name300);
    writeFile(in() / "long.uue", uue);
    std::string yenc = fixture("single.yenc");
    yenc.replace(yenc.find("name=data.bin"), 13, "name=" + name300);
    writeFile(in() / "long.yenc", yenc);
    std::string mail = fixture("mail.eml");
    for (size_t at; (at = mail.find("\"data.bin\"")) != std::string::npos;)
      mail.replace(at, 10, "\"" + name300 + "\"");
    writeFile(in() / "long.eml", mail);
    for (const std::string input : {"long.uue", "long.yenc", "long.eml"}) {
      const VykResult r = vyk({"--mime", input});
      EXPECT_EQ(r.status, 1) << input << r.out << r.err;
      EXPECT_NE(
          r.err.find("vyk: " + input + ": the output name \"" + name300.substr(0, 256) + "\" is illegal"),
          std::string::npos)
          << input << r.err;
      EXPECT_EQ(outputNames(), std::vector<std::string>{}) << input;
      VykSetup setup;
      setup.terminal = true;
      setup.answers = "short.bin\n";
      const VykResult asked = vyk({"--mime", input}, setup);
      EXPECT_EQ(count(asked.err, nameQuestion), 1u) << input << asked.err;
      EXPECT_EQ(asked.status, 0) << input;
      EXPECT_EQ(outputNames(), std::vector<std::string>{"short.bin"}) << input;
      EXPECT_TRUE(readFile(out() / "short.bin") == fixture("data.bin")) << input;
      fs::remove(out() / "short.bin");
    }
  }
}

// An input far down a long queue is not written over either, read already
// or still to be read.
TEST_F(VykTest, NoInputOfALongQueueIsWrittenOver) {
  std::vector<std::string> args{"-o", "{in}", "--overwrite", "always"};
  for (int i = 0; i < 150; ++i) {
    writeFile(in() / ("note" + std::to_string(i)), "nothing encoded here\n");
    args.push_back("note" + std::to_string(i));
    if (i == 60) args.push_back("self.uue");
  }
  const std::string uue = fixture("single.uue");
  const std::string body = uue.substr(uue.find('\n'));
  writeFile(in() / "self.uue", "begin 644 note17" + body + "begin 644 note123" + body);
  const VykResult r = vyk(args);
  EXPECT_EQ(r.status, 5) << r.out << r.err;
  for (const std::string name : {"note17", "note123"}) {
    EXPECT_EQ(count(r.out, expand("{in}/" + name + " is an input of this run; it is not written over.")), 1u)
        << r.out;
    EXPECT_EQ(readFile(in() / name), "nothing encoded here\n") << name;
  }
}

// Two runs write one name at once. The first is held between its question
// (the name was free) and putting its file in place, while the second
// writes the name: the second's file stays, and the first, with nobody to
// ask, keeps its own under a free name.
TEST_F(VykTest, TwoRunsWritingOneName) {
  std::string other = fixture("single.uue");
  other.replace(0, other.find('\n'), "begin 644 posting.bin");
  writeFile(in() / "other.uue", other);
  const std::vector<std::string> before = expand(std::vector<std::string>{
      "Begin decoding posting.001 to file {out}/posting.bin", "Completed UUdecode on file posting.001"});
  // Held at the line of part 2: past the question, before the file is whole.
  HeldVyk first = startHeld({"-o", out().string(), "posting.001", "posting.002", "posting.003"}, in().string(),
                            before[0].size() + before[1].size() + 2);
  ASSERT_GT(first.pid, 0);
  ASSERT_TRUE(waitWritten(first, before[0].size() + before[1].size() + 2));
  const VykResult second = vyk({"other.uue"});
  EXPECT_EQ(second.status, 0) << second.out;
  const VykResult r = finishHeld(first, 0, false);
  EXPECT_EQ(linesOf(r.out), expand(std::vector<std::string>{
                                before[0], before[1], "Completed UUdecode on file posting.002",
                                "Completed UUdecode on file posting.003",
                                "{out}/posting.bin was written by another program meanwhile.",
                                "Skipping {out}/posting.bin", "Kept the decoded file as {out}/posting.bin.1."}));
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_TRUE(readFile(out() / "posting.bin") == fixture("data.bin"));
  EXPECT_TRUE(readFile(out() / "posting.bin.1") == fixture("posting.bin"));
  EXPECT_EQ(outputNames(), (std::vector<std::string>{"posting.bin", "posting.bin.1"}));
}

// SIGTERM, SIGHUP and SIGPIPE (the reader of the status lines gone) end a
// run held in the middle of a file as Ctrl+C does: the old file stays, no
// temporary file or copy is left, and vyk dies of the signal. A signal while
// an input is still being copied leaves no copy either.
TEST_F(VykTest, SignalsEndTheRunCleanly) {
  const std::string tmp = (root_ / "tmp").string();
  fs::create_directory(tmp);
  setenv("TMPDIR", tmp.c_str(), 1);
  const std::vector<std::string> before = expand(std::vector<std::string>{
      "Begin decoding posting.001 to file {out}/posting.bin", "Overwriting {out}/posting.bin",
      "Completed UUdecode on file posting.001"});
  const size_t room = before[0].size() + before[1].size() + before[2].size() + 3;
  for (const int signal : {SIGTERM, SIGHUP, SIGPIPE}) {
    writeFile(out() / "posting.bin", "old\n");
    HeldVyk held = startHeld({"-o", out().string(), "--overwrite", "always", "posting.001", "posting.002",
                              "posting.003"},
                             in().string(), room);
    ASSERT_GT(held.pid, 0);
    ASSERT_TRUE(waitWritten(held, room));
    const VykResult r = finishHeld(held, signal == SIGPIPE ? 0 : signal, signal == SIGPIPE);
    EXPECT_EQ(r.signal, signal) << r.status << r.err;
    EXPECT_EQ(r.err, "") << signal;
    EXPECT_EQ(readFile(out() / "posting.bin"), "old\n") << signal;
    EXPECT_EQ(outputNames(), std::vector<std::string>{"posting.bin"}) << signal;
  }
  // A FIFO that its writer holds open: vyk is copying it.
  const std::string fifo = (in() / "held.uue").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  HeldVyk copying = startHeld({"-o", out().string(), "held.uue"}, in().string(), 4096);
  ASSERT_GT(copying.pid, 0);
  const int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  const std::string part = fixture("single.uue").substr(0, 200);
  ASSERT_EQ(write(writer, part.data(), part.size()), static_cast<ssize_t>(part.size()));
  const VykResult r = finishHeld(copying, SIGTERM, false);
  close(writer);
  unsetenv("TMPDIR");
  EXPECT_EQ(r.signal, SIGTERM) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::is_empty(tmp));
  EXPECT_EQ(outputNames(), std::vector<std::string>{"posting.bin"});
}

// MIME names as mailers write them: folded, unquoted, only in
// Content-Disposition, RFC 2231 and RFC 2047 forms, long and with capitals.
TEST_F(VykTest, MimeNamesInTheFormsMailersWrite) {
  const std::string mail = fixture("mail.eml");
  const size_t from = mail.find("Content-Type: application/octet-stream");
  const size_t to = mail.find("Content-MD5:");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  struct Case {
    const char* headers;
    const char* name;
  } cases[] = {
      {"Content-Type: application/octet-stream;\n\tname=\"folded name.bin\"\n"
       "Content-Transfer-Encoding: base64\n",
       "folded name.bin"},
      {"Content-Type: application/octet-stream; name=unquoted.bin\nContent-Transfer-Encoding: base64\n",
       "unquoted.bin"},
      {"Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
       "Content-Disposition: attachment;\n filename=\"disposition.bin\"\n",
       "disposition.bin"},
      {"Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
       "Content-Disposition: attachment; filename*=UTF-8''na%C3%AFve%20file.bin\n",
       "na\xc3\xafve file.bin"},
      {"Content-Type: application/octet-stream; name=\"=?UTF-8?B?w6ljbGFpci5iaW4=?=\"\n"
       "Content-Transfer-Encoding: base64\n",
       "\xc3\xa9" "clair.bin"},
      {"Content-Type: application/octet-stream; name=\"A-Much-Longer-Name-Than-Fourteen.BIN\"\n"
       "Content-Transfer-Encoding: base64\n",
       "A-Much-Longer-Name-Than-Fourteen.BIN"},
  };
  for (const Case& c : cases) {
    fs::remove_all(out());
    fs::create_directory(out());
    writeFile(in() / "named.eml", mail.substr(0, from) + c.headers + mail.substr(to));
    const VykResult r = vyk({"--mime", "--no-strict", "named.eml"});
    EXPECT_EQ(r.status, 0) << c.name << r.out << r.err;
    EXPECT_TRUE(readFile(out() / c.name) == fixture("data.bin")) << c.name << "\n" << r.out;
  }
}

// The parts of a "message/partial" mail whose subjects do not name the
// file are found by the mail's id.
TEST_F(VykTest, PartialMailsFoundByTheirId) {
  const std::vector<std::string> args = {"--mime", "noname.3", "noname.1", "noname.4", "noname.2"};
  for (int n = 1; n <= 4; ++n) {
    std::string part = fixture("partial.0" + std::to_string(n));
    const size_t at = part.find("Subject: data.bin");
    ASSERT_NE(at, std::string::npos);
    if (n > 1) part.replace(at, 17, "Subject: the file");
    const std::string name = "noname." + std::to_string(n);
    writeFile(in() / name, part);
  }
  const VykResult r = vyk(args);
  EXPECT_TRUE(readFile(out() / "data.bin") == fixture("data.bin")) << r.out;
  EXPECT_NE(r.out.find("Finished with"), std::string::npos) << r.out;
}

// Replies that do not repeat the name join the posting their References
// name; a subject stem that is only the first words of the first part's,
// with nothing else to tie the replies to it, joins nothing.
TEST_F(VykTest, RepliesWithoutTheNameJoinThePostingTheyRefer) {
  std::vector<std::string> order{"reply.1", "reply.2", "reply.3", "reply.4"};
  do {
    fs::remove(out() / "gators.gif");
    const VykResult r = vyk(order);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count(r.out, "Completed UUdecode"), 4u) << r.out;
    EXPECT_TRUE(readFile(out() / "gators.gif") == fixture("gators.gif")) << r.out;
  } while (std::next_permutation(order.begin(), order.end()));

  // Another first part whose subject begins with the same words changes
  // nothing: the replies name gators.gif's first part.
  fs::remove(out() / "gators.gif");
  VykResult r = vyk({"reply.1", "reply.2", "twin.1", "reply.3", "reply.4"});
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_EQ(count(r.out, "Finished with"), 1u) << r.out;
  EXPECT_TRUE(readFile(out() / "gators.gif") == fixture("gators.gif")) << r.out;

  // Without their References the replies are nobody's.
  for (const char* n : {"reply.2", "reply.3", "reply.4"}) {
    std::string text = fixture(n);
    const size_t at = text.find("References:");
    ASSERT_NE(at, std::string::npos);
    text.erase(at, text.find('\n', at) + 1 - at);
    writeFile(in() / n, text);
  }
  fs::remove(out() / "gators.gif");
  r = vyk({"reply.1", "reply.2", "reply.3", "reply.4"});
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_EQ(count(r.out, "Finished with"), 0u) << r.out;
}

// A yEnc file goes on only in yEnc parts: a UU part with the next number
// and the name is not its part 2.
TEST_F(VykTest, YencFileGoesOnOnlyInYencParts) {
  writeFile(in() / "ypart.txt",
            "Subject: t.bin (1/2)\n\n=ybegin part=1 total=2 line=128 size=6 name=t.bin\n=ypart begin=1 end=3\nklm\n"
            "=yend size=3 part=1 pcrc32=a3830348\n");
  writeFile(in() / "uupart.txt", "Subject: t.bin (2/2)\n\n#1$5&\n`\nend\n");
  const VykResult r = vyk({"ypart.txt", "uupart.txt"});
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_EQ(count(r.out, "Completed yEnc decode"), 1u) << r.out;
  EXPECT_EQ(count(r.out, "Completed UUdecode"), 0u) << r.out;
  EXPECT_EQ(count(r.out, "Finished with"), 0u) << r.out;
  // Kept at its size, zeros where part 2 goes.
  EXPECT_EQ(readFile(out() / "t.bin"), std::string("ABC\0\0\0", 6));
}

// A yEnc part written by hand: its "=ypart" range as given (none for
// begin 0 and end 0), its data on one line, escaped as encoders do, and its
// own size and CRC-32 as the data has them.
std::string yencPart(int part, int total, const std::string& size, long begin, long end,
                     const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  std::string line;
  for (const char ch : data) {
    const auto b = static_cast<unsigned char>(ch);
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    const auto c = static_cast<unsigned char>(b + 42);
    if (c == 0 || c == '\n' || c == '\r' || c == '=')
      line += {'=', static_cast<char>(c + 64)};
    else
      line += static_cast<char>(c);
  }
  char pcrc[9];
  std::snprintf(pcrc, sizeof pcrc, "%08x", ~crc);
  std::string text = "Subject: h.bin (" + std::to_string(part) + "/" + std::to_string(total) +
                     ")\n\n=ybegin part=" + std::to_string(part) + " total=" + std::to_string(total) +
                     " line=128 size=" + size + " name=h.bin\n";
  if (begin || end) text += "=ypart begin=" + std::to_string(begin) + " end=" + std::to_string(end) + "\n";
  return text + line + "\n=yend size=" + std::to_string(data.size()) + " part=" + std::to_string(part) +
         " pcrc32=" + pcrc + "\n";
}

struct YencRangeCase {
  const char* name;
  std::vector<std::string> parts;  // h.1, h.2, ... queued in that order
  std::vector<std::string> lines;  // between "Begin decoding" and "Kept incomplete file"
  std::string kept;                // the kept h.bin
};

void PrintTo(const YencRangeCase& c, std::ostream* os) {
  *os << c.name;
}

class YencRanges : public VykTest, public ::testing::WithParamInterface<YencRangeCase> {};

// "ABCDEFGHI" in three parts, one of them with a range that must not be
// written: nothing goes outside the file or over a good part, nothing is
// finished, and the good parts stay at their places.
TEST_P(YencRanges, NothingOutsideTheFileNorOverAGoodPart) {
  const YencRangeCase& c = GetParam();
  std::vector<std::string> args;
  for (size_t i = 0; i < c.parts.size(); ++i) {
    const std::string name = "h." + std::to_string(i + 1);
    writeFile(in() / name, c.parts[i]);
    args.push_back(name);
  }
  const VykResult r = vyk(args);
  std::vector<std::string> lines = {"Begin decoding h.1 to file {out}/h.bin"};
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  lines.push_back("Kept incomplete file {out}/h.bin.");
  EXPECT_EQ(linesOf(r.out), expand(lines));
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(readFile(out() / "h.bin") == c.kept) << readFile(out() / "h.bin").size() << " bytes";
  EXPECT_EQ(outputNames(), std::vector<std::string>{"h.bin"});
}

const std::string abc = yencPart(1, 3, "9", 1, 3, "ABC"), ghi = yencPart(3, 3, "9", 7, 9, "GHI");
const std::vector<std::string> secondFailed = {
    "Completed yEnc decode on file h.1", "yEnc check failed on file h.2", "Completed yEnc decode on file h.3",
    "Missing bytes 4-6 of {out}/h.bin."};
const std::string holeInTheMiddle("ABC\0\0\0GHI", 9);

INSTANTIATE_TEST_SUITE_P(
    Vyk, YencRanges,
    ::testing::Values(
        YencRangeCase{
            "begin_behind_end", {abc, yencPart(2, 3, "9", 6, 4, "DEF"), ghi}, secondFailed, holeInTheMiddle},
        YencRangeCase{"end_behind_the_size",
                      {abc, yencPart(2, 3, "9", 10, 12, "DEF"), ghi},
                      secondFailed,
                      holeInTheMiddle},
        YencRangeCase{
            "begin_zero", {abc, yencPart(2, 3, "9", 0, 2, "DEF"), ghi}, secondFailed, holeInTheMiddle},
        YencRangeCase{"no_range_in_a_file_of_ranges",
                      {abc, yencPart(2, 3, "9", 0, 0, "DEF"), ghi},
                      secondFailed,
                      holeInTheMiddle},
        YencRangeCase{"overlapping_a_good_part",
                      {abc, yencPart(2, 3, "9", 2, 4, "XYZ"), ghi},
                      secondFailed,
                      holeInTheMiddle},
        // The third part lies before the second and holds more than its range: what
        // would run over part 2's bytes is not written.
        YencRangeCase{"more_data_than_its_range",
                      {abc, yencPart(2, 3, "9", 7, 9, "GHI"), yencPart(3, 3, "9", 4, 6, "DEFXYZ")},
                      {"Completed yEnc decode on file h.1", "Completed yEnc decode on file h.2",
                       "yEnc check failed on file h.3", "Missing bytes 4-6 of {out}/h.bin."},
                      holeInTheMiddle},
        // A size beyond any posted file: the parts go one behind the other,
        // and the kept file is no longer than they are.
        YencRangeCase{"size_beyond_the_limit",
                      {yencPart(1, 3, "1000000000000000", 1, 3, "ABC"),
                       yencPart(2, 3, "1000000000000000", 4, 6, "DEF")},
                      {"Completed yEnc decode on file h.1", "Completed yEnc decode on file h.2",
                       "Could not find next section.",
                       "Missing bytes 7-1000000000000000 of {out}/h.bin; kept 6 bytes long, not the "
                       "1000000000000000 its parts give, of which too little arrived."},
                      "ABCDEF"},
        // Six bytes of a file of 50 MB: it is not made that long, and a part
        // far out is not kept.
        YencRangeCase{
            "size_far_beyond_what_arrived",
            {yencPart(1, 3, "50000000", 1, 3, "ABC"), yencPart(2, 3, "50000000", 40000001, 40000003, "DEF")},
            {"Completed yEnc decode on file h.1", "Completed yEnc decode on file h.2",
             "Could not find part 3/3 of h.bin.",
             "Missing bytes 4-50000000 of {out}/h.bin; kept 3 bytes long, not the 50000000 its parts "
             "give, of which too little arrived."},
            "ABC"}),
    [](const auto& info) { return std::string(info.param.name); });

// A short name that stands in another file's data by chance ("MM" in UU
// lines) does not make that file's part the next one of this file.
TEST_F(VykTest, ShortNameInDataNamesNoPart) {
  const std::string uue = fixture("single.uue");
  const std::string body = uue.substr(uue.find('\n') + 1, uue.rfind("`\nend") - uue.find('\n') - 1);
  writeFile(in() / "mm.1", "Subject: MM (1/2)\n\nbegin 644 MM\n" + body);
  // Its first data line holds "MM".
  writeFile(in() / "other.2", "Subject: other.bin (2/2)\n\n" + std::string(61, 'M') + "\n" + body + "`\nend\n");
  const VykResult r = vyk({"mm.1", "other.2"});
  EXPECT_EQ(count(r.out, "Completed UUdecode on file other.2"), 0u) << r.out;
  EXPECT_EQ(count(r.out, "Finished with"), 0u) << r.out;
  EXPECT_EQ(count(r.out, "Kept incomplete file"), 1u) << r.out;
}

// A base64 body a header announced, written as one long line.
TEST_F(VykTest, Base64BodyAsOneLongLine) {
  const std::string mail = fixture("mail.eml");
  const size_t bodyStart = mail.find("\n\n", mail.find("Content-MD5:")) + 2;
  const size_t bodyEnd = mail.find("\n\n", bodyStart);
  std::string body = mail.substr(bodyStart, bodyEnd - bodyStart);
  body.erase(std::remove(body.begin(), body.end(), '\n'), body.end());
  ASSERT_GT(body.size(), 5000u);
  writeFile(in() / "long.eml", mail.substr(0, bodyStart) + body + "\n" + mail.substr(bodyEnd));
  const VykResult r = vyk({"--mime", "--no-strict", "long.eml"});
  EXPECT_EQ(linesOf(r.out), expand(std::vector<std::string>{"Begin decoding long.eml to file {out}/data.bin",
                                                            "Completed MIME decode on file long.eml",
                                                            "Finished with {out}/data.bin."}));
  EXPECT_TRUE(readFile(out() / "data.bin") == fixture("data.bin"));
  // Without a header naming it, such a line is no body.
  writeFile(in() / "bare.txt", "Some text.\n\n" + body + "\n");
  EXPECT_EQ(linesOf(vyk({"--mime", "bare.txt"}).out), std::vector<std::string>{"bare.txt was not an encoded file."});
}

// An output name with control bytes is illegal, and is shown escaped: C0
// and C1 alike (U+0080 to U+009F in UTF-8, the bytes 0x80 to 0x9F in a
// name that is not UTF-8, where an 8-bit terminal obeys 0x9B as CSI).
TEST_F(VykTest, ControlBytesInANameAreIllegal) {
  struct Case {
    const char* name;   // on the begin line (names are lower-cased)
    const char* shown;  // as vyk shows it
    bool legal;
  } cases[] = {
      {"a\x1b[2Jb.bin", "a\\x1b[2jb.bin", false},
      {"a\xc2\x9b" "2Jb.bin", "a\\xc2\\x9b2jb.bin", false},
      {"caf\xe9\x9b" "2J.bin", "caf\xe9\\x9b2j.bin", false},
      {"caf\xc3\xa9.bin", "caf\xc3\xa9.bin", true},
      {"caf\xe9.bin", "caf\xe9.bin", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    fs::remove_all(out());
    fs::create_directory(out());
    std::string uue = fixture("single.uue");
    uue.replace(0, uue.find('\n'), std::string("begin 644 ") + c.name);
    writeFile(in() / "ctl.uue", uue);
    const VykResult r = vyk({"ctl.uue"});
    if (c.legal) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(outputNames(), std::vector<std::string>{c.name});
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("vyk: ctl.uue: the output name \"") + c.shown +
                         "\" is illegal; not written (answer on a terminal)\n");
    EXPECT_TRUE(outputNames().empty());
    // On a terminal the question shows it escaped as well; the name typed
    // in its place is taken.
    VykSetup setup;
    setup.terminal = true;
    setup.answers = "good.bin\n";
    const VykResult asked = vyk({"ctl.uue"}, setup);
    EXPECT_NE(asked.err.find(std::string("Illegal file name: ") + c.shown), std::string::npos) << asked.err;
    EXPECT_EQ(asked.err.find("\x9b"), std::string::npos);
    EXPECT_EQ(asked.err.find("\x1b[2"), std::string::npos);
    EXPECT_EQ(outputNames(), std::vector<std::string>{"good.bin"});
  }
}

// --- Failures --------------------------------------------------------------------

// An input whose reading fails (here /proc/self/mem, a plain file whose
// first bytes give EIO) is an error, never "was not an encoded file.".
TEST_F(VykTest, InputThatCannotBeReadIsAnError) {
  const VykResult r = vyk({"/proc/self/mem"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vyk: Error occured on open: /proc/self/mem\n");
}

TEST_F(VykTest, OutputFileThatCannotBeCreatedEndsWithStatus4) {
  struct {
    std::string dir;
    bool readOnly;
    const char* error;
  } cases[] = {{"locked", true, "Permission denied"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    const fs::path dir = out() / c.dir;
    if (c.readOnly) {
      fs::create_directory(dir);
      chmod(dir.c_str(), 0555);
    }
    VykSetup setup;
    setup.unprivileged = c.readOnly;
    setup.cwd = in();
    const VykResult r = runVyk({"-o", dir.string(), "single.uue", "plain.txt"}, setup);
    EXPECT_EQ(r.status, 4);
    // Nothing after the failed file: the run is over.
    EXPECT_EQ(linesOf(r.out),
              std::vector<std::string>{"Begin decoding single.uue to file " + dir.string() + "/data.bin"});
    EXPECT_EQ(r.err, dir.string() + "/data.bin: " + c.error + "\n");
  }
}

// -o names a directory that is made, with its parents, where it is not
// there yet; a path that names a file is a usage error, and a directory
// that cannot be made ends the run before it starts.
TEST_F(VykTest, OutputDirectoryIsMadeWhereMissing) {
  const fs::path made = out() / "new" / "deeper";
  VykSetup setup;
  setup.cwd = in();
  VykResult r = runVyk({"-o", made.string(), "single.uue"}, setup);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(readFile(made / "data.bin") == fixture("data.bin"));

  writeFile(out() / "afile", "x\n");
  r = runVyk({"-o", (out() / "afile").string(), "single.uue"}, setup);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("-o " + (out() / "afile").string() + ": not a directory"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(out() / "afile"), "x\n");

  const fs::path locked = out() / "locked";
  fs::create_directory(locked);
  chmod(locked.c_str(), 0555);
  setup.unprivileged = true;
  r = runVyk({"-o", (locked / "sub").string(), "single.uue"}, setup);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vyk: " + (locked / "sub").string() + ": the output directory cannot be made: Permission denied\n");
  chmod(locked.c_str(), 0755);
}

// -q prints no status line and no progress: only errors, and the
// questions that need an answer.
TEST_F(VykTest, QuietPrintsOnlyErrorsAndQuestions) {
  VykResult r = vyk({"-q", "single.uue", "plain.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(readFile(out() / "data.bin") == fixture("data.bin"));

  VykSetup setup;
  setup.terminal = true;
  setup.answers = "y\n";
  r = vyk({"--quiet", "single.uue"}, setup);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("File Already Exists: "), std::string::npos) << r.err;

  std::string uue = fixture("single.uue");
  uue.replace(0, uue.find('\n'), "begin 644 a\x01b.bin");
  writeFile(in() / "ctl.uue", uue);
  r = vyk({"-q", "ctl.uue"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("is illegal; not written"), std::string::npos) << r.err;
}

TEST_F(VykTest, WriteThatFailsIsADiskError) {
  struct Case {
    std::vector<std::string> files;
    rlim_t limit;
    const char* begin;  // the status lines
    const char* kept;
    const char* name;
  } cases[] = {
      // A write fails while the part is decoded.
      {{"posting.001", "posting.002", "posting.003"}, 1000, "Begin decoding posting.001 to file {out}/posting.bin",
       "Kept incomplete file {out}/posting.bin.", "posting.001"},
      // The whole output still sits in the stream's buffer when the part
      // ends: it must not be reported finished before it is written.
      {{"single.uue"}, 2048, "Begin decoding single.uue to file {out}/data.bin",
       "Kept incomplete file {out}/data.bin.", "single.uue"},
  };
  for (const Case& c : cases) {
    VykSetup setup;
    setup.fileLimit = c.limit;
    const VykResult r = vyk(c.files, setup);
    EXPECT_EQ(r.status, 1) << c.name;
    // Where no file was before, what came out is kept, said to be incomplete.
    EXPECT_EQ(linesOf(r.out), expand(std::vector<std::string>{c.begin, c.kept})) << c.name;
    EXPECT_EQ(r.err, std::string("vyk: Disk Error while decoding ") + c.name + "\n");
  }
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* error;  // the first line on standard error
};

void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << c.name;
}

class Usage : public VykTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(Usage, ClearMessageAndStatus2) {
  const UsageCase& c = GetParam();
  VykSetup setup;
  setup.cwd = in();
  const VykResult r = runVyk(c.args, setup);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string(c.error) + "\nTry 'vyk --help' for more information.\n");
  EXPECT_TRUE(outputNames().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Vyk, Usage,
    ::testing::Values(
        UsageCase{"no_files", {}, "vyk: no input files"},
        UsageCase{"options_only", {"--scan", "--chain"}, "vyk: no input files"},
        UsageCase{"unknown_option", {"--bogus", "single.uue"}, "vyk: unrecognized option '--bogus'"},
        UsageCase{"unknown_short", {"-qx", "single.uue"}, "vyk: invalid option -- 'x'"},
        UsageCase{"ambiguous", {"single.uue", "--no"},
                  "vyk: option '--no' is ambiguous; possibilities: '--no-strict' '--no-mime' '--no-crc'"},
        UsageCase{"missing_long_value", {"single.uue", "--out"}, "vyk: option '--output' requires an argument"},
        UsageCase{"bad_mode",
                  {"--overwrite", "sometimes", "single.uue"},
                  "vyk: --overwrite takes ask, always or never, not 'sometimes'"},
        UsageCase{"missing_value", {"single.uue", "-o"}, "vyk: option requires an argument -- 'o'"},
        UsageCase{"empty_value", {"single.uue", "--output="}, "vyk: option '--output' needs a non-empty value"},
        UsageCase{"value_for_flag", {"--sc=yes", "single.uue"}, "vyk: option '--scan' doesn't allow an argument"},
        UsageCase{"directory_as_file", {"single.uue", "."}, "vyk: .: is a directory, not a file"},
        UsageCase{"missing_settings",
                  {"--ini", "nope.ini", "single.uue"},
                  "vyk: --ini nope.ini: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VykTest, HelpAndVersion) {
  const VykResult help = runVyk({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: vyk [OPTION]... FILE...\n", 0), 0u);
  for (const char* option : {"--output", "--overwrite", "--strict", "--no-mime", "--crc", "--chain", "--scan",
                             "--long-names", "--ini", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  // The statuses of a run, and which one wins.
  for (const char* status : {"3 an output file was left incomplete", "5 an encoded file was not written by choice",
                             "6 an input holds an\nannounced base64 attachment", "the first of 4, 1, 3, 5, 6"})
    EXPECT_NE(help.out.find(status), std::string::npos) << status;
  EXPECT_EQ(runVyk({"-h"}).out, help.out);
  const VykResult version = runVyk({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("vyk (Vyk For Windows) ", 0), 0u);
  // Long options abbreviate, wherever they stand among the files.
  EXPECT_EQ(runVyk({"--vers"}).out, version.out);
}

// --- Scan-only pass ---------------------------------------------------------------

TEST_F(VykTest, ScanReportsWhatTheScannerFound) {
  // One line per section: input, format, the name it is written under, its
  // numbers and what the scan found.
  const VykResult r =
      vyk({"--scan", "two.uue", "posting.002", "single.xxe", "single.yenc", "yenc.2", "mail.eml", "plain.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(linesOf(r.out),
            (std::vector<std::string>{
                "two.uue: UU, \"one.bin\", no number, starts a file",
                "two.uue: UU, \"two.txt\", no number, starts a file at byte 5580",
                "posting.002: UU, no name, part 2 of 3 (from a line of text), continues a file",
                "single.xxe: XX, \"data.bin\", no number, starts a file",
                "single.yenc: yEnc, \"data.bin\", no number, starts a file, 4000 bytes in all",
                "yenc.2: yEnc, no name, part 2, of an unknown number (from the yEnc line), continues a file, "
                "110000 bytes in all",
                "mail.eml: nothing encoded found; it holds a base64 attachment: MIME detection is off (try --mime)",
                "plain.txt: nothing encoded found",
            }));
  EXPECT_TRUE(outputNames().empty());

  // The name as the run's name rule judges it; --verbose shows the fields.
  writeFile(in() / "bad.uue", "begin 644 a\x1b]2;x\n`\nend\n");
  EXPECT_EQ(vyk({"--scan", "bad.uue"}).out,
            "bad.uue: UU, \"a\\x1b]2;x\" (an illegal name: asked for, or not written), no number, starts a file\n");
  EXPECT_EQ(linesOf(vyk({"--scan", "--verbose", "two.uue", "plain.txt"}).out),
            (std::vector<std::string>{
                "two.uue: type 1 (UU), part -1 of 0, subject #-1(-1) \"\", output name \"ONE.BIN\", 2 sections",
                "  further section at byte 5580: type 0 (unknown), part -1 of 0, subject #-1(-1) \"\", output name "
                "\"TWO.TXT\"",
                "plain.txt: type 0 (unknown), part -1 of 0, subject #-1(-1) \"\", output name \"\", 0 sections",
            }));
}

TEST_F(VykTest, ScanStopsAtAFileItCannotOpen) {
  const VykResult r = vyk({"--scan", "single.uue", "missing.uue", "two.uue"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, expand("vyk: Error occured on open: {in}/missing.uue\n"));
  ASSERT_EQ(linesOf(r.out).size(), 1u) << r.out;
  EXPECT_EQ(linesOf(r.out)[0].rfind("single.uue: ", 0), 0u);
}

// --- Settings ----------------------------------------------------------------------

TEST_F(VykTest, SettingsAreReadAndNeverWritten) {
  const std::string settings =
      "; kept as it is\n[Default Directories]\nOutput=" + out().string() + "\n[Auto Checking]\nMIME=1\n";
  writeFile(ini(), settings);
  VykSetup setup;
  setup.cwd = in();
  VykResult r = runVyk({"--no-strict", "mail.eml"}, setup);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(linesOf(r.out), expand(std::vector<std::string>{"Begin decoding mail.eml to file {out}/data.bin",
                                                            "Completed MIME decode on file mail.eml",
                                                            "Finished with {out}/data.bin."}));
  EXPECT_TRUE(readFile(out() / "data.bin") == fixture("data.bin"));
  // The option wins over the file.
  r = runVyk({"--no-mime", "mail.eml"}, setup);
  EXPECT_EQ(linesOf(r.out), std::vector<std::string>{"mail.eml was not an encoded file."});
  EXPECT_EQ(readFile(ini()), settings);

  // --ini names another file; the usual one is not created.
  fs::remove(ini());
  writeFile(in() / "other.ini", "[Misc]\nOverwrite=1\n");
  r = vyk({"--ini", "other.ini", "single.xxe"});
  EXPECT_EQ(linesOf(r.out),
            expand(std::vector<std::string>{"Begin decoding single.xxe to file {out}/data.bin",
                                            "Overwriting {out}/data.bin", doneXX[0], doneXX[1]}));
  EXPECT_FALSE(fs::exists(ini()));
}

}  // namespace
