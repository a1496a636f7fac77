// Whether a section may continue the file being written, and whether a
// file is complete: the evidence against the series, and the ends the
// formats' readers saw.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/completeness.h"
#include "engine/membership.h"
#include "engine/yenc.h"

namespace {

using membership::Verdict;

// A match ignores letter case but must not be part of a longer name. A letter, digit, hyphen or
// underscore touching the name spoils it, and so does a dot that leads on to more text, as in
// "cat.gif.old". Quotes, blanks and the full stop that ends a sentence do not. An empty line or an
// empty name matches nothing.
TEST(Membership, NamesAreFoundAsWholeNames) {
  struct Case {
    const char* line;
    const char* name;
    bool found;
  } cases[] = {
      {"Subject: cat.gif (2/3)", "cat.gif", true},
      {"Subject: CAT.GIF (2/3)", "cat.gif", true},
      {"Subject: \"cat.gif\" yEnc (2/3)", "cat.gif", true},
      {"Here is cat.gif.", "cat.gif", true},
      {"Subject: bobcat.gif (2/3)", "cat.gif", false},
      {"Subject: cat.gif.old (2/3)", "cat.gif", false},
      {"Subject: my-cat.gif (2/3)", "cat.gif", false},
      {"Subject: 11.jpg (2/2)", "1.jpg", false},
      {"Subject: a.bin_2 (2/2)", "a.bin", false},
      {"Subject: Trip Report.doc (1/2)", "trip report.doc", true},
      {"", "cat.gif", false},
      {"cat.gif", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(membership::namesFile(c.line, std::strlen(c.line), c.name), c.found) << c.line << " / " << c.name;
  // A name the record kept only the first characters of may go on.
  EXPECT_TRUE(membership::namesFile("gators-and-crocs.gif (2/4)", 26, "gators-and-crocs.gi", true));
  // The last argument loosens only the end of the name: the "f" after "gators-and-crocs.gi" is let
  // through above, while "bob" in front still refuses it here.
  EXPECT_FALSE(membership::namesFile("bobgators-and-crocs.gif", 23, "gators-and-crocs.gi", true));
}

TEST(Membership, IdsOfHeaderLines) {
  Fnames rec;
  membership::noteIds("Message-ID: <p2@example.net>\n", rec, false);
  membership::noteIds("References: <p0@example.net>\n", rec, false);
  // A folded line has no header name of its own, so the true tells noteIds that it carries on the
  // header of the call before. These calls therefore have to stay in this order.
  membership::noteIds("\t<p1@example.net>\n", rec, true);
  membership::noteIds("In-Reply-To: <p1@example.net>\n", rec, false);
  const auto id = [](const char* s) { return membership::idHash(s, std::strlen(s)); };
  EXPECT_EQ(rec.messageId, id("p2@example.net"));
  // Three ids were read, but p1 came both in the folded References and in In-Reply-To. It is held
  // once, which leaves p0 and p1 in the order they were met.
  ASSERT_EQ(rec.referenceCount, 2);
  EXPECT_EQ(rec.references[0], id("p0@example.net"));
  EXPECT_EQ(rec.references[1], id("p1@example.net"));
}

// A series expecting part 2 of 3 of cat.gif, and the evidence sections show.
TEST(Membership, EvidenceJoinsRefusesOrLeavesUndecided) {
  // This is the baseline for all that follows. Its type is left at the default, so a yEnc section
  // cannot belong to it until the copy further down changes the type.
  FInfo expected;
  std::strcpy(expected.fname, "cat.gif");
  expected.part = 2;
  expected.of = 3;
  std::strcpy(expected.subject, "pictures");
  expected.messageId = membership::idHash("p1@x", 4);
  expected.ySize = 5000;

  struct Case {
    const char* what;
    bool nameInText;
    const char* name;
    bool yenc;
    int16 part;
    const char* partialId;
    const char* expectedId;
    const char* stem;
    bool refersToFirst;
    long ySize;
    // The stem "pictures" joins with 0 here and is left undecided with 1, where another first part
    // shares it. Rows whose verdict does not rest on this have -1.
    int fitting;
    // Contrary evidence outweighs a match: the second row has the name in its text, yet part 3
    // where part 2 is expected refuses it.
    Verdict want;
  } cases[] = {
      {"its name in a subject", true, "", false, 2, "", "", "", false, -1, -1, Verdict::Joins},
      {"another part number", true, "", false, 3, "", "", "", false, -1, -1, Verdict::Refused},
      {"a begin line of another file", true, "bobcat.gif", false, 2, "", "", "", false, -1, -1, Verdict::Refused},
      {"a yEnc part to a UU file", true, "cat.gif", true, 2, "", "", "", false, -1, -1, Verdict::Refused},
      {"another message/partial id", true, "", false, 2, "id2", "id1", "", false, -1, -1, Verdict::Refused},
      {"the same message/partial id", false, "", false, 2, "id1", "id1", "", false, -1, -1, Verdict::Joins},
      {"a reply that refers to the first part", false, "", false, 2, "", "", "", true, -1, -1, Verdict::Joins},
      {"a reply with the first part's stem alone", false, "", false, 2, "", "", "pictures", false, -1, 0,
       Verdict::Joins},
      {"a stem two first parts share", false, "", false, 2, "", "", "pictures", false, -1, 1, Verdict::Undecided},
      {"a stem of the first words only", false, "", false, 2, "", "", "pic", false, -1, 0, Verdict::Undecided},
      {"nothing that ties it", false, "", false, 2, "", "", "", false, -1, -1, Verdict::Undecided},
      {"nothing but part numbers", false, "", false, 2, "", "", "", false, -1, 0, Verdict::Undecided},
  };
  for (const Case& c : cases) {
    // Each row works on its own copy, so the partialId set for one row cannot reach the next.
    FInfo e = expected;
    std::strcpy(e.partialId, c.expectedId);
    Fnames rec;
    rec.part = c.part;
    rec.of = 3;
    rec.partialId = c.partialId;
    rec.subject = c.stem;
    rec.ySize = c.ySize;
    if (c.refersToFirst) rec.references[rec.referenceCount++] = e.messageId;
    membership::Section section;
    section.nameInText = c.nameInText;
    section.name = c.name;
    section.yenc = c.yenc;
    EXPECT_EQ(membership::judge(e, rec, section, c.fitting), c.want) << c.what;
  }

  // A reply in another thread (one that answers an article that is none of
  // the series', as a reply quoting part 2 unmarked does) is refused,
  // subject, name and all. A reply in the first part's own thread (all
  // parts answering one request), or to a part that joined the series
  // since, ties it.
  {
    Fnames rec;
    rec.part = 2;
    rec.of = 3;
    rec.subject = "pictures";
    // Apart from this reference, the section equals the row that joined by its stem alone, with
    // the same part, subject and fitting of 0. The foreign id is what turns Joins into Refused.
    rec.references[rec.referenceCount++] = membership::idHash("other@x", 7);
    membership::Section section;
    EXPECT_EQ(membership::judge(expected, rec, section, 0), Verdict::Refused);
    section.nameInText = true;
    EXPECT_EQ(membership::judge(expected, rec, section, 0), Verdict::Refused);
    FInfo request = expected;
    // Once the series lists other@x in its thread, the same reference no longer counts against the
    // section.
    request.thread[0] = membership::idHash("other@x", 7);
    EXPECT_EQ(membership::judge(request, rec, section, 0), Verdict::Joins);
    section.nameInText = false;
    FInfo e = expected;
    Fnames second;
    second.messageId = membership::idHash("p2@x", 4);
    // joined adds the id of the second part to the series, so that a later reply to p2@x is tied
    // to it as a reply to p1@x would be.
    membership::joined(e, second);
    rec.references[rec.referenceCount++] = second.messageId;
    // With the name and subject gone, only the references are left to decide. The foreign other@x
    // is still among them, so one known id is enough to join.
    rec.subject.clear();
    EXPECT_EQ(membership::judge(e, rec, section, -1), Verdict::Joins);
  }

  // A yEnc series: the part's "=ybegin" name and the file's size agree.
  FInfo y = expected;
  y.type = yenc::Type;
  std::strcpy(y.fname, "1.jpg");
  Fnames part;
  part.part = 2;
  part.of = 3;
  membership::Section section;
  section.yenc = true;
  // "11.jpg" ends in "1.jpg", so a comparison of the tails alone would join the wrong file.
  section.name = "11.jpg";
  part.ySize = 5000;
  EXPECT_EQ(membership::judge(y, part, section, -1), Verdict::Refused) << "another name";
  section.name = "1.JPG";
  EXPECT_EQ(membership::judge(y, part, section, -1), Verdict::Joins) << "the name, letter case aside";
  // The name still agrees from the step before, so 5001 against the expected 5000 is the sole
  // reason for the refusal.
  part.ySize = 5001;
  EXPECT_EQ(membership::judge(y, part, section, -1), Verdict::Refused) << "another size";
}

TEST(Completeness, EndsTheFormatsSawAndTheSeries) {
  // single keeps the default numbers and stands for an unnumbered file. unknownTotal gets a part
  // but no total, so nothing shows whether it is the last.
  Fnames single, middle, last, unknownTotal;
  middle.part = 1;
  middle.of = 3;
  last.part = 3;
  last.of = 3;
  unknownTotal.part = 2;
  EXPECT_TRUE(completeness::uuComplete(single, "end\n"));
  EXPECT_TRUE(completeness::uuComplete(last, "end  \r\n"));
  // The whole line has to be "end", with at most blanks and a line end after it; prose that starts
  // with the word does not count. A null line means no end was seen.
  EXPECT_FALSE(completeness::uuComplete(single, "end of part 1, part 2 follows\n"));
  EXPECT_FALSE(completeness::uuComplete(middle, "end\n"));
  EXPECT_FALSE(completeness::uuComplete(single, nullptr));
  // A "1/2" in a line of prose numbers nothing that denies the end.
  Fnames prose = middle;
  prose.numbersFrom = NumbersBody;
  EXPECT_TRUE(completeness::uuComplete(prose, "end\n"));

  using completeness::Base64End;
  Fnames multipart;
  multipart.multipart = 1;
  struct Case {
    Base64End how;
    // The columns are an unnumbered file, an attachment in a multipart message, and a part that
    // others may follow. Boundary and padding settle all three. The end of the message or input is
    // enough only for the unnumbered file, since a multipart should have closed with a boundary
    // and a numbered part may go on in the next section.
    bool single, multi, before;
  } cases[] = {
      {Base64End::Boundary, true, true, true},    {Base64End::Padding, true, true, true},
      {Base64End::WidthChange, true, false, true}, {Base64End::MessageEnd, true, false, false},
      {Base64End::InputEnd, true, false, false},   {Base64End::Other, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(completeness::base64Complete(single, c.how), c.single) << int(c.how);
    EXPECT_EQ(completeness::base64Complete(multipart, c.how), c.multi) << int(c.how);
    EXPECT_EQ(completeness::base64Complete(middle, c.how), c.before) << int(c.how);
    // A part with an unknown total is judged like part 1 of 3, because more may follow.
    EXPECT_EQ(completeness::base64Complete(unknownTotal, c.how), c.before) << int(c.how);
  }

  FInfo series;
  series.of = 3;
  series.firstPart = 1;
  EXPECT_TRUE(completeness::seriesWhole(series, last, 3));
  // Reaching part 3 of 3 is not enough when the series began at part 2, as part 1 is absent from
  // the output.
  series.firstPart = 2;
  EXPECT_FALSE(completeness::seriesWhole(series, last, 2));
  // One mail of a numbered set may hold a whole attachment of its own.
  EXPECT_TRUE(completeness::seriesWhole(series, middle, 1));
}

}  // namespace
