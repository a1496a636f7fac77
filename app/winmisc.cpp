#include "winmisc.h"

#include <QApplication>
#include <QBitmap>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

int CheckQueueEnabled = 1;

namespace {

bool quitting = false;

int mulDiv(int a, int b, int c) {
  return static_cast<int>((static_cast<long long>(a) * b + c / 2) / c);
}

}  // namespace

void CenterDialog(QWidget* hDlg) {
  const QScreen* screen = hDlg->screen() ? hDlg->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QSize s = screen->geometry().size();
  const QSize w = hDlg->frameGeometry().size();
  // int division truncates toward zero, as the placement has always done.
  hDlg->move((s.width() - w.width()) / 2, (s.height() - w.height()) / 2);
}

int CheckMessageQueue() {
  // Called for every line the engine reads, so the common path is a counter
  // and nothing else: only every 32nd call looks at the clock, and events
  // are let through at most every 20 ms, so that the windows still answer
  // at once while the calls cost next to nothing beside the decoding.
  static unsigned calls = 0;
  if ((++calls & 31) != 0) return quitting && CheckQueueEnabled != 0 ? 0 : 1;
  if (CheckQueueEnabled == 0) return 1;
  if (quitting) return 0;
  static QElapsedTimer sincePump;
  if (sincePump.isValid() && sincePump.elapsed() < 20) return 1;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  sincePump.start();
  return quitting ? 0 : 1;
}

void NoteApplicationQuitting() {
  quitting = true;
}
bool ApplicationQuitting() {
  return quitting;
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics fm(font);
  // The average width of the 52 letters, rounded, as dialog units have
  // always been measured.
  const int letters =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  baseX_ = (letters / 26 + 1) / 2;
  baseY_ = fm.height();
}

int DialogUnits::x(int du) const {
  return mulDiv(du, baseX_, 4);
}
int DialogUnits::y(int du) const {
  return mulDiv(du, baseY_, 8);
}
QRect DialogUnits::rect(int x0, int y0, int cx, int cy) const {
  return QRect(x(x0), y(y0), x(cx), y(cy));
}

int CaptionWidth(const QString& title) {
  QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  titleFont.setBold(true);
  const QFontMetrics fm(titleFont);
  return fm.horizontalAdvance(title) + 6 * fm.height();
}

void SetControlId(QObject* control, int id) {
  control->setObjectName(QString::number(id));
}

int ControlId(const QObject* control) {
  bool ok = false;
  const int id = control ? control->objectName().toInt(&ok) : 0;
  return ok ? id : -1;
}

QWidget* ChildWithId(QWidget* parent, int id) {
  // Direct children only: a dialog owned by this window has controls of its
  // own with the same numbers.
  return parent ? parent->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly) : nullptr;
}

QByteArray LocalBytes(QString text, int room) {
  QByteArray bytes = QFile::encodeName(text);
  while (bytes.size() > room - 1 && !text.isEmpty()) {
    text.chop(1);
    bytes = QFile::encodeName(text);
  }
  return bytes;
}

QCursor LoadCursor(const QString& name) {
  const QString base = QStringLiteral(":/cursors/") + name;
  const QBitmap image(base + QStringLiteral(".xbm"));
  const QBitmap mask(base + QStringLiteral("_mask.xbm"));
  // The hot spot is kept in the image file itself, as XBM allows.
  int hotX = -1, hotY = -1;
  QFile f(base + QStringLiteral(".xbm"));
  if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
    static const QRegularExpression hot(QStringLiteral("_([xy])_hot\\s+(\\d+)"));
    auto it = hot.globalMatch(QString::fromLatin1(f.readAll()));
    while (it.hasNext()) {
      const auto m = it.next();
      (m.captured(1) == QLatin1String("x") ? hotX : hotY) = m.captured(2).toInt();
    }
  }
  return QCursor(image, mask, hotX, hotY);
}
