// Real layouts (fixtures/make_layouts.sh), each queued in every order of its
// files: names that end in another name, replies that repeat no name, split
// mails of one name, text lines that look like data or like an end, cut-off
// mail, base64 lines of varying width and interleaved yEnc series. Whatever
// the order, an output is "Finished" only when it holds exactly its payload,
// every output the layout holds whole is finished once, and the exit status
// says what happened.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vyk_process.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct LayoutCase {
  const char* name;
  const char* dir;  // under fixtures/layouts; its payload/ holds what complete outputs must hold
  std::vector<std::string> files;
  std::vector<std::string> complete;    // finished once, byte for byte payload/NAME
  std::vector<std::string> incomplete;  // never reported finished
  int status;
  std::vector<std::string> options = {};
  // Each input gives one verdict: no input that a file was finished from is
  // also called no encoded file, or one with stuff in it.
  bool oneVerdict = false;
  // Never in the output directory (a resource fork that is empty).
  std::vector<std::string> absent = {};
  // Incomplete, yet kept holding exactly payload/NAME: what the body held.
  std::vector<std::string> kept = {};
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

struct QueueRun {
  std::map<std::string, std::string> outputs;  // file name in the output directory -> bytes
  std::vector<std::string> finished;           // what the "Finished with" lines name
  std::string lines;                           // standard output and error, for the failure message
  int status;
};

// vyk over one queue order into a fresh output directory, never overwriting,
// standard input no terminal.
QueueRun runOrder(const fs::path& dir, std::vector<std::string> args, const std::vector<std::string>& files,
                  const fs::path& out) {
  fs::create_directory(out);
  args.insert(args.end(), {"-o", out.string(), "--overwrite", "never"});
  args.insert(args.end(), files.begin(), files.end());
  VykSetup setup;
  setup.cwd = dir;
  const VykResult r = runVyk(args, setup);
  QueueRun run{{}, {}, r.out + r.err, r.signal ? 128 + r.signal : r.status};
  const std::string finished = "Finished with ", inOut = finished + out.string() + "/";
  for (const std::string& line : linesOf(r.out)) {
    if (line.rfind(inOut, 0) == 0 && line.back() == '.')
      run.finished.push_back(line.substr(inOut.size(), line.size() - inOut.size() - 1));
    else if (line.rfind(finished, 0) == 0)  // outside the output directory: no output of the layout
      run.finished.push_back(line.substr(finished.size()));
  }
  for (const auto& e : fs::directory_iterator(out))
    if (e.is_regular_file()) run.outputs[e.path().filename()] = readFile(e.path());
  return run;
}

// Every case works in a scratch directory of its own.
template <class Case>
class InScratch : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vyk-layouts-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    // Settings of the test's own: none.
    setenv("VYK_INI", (root_ / "vyk4win.ini").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

class Layouts : public InScratch<LayoutCase> {};

TEST_P(Layouts, EveryQueueOrder) {
  const LayoutCase& c = GetParam();
  const fs::path dir = fs::path(LAYOUT_FIXTURES) / c.dir;
  std::vector<std::string> order = c.files;
  std::sort(order.begin(), order.end());
  int n = 0;
  do {
    const QueueRun run = runOrder(dir, c.options, order, root_ / ("out" + std::to_string(n++)));
    std::string faults;
    for (const std::string& name : c.complete) {
      const auto times = std::count(run.finished.begin(), run.finished.end(), name);
      if (times != 1) faults += "\n  " + name + ": " + std::to_string(times) + " Finished lines";
      const auto got = run.outputs.find(name);
      if (got == run.outputs.end() || got->second != readFile(dir / "payload" / name))
        faults += "\n  " + name + " does not hold its payload";
    }
    for (const std::string& name : c.absent)
      if (run.outputs.count(name)) faults += "\n  " + name + " was written";
    for (const std::string& name : c.kept) {
      const auto got = run.outputs.find(name);
      if (got == run.outputs.end() || got->second != readFile(dir / "payload" / name))
        faults += "\n  the kept " + name + " does not hold what its body held";
    }
    if (c.oneVerdict && (run.lines.find(" was not an encoded file.") != std::string::npos ||
                         run.lines.find(" had stuff in it.") != std::string::npos))
      faults += "\n  a second verdict on an input";
    // Every run writes into a new directory: an output met twice (and
    // skipped the second time) is a section decoded twice.
    if (run.lines.find("\nSkipping ") != std::string::npos || run.lines.rfind("Skipping ", 0) == 0)
      faults += "\n  an output was met twice";
    for (const std::string& name : run.finished)
      if (std::count(c.complete.begin(), c.complete.end(), name) == 0)
        faults += "\n  Finished with " + name +
                  (std::count(c.incomplete.begin(), c.incomplete.end(), name)
                       ? ", which must stay incomplete"
                       : ", which the layout holds no whole");
    if (run.status != c.status)
      faults += "\n  exit status " + std::to_string(run.status) + ", not " + std::to_string(c.status);
    std::string queue;
    for (const std::string& f : order) queue += " " + f;
    EXPECT_TRUE(faults.empty()) << "queue:" << queue << faults << "\n" << run.lines;
  } while (std::next_permutation(order.begin(), order.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Vyk, Layouts,
    ::testing::Values(
        // Two series of three parts by one poster, the second and third parts
        // saved two to a file, the other series' part first in each. A name
        // does not stand in a longer name that ends or begins with it.
        LayoutCase{"name_in_a_longer_name",
                   "names",
                   {"cat.1", "bobcat.1", "mix.2", "mix.3"},
                   {"cat.gif", "bobcat.gif"},
                   {},
                   0},
        LayoutCase{"name_and_the_name_with_a_suffix",
                   "names",
                   {"cat.1", "old.1", "oldmix.2", "oldmix.3"},
                   {"cat.gif", "cat.gif.old"},
                   {},
                   0},
        // "Re: pictures (n/3)" replies: those whose References name the first
        // part's Message-ID join it; those answering another posting's first
        // part, which is missing, never do and are left over; without
        // References a stem other than the first part's joins nothing.
        LayoutCase{"replies_by_references_beside_another_postings",
                   "replies",
                   {"cat.1", "cat.2", "cat.3", "dog.23"},
                   {"cat.gif"},
                   {},
                   3},
        LayoutCase{"replies_to_another_first_part", "replies", {"cat.1", "dog.23"}, {}, {"cat.gif"}, 3},
        LayoutCase{"replies_without_references_of_another_stem",
                   "replies",
                   {"cat.1", "bare.2", "bare.3"},
                   {},
                   {"cat.gif"},
                   3},
        // Two message/partial mails of two files both named photo.jpg, under
        // one Subject: a part of the other id is never taken, beside the
        // file's own part or in place of its missing one.
        LayoutCase{"partial_of_another_id_beside",
                   "partial",
                   {"a.1", "a.2", "a.3", "b.2"},
                   {"photo.jpg"},
                   {},
                   3,
                   {"--mime"}},
        LayoutCase{"partial_of_another_id_instead",
                   "partial",
                   {"a.1", "a.3", "b.2"},
                   {},
                   {"photo.jpg"},
                   3,
                   {"--mime"}},
        // "MD5: D41D...", UU characters beginning with 'M', just above the
        // first data line of parts 2 and 3: text, not data.
        LayoutCase{
            "md5_line_above_continuation_data", "md5", {"sum.1", "sum.2", "sum.3"}, {"sum.bin"}, {}, 0},
        // A multipart mail whose base64 body stops after whole lines without
        // its closing boundary: at the end of the input, before a blank line,
        // before the next mail of a mailbox.
        // One Subject for two postings: the second parts' References decide.
        LayoutCase{"same_subject_replies_to_other_first_parts", "replies", {"one.1", "two.2", "one.2"}, {"one.jpg"}, {},
                   3},
        LayoutCase{"same_subject_reply_of_the_other_posting_alone", "replies", {"one.1", "two.2"}, {}, {"one.jpg"}, 3},
        // A reply to part 2 that pastes some of its lines is no part 2.
        LayoutCase{"reply_pasting_part_of_a_part_alone", "replies", {"pic.1", "pic.re2", "pic.3"}, {}, {"pic.jpg"}, 3},
        LayoutCase{"reply_pasting_part_of_a_part_beside_it",
                   "replies",
                   {"pic.1", "pic.re2", "pic.2", "pic.3"},
                   {"pic.jpg"},
                   {},
                   3},
        // A date is no counter; quoted lines and prose give no numbers.
        LayoutCase{"counters_among_dates_quotes_and_prose", "counters", {"big.1", "big.2", "big.3"}, {"big.bin"}, {},
                   0},
        // "#n(m) name" numbers name the file too: another file's part with
        // the same numbers is not this one's.
        LayoutCase{"numbered_subjects_interleaved", "aol", {"x.1", "y.1", "x.2", "y.2"}, {"x.bin", "y.bin"}, {}, 0},
        LayoutCase{"numbered_subjects_part_missing", "aol", {"x.1", "y.2"}, {}, {"x.bin"}, 3},
        LayoutCase{"cut_off_mail_at_the_end", "cutoff", {"end.eml"}, {}, {"cut.bin"}, 3, {"--mime"}},
        LayoutCase{
            "cut_off_mail_before_a_blank_line", "cutoff", {"blank.eml"}, {}, {"cut.bin"}, 3, {"--mime"}},
        LayoutCase{"cut_off_mail_before_the_next_mail", "cutoff", {"mbox"}, {}, {"cut.bin"}, 3, {"--mime"}},
        // A multipart/alternative text part, its boundaries and two
        // attachments: one verdict for the mail.
        LayoutCase{"nested_alternative_and_two_attachments", "cutoff", {"nested.eml"}, {"x1.bin", "x2.bin"}, {}, 0,
                   {"--mime"}, true},
        LayoutCase{"empty_attachment_beside_another", "cutoff", {"empty.eml"}, {"nothing.bin", "little.bin"}, {}, 0,
                   {"--mime"}},
        LayoutCase{"cut_off_second_attachment", "cutoff", {"second.eml"}, {"first.bin"}, {"second.bin"}, 3, {"--mime"}},
        // "begin 644 a.bin", a line of text, then b.bin's begin line and body.
        LayoutCase{"end_lines_posted_as_a_part_of_their_own", "exact", {"f.1", "f.2", "f.3"}, {"f.dat"}, {}, 0},
        // yEnc parts without "=ypart" lines: each starts where the one
        // before ended.
        // Blanks behind base64 lines are no part of them.
        LayoutCase{"base64_lines_with_trailing_blanks", "widths", {"blanks.eml", "blanks1.eml"},
                   {"blanks.bin", "blanks1.bin"}, {}, 0, {"--mime"}},
        LayoutCase{"base64_body_as_one_padded_line", "widths", {"oneline.eml"}, {"oneline.bin"}, {}, 0, {"--mime"}},
        // News spool articles in wire format: their dot-stuffing is undone
        // (yEnc's CRC-32 confirms, and a UU line of 14 bytes decodes
        // right); a file of other line ends keeps a line's two dots.
        LayoutCase{"news_spool_wire_format", "wire", {"spool.1", "spool.2", "dotswire.uue"},
                   {"spool.bin", "dotswire.bin"}, {}, 0},
        LayoutCase{"two_dots_outside_wire_format", "wire", {"dots.uue", "dotscrlf.uue"}, {"dots.bin", "dotscrlf.bin"},
                   {}, 0},
        LayoutCase{"yenc_parts_without_ypart_lines", "yenc", {"noypart.1", "noypart.2", "noypart.3"}, {"noypart.bin"},
                   {}, 0},
        LayoutCase{"yenc_parts_without_ypart_lines_one_missing", "yenc", {"noypart.1", "noypart.3"}, {},
                   {"noypart.bin"}, 3},
        LayoutCase{"yenc_begin_line_longer_than_any_data_line",
                   "yenc",
                   {"long.1"},
                   {"Some Long Posting Name With Spaces - Holiday Pictures 2023 - Disc 1 of 2 [final version].vol01.rar"},
                   {},
                   0},
        // Sections whose data lines lost their blanks are sections all the
        // same: none of them hides the one behind it.
        LayoutCase{"old_style_sections_that_lost_their_blanks",
                   "begins",
                   {"oldstyle.uue"},
                   {"olda.bin", "oldb.bin", "oldc.bin"},
                   {},
                   0},
        // A begin line's name is the rest of the line, under its last path
        // component.
        LayoutCase{"names_with_blanks_and_folders",
                   "begins",
                   {"names.uue"},
                   {"trip report 1997.doc", "trip notes.doc"},
                   {},
                   0},
        LayoutCase{"begin_line_without_a_body", "begins", {"two.uue"}, {"b.bin"}, {"a.bin"}, 3},
        LayoutCase{"empty_file_begin_line_without_a_body_and_a_file",
                   "begins",
                   {"three.uue"},
                   {"empty.bin", "z.bin"},
                   {"y.bin"},
                   3},
        // "begin 2 days later", "begin 1/2 hour", "=ybegin and =yend" in a
        // text start nothing.
        LayoutCase{"text_lines_that_begin_like_sections", "begins", {"notes.txt", "z.uue"}, {"z.bin"}, {}, 0},
        LayoutCase{"text_lines_that_begin_like_sections_mime_on", "begins", {"notes.txt", "z.uue"}, {"z.bin"}, {}, 0,
                   {"--mime"}},
        // A begin line quoted in a mail's text takes no attachment below it.
        LayoutCase{"begin_line_quoted_above_an_attachment", "begins", {"quoted.eml"}, {"q.bin"}, {"a.bin"}, 3,
                   {"--mime"}},
        // "I ate 1/2 of the cake" numbers no part.
        LayoutCase{"fraction_in_the_text_above_a_whole_file", "begins", {"fraction.eml"}, {"s.bin"}, {}, 0},
        // A base64 body of 64-character lines with one of 76, or one that
        // lost a group: it still ends at its boundary, holding what the
        // lines encode.
        LayoutCase{"base64_line_of_76_among_64", "widths", {"wide.eml"}, {"wide.bin"}, {}, 0, {"--mime"}},
        LayoutCase{"base64_line_short_of_a_group", "widths", {"lost.eml"}, {"lost.bin"}, {}, 0, {"--mime"}},
        // Interleaved yEnc series of two parts: "1.jpg" and "11.jpg" of
        // different sizes, "a.bin" and "aa.bin" of one size.
        LayoutCase{"yenc_name_in_a_longer_name",
                   "yenc",
                   {"one.1", "one.2", "eleven.1", "eleven.2"},
                   {"1.jpg", "11.jpg"},
                   {},
                   0},
        LayoutCase{"yenc_similar_names_one_size",
                   "yenc",
                   {"a.1", "a.2", "aa.1", "aa.2"},
                   {"a.bin", "aa.bin"},
                   {},
                   0},
        // "END --- CUT HERE --- CUT HERE --- PART 3" behind the last part's
        // data is no data line: the file stays incomplete, also with an end
        // line behind the junk, since no zero-count line closed the body.
        LayoutCase{"cut_here_line_behind_the_last_data",
                   "junk",
                   {"junk.1", "junk.2", "junk.3"},
                   {},
                   {"junk.bin"},
                   3},
        LayoutCase{"cut_here_line_then_end", "junk", {"junk.1", "junk.2", "junkend.3"}, {}, {"junk.bin"}, 3},
        // "end of part 1, part 2 follows" behind part 1 of 3 and a zero-count
        // line ends no file.
        LayoutCase{"end_of_part_text_alone", "junk", {"follows.1"}, {}, {"follows.bin"}, 3},
        LayoutCase{"end_of_part_text_then_the_rest",
                   "junk",
                   {"follows.1", "follows.2", "follows.3"},
                   {"follows.bin"},
                   {},
                   0},
        // Quoted-printable attachments (named parts), decoded with MIME
        // detection on: every byte value, blanks and tabs at line ends,
        // lower-case hex, a body that ends with its message or at the next
        // mail of a mailbox, lines beginning with "--" that are no boundary
        // of the mail, lines longer than any line buffer. Unnamed
        // quoted-printable parts are text: one verdict for the mail.
        LayoutCase{"qp_every_byte_value", "qp", {"bytes.eml"}, {"bytes.bin"}, {}, 0, {"--mime"}, true},
        LayoutCase{"qp_lower_case_hex_in_a_message_of_one_part", "qp", {"lower.eml"}, {"lower.bin"}, {}, 0,
                   {"--mime"}, true},
        LayoutCase{"qp_before_the_next_mail_of_a_mailbox", "qp", {"inbox"}, {"inbox.bin"}, {}, 0, {"--mime"}, true},
        LayoutCase{"qp_text_file_named_by_content_type", "qp", {"notes.eml"}, {"notes.txt"}, {}, 0, {"--mime"}, true},
        LayoutCase{"qp_lines_longer_than_a_line_buffer", "qp", {"long.eml"}, {"long.txt"}, {}, 0, {"--mime"}, true},
        LayoutCase{"qp_text_parts_beside_a_base64_attachment", "qp", {"textpart.eml"}, {"pic.bin"}, {}, 0,
                   {"--mime"}, true},
        LayoutCase{"qp_and_base64_attachments_in_one_mail", "qp", {"three.eml"}, {"first.txt", "middle.bin", "last.bin"},
                   {}, 0, {"--mime"}, true},
        LayoutCase{"qp_mails_queued_together",
                   "qp",
                   {"notes.eml", "three.eml", "textpart.eml", "long.eml"},
                   {"notes.txt", "first.txt", "middle.bin", "last.bin", "pic.bin", "long.txt"},
                   {},
                   0,
                   {"--mime"},
                   true},
        // Cut off before its boundary: incomplete, as a base64 body is.
        LayoutCase{"qp_body_cut_off_before_its_boundary", "qp", {"cut.eml"}, {}, {"bytes.bin"}, 3, {"--mime"}},
        // MIME detection off: not decoded, and said as a base64 attachment
        // left undecoded is.
        LayoutCase{"qp_attachment_mime_off", "qp", {"bytes.eml", "notes.eml"}, {}, {"bytes.bin", "notes.txt"}, 6,
                   {"--no-mime"}},
        // BinHex 4.0: the data fork under the header's name, the resource
        // fork beside it as NAME.rsrc when it is not empty. macutils' binhex
        // -d, under its own first line; both forks by binhex; the first line
        // of BinHex 4.0; no first line at all, in lines of 80.
        LayoutCase{"binhex_data_fork", "binhex", {"whole.hqx"}, {"whole.bin"}, {}, 0, {}, true, {"whole.bin.rsrc"}},
        LayoutCase{"binhex_both_forks", "binhex", {"forks.hqx"}, {"forks.bin", "forks.bin.rsrc"}, {}, 0, {}, true},
        LayoutCase{"binhex_other_first_line_and_none", "binhex", {"converted.hqx", "bare.hqx"},
                   {"converted.bin", "bare.bin"}, {}, 0, {}, true, {"converted.bin.rsrc", "bare.bin.rsrc"}},
        // A name with folders ("../../escape.txt") is written under its last
        // component, in the output directory.
        LayoutCase{"binhex_name_with_folders", "binhex", {"folders.hqx"}, {"escape.txt"}, {}, 0},
        // Lines that begin with ':' in prose, some all of the alphabet, start
        // nothing; beside a file, with MIME detection on too.
        LayoutCase{"binhex_colon_lines_in_prose", "binhex", {"prose.txt", "whole.hqx"}, {"whole.bin"}, {}, 0},
        LayoutCase{"binhex_colon_lines_in_prose_mime_on", "binhex", {"prose.txt", "whole.hqx"}, {"whole.bin"}, {}, 0,
                   {"--mime"}},
        // A CRC-16 that does not match, a body cut off, fork lengths of 4 GB
        // over a body of 500 bytes: incomplete, never finished; what the body
        // held is kept.
        LayoutCase{"binhex_data_crc_wrong", "binhex", {"badcrc.hqx"}, {}, {"badcrc.bin"}, 3},
        LayoutCase{"binhex_resource_crc_wrong", "binhex", {"badrsrc.hqx"}, {}, {"badrsrc.bin", "badrsrc.bin.rsrc"}, 3},
        LayoutCase{"binhex_body_cut_off", "binhex", {"truncated.hqx"}, {}, {"truncated.bin"}, 3},
        LayoutCase{"binhex_header_lengths_lie", "binhex", {"hostile.hqx"}, {}, {"hostile.bin"}, 3, {}, false,
                   {"hostile.bin.rsrc"}, {"hostile.bin"}},
        // A posting of three articles, the body running on from one to the
        // next; with its second part missing.
        LayoutCase{"binhex_in_three_parts", "binhex", {"parts.1", "parts.2", "parts.3"}, {"parts.bin"}, {}, 0},
        LayoutCase{"binhex_in_parts_one_missing", "binhex", {"parts.1", "parts.3"}, {}, {"parts.bin"}, 3},
        LayoutCase{"binhex_parts_saved_into_one_file", "binhex", {"parts.mbox"}, {"parts.bin"}, {}, 0, {}, true},
        LayoutCase{"binhex_later_parts_saved_into_one_file", "binhex", {"parts.1", "parts.23"}, {"parts.bin"}, {}, 0},
        LayoutCase{"binhex_later_parts_saved_into_one_file_not_strict", "binhex", {"parts.1", "parts.23"},
                   {"parts.bin"}, {}, 0, {"--no-strict"}},
        LayoutCase{"binhex_parts_saved_into_one_file_not_strict", "binhex", {"parts.mbox"}, {"parts.bin"}, {}, 0,
                   {"--no-strict"}},
        // A file that fails its check ends its section only: the file behind
        // it in the same input is decoded.
        LayoutCase{"binhex_failed_check_then_a_file", "binhex", {"failthen.txt"}, {"after.bin"}, {"badcrc.bin"}, 3},
        // An application/mac-binhex40 attachment, not base64: the MIME switch
        // does not gate it.
        LayoutCase{"binhex_mail_attachment", "binhex", {"attach.eml"}, {"mail.bin"}, {}, 0, {}, true},
        LayoutCase{"binhex_mail_attachment_mime_on", "binhex", {"attach.eml"}, {"mail.bin"}, {}, 0, {"--mime"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A posting of 200,000 bytes in five yEnc parts of 40,000, one of them
// missing or bad (a byte of a data line changed), queued in every order:
// never finished, and the kept file has the whole file's size, every good
// part at its place and zeros where the missing one goes, and a status line
// names the missing bytes. With the posting's par2 recovery files, made
// from the original, par2 repairs it to the original byte for byte.
struct RepairCase {
  const char* name;
  std::vector<std::string> files;
  std::string said;  // the line about the part
  size_t from, to;   // the missing bytes, counted from 1
};

void PrintTo(const RepairCase& c, std::ostream* os) {
  *os << c.name;
}

class Repairs : public InScratch<RepairCase> {};

// Runs a shell command line; its exit status, or -1.
int shell(const std::string& command) {
  const int r = std::system(command.c_str());
  return r != -1 && WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

TEST_P(Repairs, KeptOutputRepairsToTheOriginal) {
  const RepairCase& c = GetParam();
  const fs::path dir = fs::path(LAYOUT_FIXTURES) / "repair";
  const std::string original = readFile(dir / "payload" / "repair.bin");
  ASSERT_EQ(original.size(), 200000u);
  std::string kept = original;
  std::fill(kept.begin() + static_cast<long>(c.from - 1), kept.begin() + static_cast<long>(c.to), '\0');
  std::vector<std::string> order = c.files;
  std::sort(order.begin(), order.end());
  int n = 0;
  do {
    const fs::path out = root_ / ("out" + std::to_string(n++));
    const QueueRun run = runOrder(dir, {}, order, out);
    const std::vector<std::string> lines = linesOf(run.lines);
    const std::string missing = "Missing bytes " + std::to_string(c.from) + "-" + std::to_string(c.to) +
                                " of " + (out / "repair.bin").string() + ".";
    std::string faults;
    if (std::count(lines.begin(), lines.end(), c.said) != 1) faults += "\n  not once: " + c.said;
    if (std::count(lines.begin(), lines.end(), missing) != 1) faults += "\n  not once: " + missing;
    if (!run.finished.empty()) faults += "\n  finished";
    if (run.status != 3) faults += "\n  exit status " + std::to_string(run.status) + ", not 3";
    const auto got = run.outputs.find("repair.bin");
    if (got == run.outputs.end() || got->second != kept)
      faults += "\n  repair.bin is not the original with zeros at " + std::to_string(c.from) + "-" +
                std::to_string(c.to);
    std::string queue;
    for (const std::string& f : order) queue += " " + f;
    EXPECT_TRUE(faults.empty()) << "queue:" << queue << faults << "\n" << run.lines;
  } while (std::next_permutation(order.begin(), order.end()));

  if (shell("command -v par2 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "par2 is not installed (scripts/install-deps.sh installs it): the repair is not tried";
  // The first order's kept file beside the recovery files, as a person
  // downloads them.
  const fs::path mend = root_ / "mend";
  fs::create_directory(mend);
  for (const auto& e : fs::directory_iterator(dir / "par2")) fs::copy(e.path(), mend / e.path().filename());
  fs::copy(root_ / "out0" / "repair.bin", mend / "repair.bin");
  const std::string in = "cd '" + mend.string() + "' && par2 ";
  EXPECT_NE(shell(in + "verify -q repair.bin.par2 >/dev/null 2>&1"), 0) << "par2 finds nothing to repair";
  ASSERT_EQ(shell(in + "repair -q repair.bin.par2 >/dev/null 2>&1"), 0)
      << "par2 could not repair the kept file";
  EXPECT_TRUE(readFile(mend / "repair.bin") == original) << "the repaired file is not the original";
}

INSTANTIATE_TEST_SUITE_P(
    Vyk, Repairs,
    ::testing::Values(RepairCase{"middle_part_missing",
                                 {"repair.1", "repair.2", "repair.4", "repair.5"},
                                 "Could not find part 3/5 of repair.bin.",
                                 80001,
                                 120000},
                      RepairCase{"middle_part_bad",
                                 {"repair.1", "repair.2", "bad.3", "repair.4", "repair.5"},
                                 "yEnc check failed on file bad.3",
                                 80001,
                                 120000},
                      RepairCase{"first_part_bad",
                                 {"bad.1", "repair.2", "repair.3", "repair.4", "repair.5"},
                                 "yEnc check failed on file bad.1",
                                 1,
                                 40000},
                      RepairCase{"last_part_missing",
                                 {"repair.1", "repair.2", "repair.3", "repair.4"},
                                 "Could not find part 5/5 of repair.bin.",
                                 160001,
                                 200000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
