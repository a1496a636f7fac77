// A multiple-selection list box whose highlighted items can be dragged with
// the left button onto another drag list box. It moves nothing itself: it
// tells its parent which items were dropped where, and passes its mouse
// clicks on to the parent.
#pragma once

#include <QCursor>
#include <QEvent>
#include <QListWidget>
#include <QPoint>
#include <QPointer>

class QMouseEvent;

// The drop record handed to the parent; it lives on the sender's stack for
// the length of the notification. The indexes are full ints: a directory can
// list more than 32767 files, and a wrapped index would name another item.
struct DROPSTRUCT {
  QWidget* hSource = nullptr;
  QWidget* hDest = nullptr;
  int itemIndexes[1000] = {};
  int itemCount = 0;
};

// Key flags of the mouse messages passed on to the parent.
constexpr unsigned MK_LBUTTON = 0x0001;
constexpr unsigned MK_RBUTTON = 0x0002;
constexpr unsigned MK_SHIFT = 0x0004;
constexpr unsigned MK_CONTROL = 0x0008;
constexpr unsigned MK_MBUTTON = 0x0010;
// Not a key-state bit: marks a click that a drag list box passed on.
constexpr unsigned MK_FROMDRAGLIST = 0x0020;

// The drop message (WM_USER+1) sent to the parent.
class TDropEvent final : public QEvent {
 public:
  explicit TDropEvent(DROPSTRUCT* d) : QEvent(eventType()), drop(d) {}
  static QEvent::Type eventType();
  DROPSTRUCT* drop;
};

// A left press, right press or right release on a drag list box, passed on to
// the parent with the point in the parent's coordinates.
class TListClickEvent final : public QEvent {
 public:
  enum Message { LButtonDown, RButtonDown, RButtonUp };
  TListClickEvent(Message m, unsigned flags, QPoint p)
      : QEvent(eventType()), message(m), keyFlags(flags), point(p) {}
  static QEvent::Type eventType();
  Message message;
  unsigned keyFlags;
  QPoint point;
};

// The drop query: asks a window whether it takes a drop. A drag list box
// answers by storing 'K' in *answer; every other window leaves it alone.
class TDropQueryEvent final : public QEvent {
 public:
  explicit TDropQueryEvent(char* a) : QEvent(eventType()), answer(a) {}
  static QEvent::Type eventType();
  char* answer;
};

class TDragListBox final : public QListWidget {
  Q_OBJECT

 public:
  // The cursors belong to the owner that passes them in.
  TDragListBox(QWidget* AParent, int ResID, const QCursor& hDrop, const QCursor& hNoDrop);
  ~TDragListBox() override;

  void init(const QCursor& hD, const QCursor& hND);

  // List-box calls with the semantics the program relies on: the list is kept
  // sorted without regard to case, and an added string reports where it went.
  int AddString(const QString& text);
  // The first item from `start` on whose text equals `text` ignoring case,
  // or -1.
  int FindStringExact(const QString& text, int start = 0) const;
  int GetSelCount() const;
  // The indexes of the highlighted items, ascending, at most `max` of them.
  int GetSelIndexes(int* indexes, int max) const;
  void SetItemData(int index, void* data);
  void* GetItemData(int index) const;

  // Where the last mouse move was; the target of a drop.
  QWidget* CurrentTarget() const { return curW; }

 protected:
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  void WMLButtonDown(QMouseEvent* e);
  void WMLButtonUp(QMouseEvent* e);
  void WMRButtonDown(QMouseEvent* e);
  void WMRButtonUp(QMouseEvent* e);
  void WMMouseMove(QMouseEvent* e);
  void passOn(TListClickEvent::Message m, unsigned flags, const QPoint& viewportPos);
  void showCursor(const QCursor* c);

  QCursor hDrop;
  QCursor hNoDrop;
  QPointer<QWidget> curW;
  int captureSet = 0;
  int insideBox = 1;
  int accepted = 0;
  bool cursorShown = false;  // hDrop or hNoDrop is the application's cursor now
  bool inDoubleClick = false;
};
