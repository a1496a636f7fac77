// Ending the program: the exit question, the close box that asks nothing,
// and closing the window while a run works. Each way ends the program for good, so CTest runs each test
// function in a process of its own.
#define QTEST_QPA_MOUSE_HANDLING
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "guitest.h"
#include "tmainwin.h"
#include "tprevstatustransfer.h"
#include "tvykapp.h"
#include "winmisc.h"

class ExitTest : public QObject {
  Q_OBJECT

 public:
  explicit ExitTest(TVykApp* a) : app(a) {
    qputenv("VYK_INI", QFile::encodeName(dir.filePath("vyk4win.ini")));
  }

 private:
  TVykApp* app;
  QTemporaryDir dir;
  TMainWin* mw = nullptr;

  struct Question {
    bool asked = false;
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::Information;
    QList<QMessageBox::StandardButton> buttons;
    int width = 0;
  };

  // Answers the question that comes next with `answer`, noting what it said.
  void answerQuestion(Question& q, QMessageBox::StandardButton answer) {
    answerModal([&q, answer](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box) return;
      q.asked = true;
      q.text = box->text();
      q.title = box->windowTitle();
      q.icon = box->icon();
      for (QAbstractButton* b : box->buttons()) q.buttons << box->standardButton(b);
      q.width = box->width();
      box->button(answer)->click();
    });
  }

  // Where a key goes: the focus widget, or the active window without one.
  QWidget* keyTarget() const {
    if (QWidget* f = QApplication::focusWidget()) return f;
    return QApplication::activeWindow() ? QApplication::activeWindow() : mw;
  }

  static void checkTexts(const Question& q) {
    QVERIFY(q.asked);
    QCOMPARE(q.text, QStringLiteral("Exit Vyk For Windows?"));
    QCOMPARE(q.title, QStringLiteral("Are you absolutely positvely sure?\?!!"));
    QCOMPARE(q.icon, QMessageBox::NoIcon);
    QCOMPARE(q.buttons.size(), 2);
    QVERIFY(q.buttons.contains(QMessageBox::Yes) && q.buttons.contains(QMessageBox::No));
    // Wide enough for the whole caption, in a bold title font, beside a
    // title bar's icon and buttons; a window manager cuts it otherwise.
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    const QFontMetrics fm(titleFont);
    QVERIFY2(
        q.width >= fm.horizontalAdvance(q.title) + 3 * fm.height(),
        qPrintable(
            QStringLiteral("%1 pixels for a caption of %2").arg(q.width).arg(fm.horizontalAdvance(q.title))));
  }

 private slots:
  void init() {
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeSettingsOfAnEarlierStart(dir.filePath("vyk4win.ini")));
    app->InitInstance();
    mw = app->MainWindow;
    QVERIFY(QTest::qWaitForWindowExposed(mw));
    QApplication::setActiveWindow(mw);
    QVERIFY(QTest::qWaitForWindowActive(mw));
  }

  void exitQuestionAnsweredNo() {
    // From the menu, from Alt+x and from Escape: "No" changes nothing.
    Question fromMenu, fromKey, fromEscape;
    answerQuestion(fromMenu, QMessageBox::No);
    mw->MenuItem(24340)->trigger();
    checkTexts(fromMenu);
    QVERIFY(mw->isVisible());
    answerQuestion(fromKey, QMessageBox::No);
    QTest::keyClick(keyTarget(), Qt::Key_X, Qt::AltModifier);
    checkTexts(fromKey);
    answerQuestion(fromEscape, QMessageBox::No);
    QTest::keyClick(keyTarget(), Qt::Key_Escape);
    checkTexts(fromEscape);
    QVERIFY(mw->isVisible());
    QCOMPARE(CheckMessageQueue(), 1);
    QVERIFY(!ApplicationQuitting());
  }

  void exitAnsweredYesFromTheAboutBox() {
    mw->MenuItem(590)->trigger();
    QDialog* about = mw->findChild<QDialog*>("AboutBox");
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QApplication::setActiveWindow(about);
    QVERIFY(QTest::qWaitForWindowActive(about));
    Question q;
    answerQuestion(q, QMessageBox::Yes);
    QTest::keyClick(keyTarget(), Qt::Key_X, Qt::AltModifier);
    checkTexts(q);
    QVERIFY(!mw->isVisible());
    QVERIFY(!about->isVisible());
    QVERIFY(ApplicationQuitting());
    QCOMPARE(CheckMessageQueue(), 0);
  }

  void closingTheWindowStopsARun() {
    QVERIFY(writeEncoded(dir.filePath("long.uue"), "long.bin", 20 * 1024 * 1024, 1));
    QVERIFY(writeEncoded(dir.filePath("next.uue"), "next.bin", 100, 2));
    QLineEdit* wildcard = qobject_cast<QComboBox*>(ChildWithId(mw, 104))->lineEdit();
    wildcard->selectAll();
    QTest::keyClicks(wildcard, "*.uue");
    auto* input = qobject_cast<QListWidget*>(ChildWithId(mw, 105));
    QCOMPARE(input->count(), 2);
    input->selectAll();
    QTest::mouseClick(ChildWithId(mw, 100), Qt::LeftButton);
    bool closed = false;
    QTimer watch;
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, [&] {
      auto* decoding = mw->findChild<QDialog*>();
      auto* status = decoding ? qobject_cast<QLabel*>(ChildWithId(decoding, 100)) : nullptr;
      if (closed || !status || status->text() != QStringLiteral("Decoding...")) return;
      closed = true;
      mw->close();
    });
    watch.start();
    QTest::mouseClick(ChildWithId(mw, 102), Qt::LeftButton);
    watch.stop();
    // The run stopped at once instead of reading its files to the end behind
    // a window that is gone, and took its windows with it.
    QVERIFY(closed);
    QVERIFY(ApplicationQuitting());
    QCOMPARE(mw->PrevStatusLB->PrevStatusLB->Strings,
             QStringList({"Begin decoding long.uue to file " + dir.filePath("long.bin"),
                          "Cancel Acknowledged.  Please wait...",
                          "Cancelled UUdecode on file long.uue; the output is incomplete.",
                          "Kept incomplete file " + dir.filePath("long.bin") + "."}));
    QVERIFY(QFileInfo(dir.filePath("long.bin")).size() < 20 * 1024 * 1024);
    QVERIFY(mw->findChildren<QDialog*>().isEmpty());
    QVERIFY(!mw->isVisible());
  }

  void closeFromTheSystemMenuAsksNothing() {
    mw->close();  // as the window's close box or Alt+F4 does
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(!mw->isVisible());
    QCOMPARE(CheckMessageQueue(), 0);
  }
};

int main(int argc, char** argv) {
  TVykApp app(argc, argv);
  ExitTest test(&app);
  return QTest::qExec(&test, argc, argv);
}
#include "tst_exit.moc"
