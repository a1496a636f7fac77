#include "tstatusbar.h"

#include <QAction>
#include <QFile>
#include <QFontMetrics>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>

namespace {

// The menu-help texts are the application's string table, a resource file of
// "id<TAB>text" lines; read once, on first use.
QString LoadString(int id) {
  static const QHash<int, QString> table = [] {
    QHash<int, QString> t;
    QFile f(QStringLiteral(":/strings/stringtable.txt"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return t;
    while (!f.atEnd()) {
      QString line = QString::fromUtf8(f.readLine());
      while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
      const qsizetype tab = line.indexOf(QLatin1Char('\t'));
      if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || tab < 1) continue;
      bool ok = false;
      const int key = line.left(tab).toInt(&ok);
      if (ok) t.insert(key, line.mid(tab + 1));
    }
    return t;
  }();
  return table.value(id);
}

// The stock brushes of the band's look.
const QColor kLightGray(192, 192, 192);
const QColor kDarkGray(64, 64, 64);

// A one-pixel frame just inside `r`, as a frame brush draws it.
void frameRect(QPainter& p, const QRect& r, const QColor& c) {
  p.fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
  p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
  p.fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
  p.fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
}

}  // namespace

TStatusBar::TStatusBar(QWidget* AParent) : QWidget(AParent) {
  if (!AParent) Status = -1;
  setObjectName(QStringLiteral("TStatusBar"));
  setAutoFillBackground(false);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setGeometry(0, 0, 0, 0);
}

void TStatusBar::SetupWindow() {
  const int tmHeight = QFontMetrics(font()).height();
  childHeight = tmHeight + tmHeight / 3;
  hmenuSystem = nullptr;
  hmenuFile = hmenuEdit = nullptr;
  if (!parentWidget()) return;
  if (const auto* bar = parentWidget()->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)) {
    const QList<QAction*> popups = bar->actions();
    if (popups.size() > 0) hmenuFile = popups[0]->menu();
    if (popups.size() > 1) hmenuEdit = popups[1]->menu();
  }
}

void TStatusBar::AdjustSize(unsigned parentWidth, unsigned parentHeight) {
  setGeometry(0, static_cast<int>(parentHeight) - childHeight, static_cast<int>(parentWidth), childHeight);
  update();
}

void TStatusBar::WMMenuSelect(int itemId, const QMenu* popup, bool closing) {
  int textId = 0;
  if (closing) {
    textId = 0;
  } else if (popup) {
    if (hmenuSystem && popup == hmenuSystem)
      textId = 1;
    else if (popup == hmenuFile)
      textId = 2;
    else if (popup == hmenuEdit)
      textId = 3;
  } else {
    textId = itemId;
  }
  // The pointer reports the same item at every move: the line repaints only
  // when its text changes.
  if (!IsLocked() && currentString == (textId != 0 ? LoadString(textId) : QString())) return;
  DisplayFromStringTable(textId, Ordinary);
}

void TStatusBar::DisplayFromStringTable(int resourceID, int locked) {
  DisplayString(resourceID != 0 ? LoadString(resourceID) : QString(), locked);
}

void TStatusBar::DisplayString(const QString& s, int locked) {
  if (locked == Ordinary && StringLocked == 1) return;
  if (locked == Locking) StringLocked = 1;
  if (locked == Unlocking) StringLocked = 0;
  currentString = s;
  // Shown at once: the texts of a scan must appear while it runs, before the
  // event loop gets round to a repaint.
  if (isVisible())
    repaint();
  else
    update();
}

void TStatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  // The band is filled and framed one pixel down and right of its place, then
  // framed in white in its place: a light line at the top and left, a dark
  // one just inside it, and white at the right and bottom edges.
  r.translate(1, 1);
  p.fillRect(r, kLightGray);
  frameRect(p, r, kDarkGray);
  r.translate(-1, -1);
  frameRect(p, r, Qt::white);
  p.setClipRect(r);
  p.setPen(Qt::black);
  const QFontMetrics fm(font());
  p.drawText(QPoint(4, r.top() + 2 + fm.ascent()), currentString);
}
