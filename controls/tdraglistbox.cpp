#include "tdraglistbox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>

namespace {

unsigned keyFlags(const QMouseEvent* e) {
  unsigned f = 0;
  if (e->buttons() & Qt::LeftButton) f |= MK_LBUTTON;
  if (e->buttons() & Qt::RightButton) f |= MK_RBUTTON;
  if (e->buttons() & Qt::MiddleButton) f |= MK_MBUTTON;
  if (e->modifiers() & Qt::ShiftModifier) f |= MK_SHIFT;
  if (e->modifiers() & Qt::ControlModifier) f |= MK_CONTROL;
  return f;
}

// The window at a screen point, as the drop protocol sees windows: the
// viewport and scroll bars of a list box are parts of that list box.
QWidget* windowAt(const QPoint& global) {
  QWidget* w = QApplication::widgetAt(global);
  for (QWidget* p = w; p; p = p->isWindow() ? nullptr : p->parentWidget())
    if (qobject_cast<TDragListBox*>(p)) return p;
  return w;
}

}  // namespace

QEvent::Type TDropEvent::eventType() {
  static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
  return t;
}

QEvent::Type TListClickEvent::eventType() {
  static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
  return t;
}

QEvent::Type TDropQueryEvent::eventType() {
  static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
  return t;
}

TDragListBox::TDragListBox(QWidget* AParent, int ResID, const QCursor& hDrop, const QCursor& hNoDrop)
    : QListWidget(AParent) {
  setObjectName(QString::number(ResID));
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setUniformItemSizes(true);
  // Moves over the list must arrive without a button held, as they do for a
  // list box, so that the drag state knows the pointer is back inside.
  viewport()->setMouseTracking(true);
  init(hDrop, hNoDrop);
}

TDragListBox::~TDragListBox() {
  // A list that goes in the middle of a drag takes its cursor with it.
  showCursor(nullptr);
}

void TDragListBox::init(const QCursor& hD, const QCursor& hND) {
  captureSet = 0;
  insideBox = 1;
  hDrop = hD;
  hNoDrop = hND;
  accepted = 0;
}

int TDragListBox::AddString(const QString& text) {
  // After the last item that sorts at or before the text, so that equal
  // names keep the order in which they came.
  int lo = 0, hi = count();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (QString::compare(item(mid)->text(), text, Qt::CaseInsensitive) <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  insertItem(lo, text);
  return lo;
}

int TDragListBox::FindStringExact(const QString& text, int start) const {
  for (int i = qMax(0, start); i < count(); ++i)
    if (QString::compare(item(i)->text(), text, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

int TDragListBox::GetSelCount() const {
  int n = 0;
  for (int i = 0; i < count(); ++i)
    if (item(i)->isSelected()) ++n;
  return n;
}

int TDragListBox::GetSelIndexes(int* indexes, int max) const {
  int n = 0;
  for (int i = 0; i < count() && n < max; ++i)
    if (item(i)->isSelected()) indexes[n++] = i;
  return n;
}

void TDragListBox::SetItemData(int index, void* data) {
  if (QListWidgetItem* it = item(index)) it->setData(Qt::UserRole, QVariant::fromValue(data));
}

void* TDragListBox::GetItemData(int index) const {
  const QListWidgetItem* it = item(index);
  return it ? it->data(Qt::UserRole).value<void*>() : nullptr;
}

bool TDragListBox::event(QEvent* e) {
  if (e->type() == TDropQueryEvent::eventType()) {
    *static_cast<TDropQueryEvent*>(e)->answer = 'K';
    return true;
  }
  return QListWidget::event(e);
}

void TDragListBox::mousePressEvent(QMouseEvent* e) {
  if (inDoubleClick)
    QListWidget::mousePressEvent(e);
  else if (e->button() == Qt::LeftButton)
    WMLButtonDown(e);
  else if (e->button() == Qt::RightButton)
    WMRButtonDown(e);
  else
    QListWidget::mousePressEvent(e);
}

void TDragListBox::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton)
    WMLButtonUp(e);
  else if (e->button() == Qt::RightButton)
    WMRButtonUp(e);
  else
    QListWidget::mouseReleaseEvent(e);
}

void TDragListBox::mouseMoveEvent(QMouseEvent* e) {
  WMMouseMove(e);
}

void TDragListBox::mouseDoubleClickEvent(QMouseEvent* e) {
  // The second press of a double click is the list's own business (it opens
  // the file's options through the parent); it starts no drag and is not
  // passed on.
  inDoubleClick = true;
  QListWidget::mouseDoubleClickEvent(e);
  inDoubleClick = false;
}

void TDragListBox::WMLButtonDown(QMouseEvent* e) {
  captureSet = 1;  // the press grabs the mouse for this list until the release
  if (insideBox == 1) QListWidget::mousePressEvent(e);
  passOn(TListClickEvent::LButtonDown, keyFlags(e) | MK_FROMDRAGLIST, e->position().toPoint());
}

void TDragListBox::WMMouseMove(QMouseEvent* e) {
  curW = windowAt(viewport()->mapToGlobal(e->position().toPoint()));
  insideBox = curW == this ? 1 : 0;
  if (insideBox == 1) {
    showCursor(nullptr);
    QListWidget::mouseMoveEvent(e);
    return;
  }
  // Only a window of this program can answer: widgetAt knows no other.
  if (GetSelCount() < 1 || !curW) {
    accepted = 0;
  } else {
    char answer = 0;
    TDropQueryEvent query(&answer);
    QCoreApplication::sendEvent(curW, &query);
    accepted = answer == 'K' ? 1 : 0;
  }
  showCursor(accepted == 1 ? &hDrop : &hNoDrop);
}

void TDragListBox::WMLButtonUp(QMouseEvent* e) {
  QListWidget::mouseReleaseEvent(e);
  if (captureSet != 1) return;
  captureSet = 0;
  showCursor(nullptr);
  if (accepted == 1 && curW) {
    DROPSTRUCT drop;
    drop.hSource = this;
    drop.hDest = curW;
    drop.itemCount = GetSelIndexes(drop.itemIndexes, 1000);
    TDropEvent ev(&drop);
    if (parentWidget()) QCoreApplication::sendEvent(parentWidget(), &ev);
  }
  accepted = 0;
}

void TDragListBox::WMRButtonDown(QMouseEvent* e) {
  // The list does not see right clicks, so they leave the highlighting alone.
  passOn(TListClickEvent::RButtonDown, keyFlags(e), e->position().toPoint());
}

void TDragListBox::WMRButtonUp(QMouseEvent* e) {
  passOn(TListClickEvent::RButtonUp, keyFlags(e), e->position().toPoint());
}

void TDragListBox::passOn(TListClickEvent::Message m, unsigned flags, const QPoint& viewportPos) {
  QWidget* parent = parentWidget();
  if (!parent) return;
  TListClickEvent ev(m, flags, viewport()->mapTo(parent, viewportPos));
  QCoreApplication::sendEvent(parent, &ev);
}

void TDragListBox::showCursor(const QCursor* c) {
  if (!c) {
    if (cursorShown) QGuiApplication::restoreOverrideCursor();
    cursorShown = false;
  } else if (cursorShown) {
    QGuiApplication::changeOverrideCursor(*c);
  } else {
    QGuiApplication::setOverrideCursor(*c);
    cursorShown = true;
  }
}
