// Small helpers shared by the main window and the dialogs: centring, the
// per-line message pump, dialog units, control ids and the cursors.
#pragma once

#include <QByteArray>
#include <QCursor>
#include <QFont>
#include <QRect>
#include <QString>

class QWidget;

// While 0, CheckMessageQueue lets nothing through (the file options dialog
// turns it off for its own scan). 1 at program start.
extern int CheckQueueEnabled;

// Moves a window to the centre of the screen; a window larger than the screen
// ends up with a negative position.
void CenterDialog(QWidget* hDlg);

// Lets pending window events through during long engine work; called once per
// input line. Answers 0 once the program is ending, else 1.
int CheckMessageQueue();

// Tells CheckMessageQueue that the program is ending.
void NoteApplicationQuitting();
bool ApplicationQuitting();

// Dialog templates give positions in dialog units: a quarter of the dialog
// font's average character width across, an eighth of its height down.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  int x(int du) const;
  int y(int du) const;
  QRect rect(int x, int y, int cx, int cy) const;
  int baseX() const { return baseX_; }
  int baseY() const { return baseY_; }

 private:
  int baseX_;
  int baseY_;
};

// The outer width a window needs for the desktop to show its caption whole:
// the title in a bold title font, and room for the icon, the buttons and
// the frame of a title bar beside it. A window manager cuts a caption wider
// than its window.
int CaptionWidth(const QString& title);

// Every control carries its id as its object name, so that the program and its
// tests find controls and menu items by id.
void SetControlId(QObject* control, int id);
int ControlId(const QObject* control);
QWidget* ChildWithId(QWidget* parent, int id);

// `text` in the encoding of file names, cut at a character boundary so that
// it fits a buffer of `room` bytes with its NUL.
QByteArray LocalBytes(QString text, int room);

// A cursor of the program's resources ("DROP", "NODROP"), with its hot spot.
QCursor LoadCursor(const QString& name);
