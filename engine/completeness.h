// Is the file complete? The one place where the end a format's reader saw
// and the series' numbers are judged: a file is reported finished only when
// its format's own end was seen in its last part and the series is whole.
#pragma once

#include "structs.h"

namespace completeness {

// A part numbered before the last of its series ("2/5" in its Subject, a
// yEnc or message/partial number, a section line, a chain by hand): the file
// goes on behind it, whatever end its body shows.
bool beforeLast(const Fnames& rec);

// The same, counting a numbered part whose total is unknown ("section 2")
// as one that may be followed by more.
bool mayGoOn(const Fnames& rec);

// A UU or XX body has ended; `next` is the line behind it (null at the end
// of the input). The file is complete at its "end" line in its last part.
bool uuComplete(const Fnames& rec, const char* next);

// How a base64 body ended.
enum class Base64End {
  Boundary,     // at a MIME boundary
  Padding,      // its last group was padded
  WidthChange,  // at a line shorter or longer than the ones before it
  MessageEnd,   // at a blank line behind which the message ends
  InputEnd,     // at the end of the input
  Other,        // at a blank line or text with more of the message behind
};

// A base64 body in a multipart message is whole at its boundary or its
// padding; in a message of one part, also at a change of line width and
// where its message ends, unless its numbers say more parts follow. The
// rule of every MIME body: a quoted-printable one ends at a boundary, the
// end of its message or of the input, and is judged here alike.
bool base64Complete(const Fnames& rec, Base64End how);

// The series whose last part `last` has just been decoded, the `parts`-th
// of it, is whole: a file put together from several numbered parts began
// at part 1 and ended at its last (or behind it). A file in one part is whole by its
// format's end alone (a mail "(2/3)" may hold an attachment of its own).
bool seriesWhole(const FInfo& expected, const Fnames& last, int parts);

}  // namespace completeness
