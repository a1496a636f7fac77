// The verdicts a front end's exit status is made of: which sections no
// output took are real encoded data, and which inputs hold a base64
// attachment that was not decoded.
#include <gtest/gtest.h>

#include "engine/run.h"
#include "engine/structs.h"

namespace {

struct RealCase {
  const char* what;
  int16 ifiles, runLines, part, aolPart;
  NumbersFrom numbersFrom;
  bool startLine;
  bool real;
};

TEST(Verdicts, RealEncodedSectionsAreNoStrayLines) {
  const RealCase cases[] = {
      {"a stray line", 1, 1, -1, -1, NumbersNone, false, false},
      {"a run of two lines", 1, 2, -1, -1, NumbersNone, false, true},
      {"a part numbered by its subject", 1, 1, 2, -1, NumbersSubject, false, true},
      {"a part numbered \"#n(m)\"", 1, 1, -1, 2, NumbersSubject, false, true},
      {"a part numbered by a section line", 1, 1, 2, -1, NumbersSection, false, true},
      {"a fraction in a line of prose", 1, 1, 1, -1, NumbersBody, false, false},
      {"a start line", 1, 1, -1, -1, NumbersNone, true, true},
      // yEnc and begin-base64 bodies are bound by their own markers, not
      // counted in lines.
      {"a body not counted in lines", 1, 0, -1, -1, NumbersNone, false, true},
      {"nothing found at all", 0, 0, -1, -1, NumbersNone, false, false},
  };
  for (const RealCase& c : cases) {
    Fnames rec;
    rec.ifiles = c.ifiles;
    rec.runLines = c.runLines;
    rec.part = c.part;
    rec.aolPart = c.aolPart;
    rec.numbersFrom = c.numbersFrom;
    if (c.startLine) rec.options = static_cast<signed char>(rec.options | OptFirstFile);
    EXPECT_EQ(realEncodedSection(rec), c.real) << c.what;
  }
  // A further section the scanner found counts whatever its own count of
  // files says.
  Fnames* section = newSectionRecord();
  EXPECT_TRUE(realEncodedSection(*section));
  section->runLines = 1;
  EXPECT_FALSE(realEncodedSection(*section));
  freeSectionRecord(section);
}

struct AttachmentCase {
  const char* what;
  bool firstAnnounces, sectionAnnounces;
  signed char decodedType;  // a MIME body (3) or another read by the decoder; 0 none
  bool undecoded;
};

TEST(Verdicts, AttachmentsLeftUndecoded) {
  const AttachmentCase cases[] = {
      {"no attachment", false, false, 0, false},
      {"announced, nothing decoded", true, false, 0, true},
      {"announced in a further section", false, true, 0, true},
      {"announced and decoded", true, false, 3, false},
      {"announced, only a UU section decoded", true, false, 1, true},
  };
  for (const AttachmentCase& c : cases) {
    Fnames first;
    Fnames* section = newSectionRecord();
    first.nextFname = section;
    first.attachment = c.firstAnnounces;
    section->attachment = c.sectionAnnounces;
    if (c.decodedType) {
      section->status = 0;
      section->type = c.decodedType;
    }
    EXPECT_EQ(attachmentLeftUndecoded(first) != 0, c.undecoded) << c.what;
    first.nextFname = nullptr;
    freeSectionRecord(section);
  }
}

}  // namespace
