// The main window, driven through its real widgets: listing by wildcard,
// queueing every way, the selection commands, menus and keys, the status
// line, scanning and viewing.
#define QTEST_QPA_MOUSE_HANDLING
#include <malloc.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <QImage>
#include <QPainter>
#include <cstring>

#include "guitest.h"
#include "settings.h"
#include "structs.h"
#include "tdraglistbox.h"
#include "tmainwin.h"
#include "tstatusbar.h"
#include "tvykapp.h"
#include "winmisc.h"

namespace {

// Rows come back in display order, so one comparison against a list of names checks both what is
// listed and how it is sorted.
QStringList texts(const QListWidget* lb) {
  QStringList t;
  for (int i = 0; i < lb->count(); ++i) t << lb->item(i)->text();
  return t;
}

// Walks the rows instead of asking Qt for its selected items, whose order is not promised. The
// result is always ascending, so it can be compared with a literal such as {1, 3}.
QList<int> selectedRows(const QListWidget* lb) {
  QList<int> rows;
  for (int i = 0; i < lb->count(); ++i)
    if (lb->item(i)->isSelected()) rows << i;
  return rows;
}

// Answers the record that hangs on the item as its data. The tests compare these pointers before
// and after a move to tell the same record from a fresh copy with the same name. A pointer kept
// from here does not outlast a rebuild of the list.
Fnames* recordAt(const TDragListBox* lb, int row) {
  return static_cast<Fnames*>(lb->GetItemData(row));
}

// Looks for the record by address in the global fnames chain, so a different record with the same
// name does not count.
bool inWorkingList(const Fnames* rec) {
  for (ListEntry<Fnames>* e = fnames.first; e; e = e->next)
    if (e->object == rec) return true;
  return false;
}

// Keeps every text the status line paints: what a person watching it sees.
class StatusWatcher final : public QObject {
 public:
  // Needs no matching removal: Qt drops an event filter by itself when the filter object is
  // destroyed.
  explicit StatusWatcher(TStatusBar* b) : bar(b) { bar->installEventFilter(this); }
  // Repaints of an unchanged text are folded into one entry, but a text that comes back after
  // another one is entered again. The list therefore reads as the sequence of changes.
  QStringList seen;
  // Called from inside the paint event, before the bar itself paints. That lets a test look at the
  // window in the middle of a scan, when the test function is still waiting for the command to
  // return.
  std::function<void(const QString&)> onPaint;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && (seen.isEmpty() || seen.last() != bar->CurrentString())) {
      // The text is stored before the callback runs, so another paint of the same text set off by
      // the callback does not call it a second time.
      seen << bar->CurrentString();
      if (onPaint) onPaint(bar->CurrentString());
    }
    // Answering false passes the event on; answering true would keep the bar from painting at all.
    return false;
  }

 private:
  TStatusBar* bar;
};

}  // namespace

// Each test gets a window of its own: init() starts the application's main window in a known
// directory with known settings, and cleanup() takes it down again. The file trees are built once
// in initTestCase() and shared, so a test that adds or removes a file there affects the ones after
// it.
class MainWinTest : public QObject {
  Q_OBJECT

 public:
  // Never the real settings: every start reads and writes a file of the
  // test's own.
  explicit MainWinTest(TVykApp* a) : app(a) {
    // Has to be set before the first InitInstance(). The scratch directory already exists here,
    // since members are constructed before the constructor body runs.
    qputenv("VYK_INI", QFile::encodeName(scratch.filePath("vyk4win.ini")));
  }

 private:
  TVykApp* app;
  // The directory most tests list; init() makes it the current one.
  QTemporaryDir files;
  // A second directory with an ALPHA.uue, which differs from the alpha.uue in the first one by
  // case alone.
  QTemporaryDir elsewhere;
  // Holds the settings file, the parts of multi.uue and the viewer script, kept apart so that no
  // wildcard in the listed directories picks them up.
  QTemporaryDir scratch;
  // Holds 1005 empty files, five more than one move to the queue takes.
  QTemporaryDir many;
  QString startDir;
  // The same object as app->MainWindow. Whoever deletes it must set both pointers to null, as
  // cleanup() does.
  TMainWin* mw = nullptr;

  TDragListBox* input() const { return mw->ListBox(105); }
  TDragListBox* queue() const { return mw->ListBox(106); }
  // The qobject_cast gives null when the control is absent or of another class, so a wrong id
  // shows up at the first use of the result.
  QComboBox* wildcardBox() const { return qobject_cast<QComboBox*>(ChildWithId(mw, 104)); }
  QPushButton* button(int id) const { return qobject_cast<QPushButton*>(ChildWithId(mw, id)); }

  // Waits until the window is both shown and active, because the tests send keys to the focus
  // widget and there is none while no window of the application is active. Answers false when the
  // window was not created or either wait runs out.
  bool openMainWindow() {
    app->InitInstance();
    mw = app->MainWindow;
    if (!mw || !QTest::qWaitForWindowExposed(mw)) return false;
    QApplication::setActiveWindow(mw);
    return QTest::qWaitForWindowActive(mw);
  }

  // Replaces the wildcard as a person would: into the box, clear it with
  // the keyboard, type the new text.
  void typeWildcard(const QString& text) {
    QLineEdit* edit = wildcardBox()->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton);
    // The click can leave the cursor in the middle of the text. Backspace removes only what is to
    // the left of it, so without End the loop below could run forever.
    QTest::keyClick(edit, Qt::Key_End);
    while (!edit->text().isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }

  void clickRow(QListWidget* lb, int row, Qt::KeyboardModifiers mods = {}) {
    // The event goes to the viewport, not to the list, because visualItemRect() answers in
    // viewport coordinates and the viewport is the widget a real click lands on.
    QTest::mouseClick(lb->viewport(), Qt::LeftButton, mods, lb->visualItemRect(lb->item(row)).center());
  }

  void selectRows(QListWidget* lb, const QList<int>& rows) {
    // The first click is plain and drops any earlier selection; the others hold Ctrl and add to
    // it. The last row in the list ends up as the current one, which selectionCommands() counts
    // on. An empty list of rows leaves the selection as it was.
    for (int i = 0; i < rows.size(); ++i)
      clickRow(lb, rows[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
  }

  // Sends the key to whatever has the focus, as the keyboard would, so the caller must have put
  // the focus where it wants it. A failing QVERIFY here returns from this helper only: the test is
  // marked failed but its next lines still run.
  void keyToFocus(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, key, mods);
  }

  // Runs a menu command by its id. A missing or disabled item fails the test and is not triggered,
  // so a command that ought to be refused has to be tested through isEnabled() or its key instead.
  void choose(int id) {
    QAction* a = mw->MenuItem(id);
    QVERIFY(a && a->isEnabled());
    a->trigger();
  }

  // Plays a whole drag with the mouse. All four events go to the list where the button went down,
  // since a pressed button keeps the mouse with that widget even when the pointer is over another
  // one.
  void dragRow(TDragListBox* from, int row, QWidget* to) {
    QWidget* vp = from->viewport();
    const QPoint start = from->visualItemRect(from->item(row)).center();
    // For a list the drop point is measured in its viewport; any other widget is used directly.
    QWidget* target =
        qobject_cast<QAbstractScrollArea*>(to) ? static_cast<QAbstractScrollArea*>(to)->viewport() : to;
    // The target point is turned into coordinates of the source viewport, where it usually lies
    // outside the widget's own rectangle.
    const QPoint end = vp->mapFromGlobal(target->mapToGlobal(QPoint(20, 20)));
    QTest::mousePress(vp, Qt::LeftButton, {}, start);
    QTest::mouseMove(vp, (start + end) / 2);
    QTest::mouseMove(vp, end);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, end);
  }

  // A drag from a file manager over `target` and, when the window takes it,
  // the drop, as the desktop delivers them. Answers the action the window
  // chose, Qt::IgnoreAction when it refused the drag.
  Qt::DropAction dropFromFileManager(QWidget* target, const QList<QUrl>& urls,
                                     Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction |
                                                               Qt::LinkAction) {
    // The events keep a pointer to this object and do not own it. It can live on the stack because
    // sendEvent() returns only after the event has been handled.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refused enter ends the drag, as Qt sends no move or drop to a widget that did not accept
    // the enter.
    if (!enter.isAccepted()) return Qt::IgnoreAction;
    QDragMoveEvent move(at + QPoint(5, 5), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted()) return Qt::IgnoreAction;
    QDropEvent drop(QPointF(at + QPoint(5, 5)), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Reports the action the window set on the drop. With copy, move and link offered the tests
    // expect a copy, with link and move a link, and with a move alone Qt::IgnoreAction.
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
  }

 private slots:
  // Builds the trees once for all tests. Names differ in the case of their first letter and their
  // extension so that sorting and matching without regard to case can be told from a plain byte
  // comparison.
  void initTestCase() {
    startDir = QDir::currentPath();
    const QString d = files.path() + QLatin1Char('/');
    for (const char* n : {"alpha.uue", "Beta.UUE", "Zeta.uue", "with space.uue"})
      QVERIFY(writeEncoded(d + n, QString::fromLatin1(n) + ".bin", 600, 1));
    QVERIFY(writeEncoded(d + "gamma.b64", "gamma.bin", 600, 2, true));
    QVERIFY(writeFile(d + "delta.txt", "plain text\n"));
    QVERIFY(writeFile(d + "notes.TXT", "more plain text\n"));
    // Would match *.uue, so its absence from the lists shows that hidden files are left out.
    QVERIFY(writeFile(d + ".hidden.uue", "hidden\n"));
    QVERIFY(QDir(files.path()).mkdir("sub"));
    QVERIFY(writeEncoded(d + "sub/inner.uue", "inner.bin", 300, 3));
    for (int i = 0; i < 10; ++i)
      QVERIFY(writeEncoded(d + QStringLiteral("scan%1.uue").arg(i), QStringLiteral("s%1.bin").arg(i), 900,
                           10 + i));
    for (int i = 0; i < 4; ++i) QVERIFY(writeFile(d + QStringLiteral("r%1.dat").arg(i), "r\n"));
    // Two encoded files in one: the scanner chains a record for the second.
    QVERIFY(writeEncoded(scratch.filePath("one"), "one.bin", 500, 4));
    // The parts are written to the scratch directory so that they do not turn up in the listings
    // of the main one.
    QVERIFY(writeEncoded(scratch.filePath("two"), "two.bin", 500, 5));
    QFile multi(d + "multi.uue");
    QVERIFY(multi.open(QIODevice::WriteOnly));
    for (const char* part : {"one", "two"}) {
      QFile p(scratch.filePath(part));
      QVERIFY(p.open(QIODevice::ReadOnly));
      // Each encoded part gets a header line and a blank line in front of it, so the joined file
      // looks like two messages one after the other.
      multi.write("Subject: two files\n\n" + p.readAll() + "\n");
    }
    multi.close();
    // Listed normally while nothing is queued, but hidden as soon as alpha.uue from the other
    // directory is in the queue.
    QVERIFY(writeFile(elsewhere.filePath("ALPHA.uue"), "begin 644 a\nend\n"));
    QVERIFY(writeFile(elsewhere.filePath("omega.uue"), "begin 644 o\nend\n"));
    // The number is padded with zeros to four digits, m0000.x to m1004.x, so that sorting by name
    // is the same as sorting by number.
    for (int i = 0; i < 1005; ++i)
      QVERIFY(writeFile(many.filePath(QStringLiteral("m%1.x").arg(i, 4, 10, QChar('0'))), ""));
  }

  // The order matters. The directory and the settings must be in place before the window opens,
  // because the start reads both. The settings are written anew for each test, as a start without
  // them would stop at the questions of a first run.
  void init() {
    QVERIFY(QDir::setCurrent(files.path()));
    QVERIFY(writeSettingsOfAnEarlierStart(scratch.filePath("vyk4win.ini")));
    QVERIFY(openMainWindow());
  }

  // Runs after a failed test as well. The window goes first, with its lists, and only then are the
  // global records cleared; both pointers are set to null so that nothing reaches the deleted
  // window.
  void cleanup() {
    delete mw;
    mw = app->MainWindow = nullptr;
    clearFnames();
    // Leaves the temporary directories, which are removed when the test object is destroyed.
    QDir::setCurrent(startDir);
  }

  // Undoes what viewCommandOpensTheFileWhole() set; the variable is left in place between tests.
  void cleanupTestCase() { qunsetenv("VYK_VIEWER"); }

  void windowAfterTheTemplate() {
    QCOMPARE(mw->windowTitle(), QStringLiteral("Vyk For Windows Version 1.00"));
    // Equal minimum and maximum sizes mean that the window cannot be resized.
    QCOMPARE(mw->minimumSize(), mw->maximumSize());
    // The expected places are given in dialog units, which depend on the font, so they are
    // converted with the window's own font instead of being written in pixels.
    const DialogUnits du(mw->font());
    const int top = mw->Menu()->height();
    // A null text marks the two lists, which have a place to check but no caption.
    struct Control {
      int id;
      const char* text;
      QRect du;
    } controls[] = {
        {100, "Add to Queue --->", {117, 75, 61, 14}},
        {103, "<--- Remove From Queue", {104, 106, 88, 14}},
        {102, "Begin Decoding", {112, 137, 72, 14}},
        {105, nullptr, {4, 18, 86, 177}},
        {106, nullptr, {205, 18, 86, 177}},
    };
    for (const Control& c : controls) {
      QWidget* w = ChildWithId(mw, c.id);
      QVERIFY2(w, qPrintable(QString::number(c.id)));
      // The menu bar takes up the top of the window, so every control sits lower by its height
      // than the converted rectangle says.
      QCOMPARE(w->geometry(), du.rect(c.du.x(), c.du.y(), c.du.width(), c.du.height()).translated(0, top));
      if (c.text) QCOMPARE(qobject_cast<QPushButton*>(w)->text(), QString::fromLatin1(c.text));
    }
    QVERIFY(button(100)->isDefault());
    QCOMPARE(wildcardBox()->currentText(), QStringLiteral("*.*"));
    // The box starts with a text but with no entries in its drop-down list.
    QCOMPARE(wildcardBox()->count(), 0);
    QCOMPARE(qobject_cast<QLabel*>(ChildWithId(mw, 200))->text(), files.path());
    QStringList labels;
    for (QLabel* l : mw->findChildren<QLabel*>()) labels << l->text();
    for (const char* l : {"&Wildcards", "&Input Files:", "Decode &Queue:", "Current Directory:"})
      QVERIFY2(labels.contains(QString::fromLatin1(l)), l);

    QStringList titles;
    // Counts only the actions that open a popup, so anything else on the bar is passed over.
    for (QAction* a : mw->Menu()->actions())
      if (a->menu()) titles << a->text();
    QCOMPARE(titles, QStringList({"&File", "&Edit", "&Decoding", "&View", "&Options", "&Help"}));
    QAction* helpTitle = mw->Menu()->actions().last();
    // Help stands at the right end of the bar: its right edge must lie within about ten pixels of
    // the bar's own.
    QVERIFY(mw->Menu()->actionGeometry(helpTitle).right() > mw->Menu()->width() - 10);

    struct Item {
      int id;
      const char* text;
      bool enabled;
    } items[] = {
        {500, "Directory...\tCtrl+D", true},
        {24340, "E&xit\tAlt+X", true},
        {505, "&Toggle On/Off\tF7", false},
        {502, "&Select all\tF8", false},
        {503, "Select &none\tF9", false},
        {501, "&Reverse toggle", false},
        {520, "&Begin decoding\tCtrl+B", true},
        {521, "&Scan highlighted files", true},
        {522, "&Add to queue\tCtrl+A", true},
        {523, "&Remove from queue\tCtrl+R", true},
        {524, "Set &grouping and decode order\tCtrl+G", true},
        {510, "Highlighted file...\tCtrl+V", true},
        {511, "Highlighted file's options...\tCtrl+O", true},
        {512, "\"Previous status\" window", true},
        {530, "&Decoding...", true},
        {532, "D&irectories...", true},
        {901, "&Index\tF1", false},
        {902, "&Keyboard", false},
        {903, "&Commands", false},
        {904, "&Procedures", false},
        {905, "&Using help", false},
        {590, "&About...", true},
    };
    for (const Item& it : items) {
      const QAction* a = mw->MenuItem(it.id);
      QVERIFY2(a, qPrintable(QString::number(it.id)));
      QCOMPARE(a->text(), QString::fromLatin1(it.text));
      // 510 and 511 follow the focus, which starts in the wildcard box.
      if (it.id != 510 && it.id != 511) QCOMPARE(a->isEnabled(), it.enabled);
    }
  }

  // The expected names are in the order of the list, which ignores case: Beta.UUE stands between
  // alpha.uue and delta.txt, and Zeta.uue comes last. In a plain byte order both capitals would
  // come first.
  void listsByWildcard_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("two patterns") << "*.uue *.txt"
                                  << QStringList{"alpha.uue", "Beta.UUE",  "delta.txt", "multi.uue",
                                                 "notes.TXT", "scan0.uue", "scan1.uue", "scan2.uue",
                                                 "scan3.uue", "scan4.uue", "scan5.uue", "scan6.uue",
                                                 "scan7.uue", "scan8.uue", "scan9.uue", "with space.uue",
                                                 "Zeta.uue"};
    QTest::newRow("question mark") << "r?.dat" << QStringList{"r0.dat", "r1.dat", "r2.dat", "r3.dat"};
    // Both patterns match alpha.uue, so a list made by simply joining the matches of each pattern
    // would show it twice.
    QTest::newRow("matched twice, listed once") << "alpha.uue a*.uue" << QStringList{"alpha.uue"};
    QTest::newRow("empty pieces") << "  alpha.uue  " << QStringList{"alpha.uue"};
    // The directory part of the pattern is used for finding the file but is not shown in the list.
    QTest::newRow("another directory") << "sub/*.uue" << QStringList{"inner.uue"};
    QTest::newRow("nothing") << "*.zzz" << QStringList{};
  }

  void listsByWildcard() {
    QFETCH(QString, pattern);
    QFETCH(QStringList, listed);
    typeWildcard(pattern);
    // The window's own copy of the pattern has to follow the box with no Enter pressed.
    QCOMPARE(mw->wildcard, pattern);
    QCOMPARE(texts(input()), listed);
    const QByteArray dir = QFile::encodeName(files.path()) + '/';
    for (int i = 0; i < input()->count(); ++i) {
      const Fnames* rec = recordAt(input(), i);
      QCOMPARE(QByteArray(rec->fname), QFile::encodeName(listed[i]));
      QCOMPARE(QByteArray(rec->inpath), dir);  // also for another directory's names
      QCOMPARE(QByteArray(rec->outpath), dir);
      QCOMPARE(rec->inpath, recordAt(input(), 0)->inpath);  // one shared string
    }
  }

  void typingRebuildsAtEveryKeystroke() {
    typeWildcard(QString());
    // An empty pattern lists nothing, which gives the loop below a known start.
    QCOMPARE(input()->count(), 0);
    QList<int> counts;
    for (QChar c : QStringLiteral("*.txt")) {
      QTest::keyClick(wildcardBox()->lineEdit(), c.toLatin1());
      counts << input()->count();
    }
    // Asks Qt for the number rather than writing it down, so adding a file to the tree does not
    // break the test. QDir::Files leaves out the directory sub and, without QDir::Hidden, the
    // hidden file.
    const int all = QDir(files.path()).entryList(QDir::Files).size();  // all but the hidden one
    // One count for each key: "*" matches every visible file, "*.", "*.t" and "*.tx" match none,
    // and "*.txt" matches delta.txt and notes.TXT.
    QCOMPARE(counts, QList<int>({all, 0, 0, 0, 2}));
    QCOMPARE(texts(input()), QStringList({"delta.txt", "notes.TXT"}));
  }

  void queueAndUnqueueByButton() {
    typeWildcard("*.uue");
    const int before = input()->count();
    selectRows(input(), {0, input()->count() - 1});  // alpha.uue and Zeta.uue
    // The pointers are taken before the move, to be compared with what the queue holds after it.
    Fnames* alpha = recordAt(input(), 0);
    Fnames* zeta = recordAt(input(), input()->count() - 1);
    QTest::mouseClick(button(100), Qt::LeftButton);
    QCOMPARE(texts(queue()), QStringList({"alpha.uue", "Zeta.uue"}));
    QCOMPARE(recordAt(queue(), 0), alpha);
    QCOMPARE(recordAt(queue(), 1), zeta);
    QCOMPARE(input()->count(), before - 2);
    QVERIFY(selectedRows(input()).isEmpty());
    QVERIFY(selectedRows(queue()).isEmpty());

    // The record travels with its item, findings and all; only a rebuild of
    // the input list replaces it with a fresh one.
    clickRow(queue(), 0);
    choose(521);
    QCOMPARE(alpha->scanstatus, 1);
    QTest::mouseClick(button(103), Qt::LeftButton);
    QCOMPARE(texts(queue()), QStringList({"Zeta.uue"}));
    // The name returns to its sorted place at the top, not to the end of the list.
    QCOMPARE(input()->item(0)->text(), QStringLiteral("alpha.uue"));
    QCOMPARE(recordAt(input(), 0), alpha);
    QCOMPARE(alpha->scanstatus, 1);
    // Two rounds of typing rebuild the input list several times. The pointer in alpha must not be
    // followed after this, since its record went with the old list.
    typeWildcard("*.uu");
    typeWildcard("*.uue");
    QCOMPARE(input()->item(0)->text(), QStringLiteral("alpha.uue"));
    QCOMPARE(recordAt(input(), 0)->scanstatus, 0);
    // The rebuild leaves out queued names, so Zeta.uue is in one list and not in both.
    QVERIFY(!texts(input()).contains("Zeta.uue"));  // still queued
  }

  // Keys and modifiers are stored as int, a type the test table knows without any registration,
  // and are cast back to the Qt types when used.
  void queueAndUnqueueByKeys_data() {
    QTest::addColumn<int>("addKey");
    QTest::addColumn<int>("addMods");
    QTest::addColumn<int>("removeKey");
    QTest::addColumn<int>("removeMods");
    QTest::newRow("Ctrl+A, Ctrl+R") << int(Qt::Key_A) << int(Qt::ControlModifier) << int(Qt::Key_R)
                                    << int(Qt::ControlModifier);
    QTest::newRow("Alt+Right, Alt+Left")
        << int(Qt::Key_Right) << int(Qt::AltModifier) << int(Qt::Key_Left) << int(Qt::AltModifier);
  }

  void queueAndUnqueueByKeys() {
    QFETCH(int, addKey);
    QFETCH(int, addMods);
    QFETCH(int, removeKey);
    QFETCH(int, removeMods);
    typeWildcard("r?.dat");
    selectRows(input(), {1, 2});
    keyToFocus(Qt::Key(addKey), Qt::KeyboardModifiers(addMods));
    QCOMPARE(texts(queue()), QStringList({"r1.dat", "r2.dat"}));
    QCOMPARE(texts(input()), QStringList({"r0.dat", "r3.dat"}));
    // The accelerators come before the keys of whatever has the focus, even
    // an edit field's own Ctrl+A and Alt+arrows.
    clickRow(queue(), 0);
    // Moves the focus out of the queue after a row there was highlighted. The remove command must
    // still work on the queue's selection.
    QTest::mouseClick(wildcardBox()->lineEdit(), Qt::LeftButton);
    keyToFocus(Qt::Key(removeKey), Qt::KeyboardModifiers(removeMods));
    QCOMPARE(texts(queue()), QStringList({"r2.dat"}));
    // r1.dat goes back between r0.dat and r3.dat, by name.
    QCOMPARE(texts(input()), QStringList({"r0.dat", "r1.dat", "r3.dat"}));
    QCOMPARE(mw->wildcard, QStringLiteral("r?.dat"));
  }

  void queueAndUnqueueByDragging() {
    typeWildcard("r?.dat");
    Fnames* r2 = recordAt(input(), 2);
    dragRow(input(), 2, queue());
    QCOMPARE(texts(queue()), QStringList({"r2.dat"}));
    QCOMPARE(recordAt(queue(), 0), r2);
    QCOMPARE(texts(input()), QStringList({"r0.dat", "r1.dat", "r3.dat"}));
    // The way back needs no special handling in the test: the queue holds one item, so its row is
    // 0, and the name lands in its sorted place again.
    dragRow(queue(), 0, input());
    QVERIFY(texts(queue()).isEmpty());
    QCOMPARE(texts(input()), QStringList({"r0.dat", "r1.dat", "r2.dat", "r3.dat"}));
    QCOMPARE(recordAt(input(), 2), r2);
    // Two items highlighted by dragging over them, off to the queue and
    // back before letting go: a drop onto their own list, which changes
    // nothing.
    QWidget* vp = input()->viewport();
    // Worked out in the input list's coordinates, because that list receives all the moves of this
    // drag.
    const QPoint onQueue = vp->mapFromGlobal(queue()->viewport()->mapToGlobal(QPoint(20, 20)));
    const QPoint first = input()->visualItemRect(input()->item(0)).center();
    const QPoint second = input()->visualItemRect(input()->item(1)).center();
    QTest::mousePress(vp, Qt::LeftButton, {}, first);
    QTest::mouseMove(vp, second);
    // Checked while the button is still down, to be sure that two rows are highlighted before the
    // pointer leaves the list.
    QCOMPARE(selectedRows(input()), QList<int>({0, 1}));
    QTest::mouseMove(vp, onQueue);
    QTest::mouseMove(vp, second);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, second);
    QCOMPARE(texts(input()), QStringList({"r0.dat", "r1.dat", "r2.dat", "r3.dat"}));
    QVERIFY(texts(queue()).isEmpty());
  }

  void atMostAThousandMoveAtOnce() {
    // Changing the directory does not by itself matter to the test; the typing that follows builds
    // the list from the directory current at that time, so the order must stay.
    QVERIFY(QDir::setCurrent(many.path()));
    typeWildcard("*.x");
    QCOMPARE(input()->count(), 1005);
    // Gives the list the focus, without which F8 would select nothing.
    clickRow(input(), 0);
    keyToFocus(Qt::Key_F8);
    keyToFocus(Qt::Key_A, Qt::ControlModifier);
    // Of the 1005 highlighted files, m0000.x to m0999.x move in list order and the five from
    // m1000.x on stay behind.
    QCOMPARE(queue()->count(), 1000);
    QCOMPARE(queue()->item(999)->text(), QStringLiteral("m0999.x"));
    QCOMPARE(texts(input()), QStringList({"m1000.x", "m1001.x", "m1002.x", "m1003.x", "m1004.x"}));
    QCOMPARE(selectedRows(input()).size(), 5);  // the rest stay highlighted
  }

  void dialogKeyboardInterface() {
    typeWildcard("r?.dat");
    QTest::keyClick(wildcardBox()->lineEdit(), Qt::Key_I, Qt::AltModifier);  // "&Input Files:"
    QCOMPARE(QApplication::focusWidget(), input());
    // Nothing is highlighted after the focus arrives. One Down highlights the second row, so the
    // keyboard starts from the first.
    QTest::keyClick(input(), Qt::Key_Down);
    QCOMPARE(selectedRows(input()), QList<int>({1}));
    keyToFocus(Qt::Key_Return);  // the default button, "Add to Queue --->"
    QCOMPARE(texts(queue()), QStringList({"r1.dat"}));
    keyToFocus(Qt::Key_Q, Qt::AltModifier);  // "Decode &Queue:"
    QCOMPARE(QApplication::focusWidget(), queue());
    keyToFocus(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button(103));
    // Button 102 lies below button 103 in the window, so Down leads to it and Up leads back.
    keyToFocus(Qt::Key_Down);  // the arrows go from button to button
    QCOMPARE(QApplication::focusWidget(), button(102));
    keyToFocus(Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), button(103));
    keyToFocus(Qt::Key_W, Qt::AltModifier);  // "&Wildcards"
    QCOMPARE(QApplication::focusWidget(), wildcardBox());
  }

  void queuedNameHidesItsNameInEveryDirectory() {
    typeWildcard("*.uue");
    clickRow(input(), 0);
    QCOMPARE(input()->item(0)->text(), QStringLiteral("alpha.uue"));
    QTest::mouseClick(button(100), Qt::LeftButton);
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    typeWildcard("*.uue");
    // Queued names are compared without their directory and without regard to case, so alpha.uue
    // from one directory hides ALPHA.uue in another.
    QCOMPARE(texts(input()), QStringList({"omega.uue"}));  // ALPHA.uue is hidden
    QCOMPARE(qobject_cast<QLabel*>(ChildWithId(mw, 200))->text(), elsewhere.path());
    QCOMPARE(texts(queue()), QStringList({"alpha.uue"}));
  }

  // Files dropped onto either list are queued as the command line queues
  // them; only local files count, and the drop copies, never moves.
  void filesDroppedFromAFileManagerAreQueued() {
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    typeWildcard("*.uue");
    // Of these five, the web address and the missing file are passed over. The other three are
    // queued in sorted order, not in the order they were dropped.
    const QList<QUrl> urls = {
        QUrl::fromLocalFile(files.filePath("alpha.uue")), QUrl("https://example.org/beta.uue"),
        QUrl::fromLocalFile(elsewhere.filePath("omega.uue")),
        QUrl::fromLocalFile(files.filePath("missing.uue")), QUrl::fromLocalFile(files.filePath("Zeta.uue"))};
    QCOMPARE(dropFromFileManager(queue()->viewport(), urls), Qt::CopyAction);
    // The first file's directory is listed, its queued files left out.
    QCOMPARE(QDir::currentPath(), files.path());
    QCOMPARE(qobject_cast<QLabel*>(ChildWithId(mw, 200))->text(), files.path());
    QCOMPARE(texts(queue()), QStringList({"alpha.uue", "omega.uue", "Zeta.uue"}));
    QVERIFY(!texts(input()).contains("alpha.uue"));
    QVERIFY(texts(input()).contains("Beta.UUE"));
    for (int i = 0; i < queue()->count(); ++i) {
      const Fnames* rec = recordAt(queue(), i);
      // Each queued record keeps the directory its own file came from, whichever directory is
      // being listed.
      const QString dir = queue()->item(i)->text() == "omega.uue" ? elsewhere.path() : files.path();
      QCOMPARE(QString::fromLocal8Bit(rec->inpath), dir + "/");
      QCOMPARE(QString::fromLocal8Bit(rec->fname.c_str()), queue()->item(i)->text());
    }
    // Dropped again, onto the input list this time: a file is queued once.
    QCOMPARE(dropFromFileManager(input()->viewport(),
                                 {QUrl::fromLocalFile(files.filePath("Zeta.uue")),
                                  QUrl::fromLocalFile(files.filePath("gamma.b64"))},
                                 Qt::LinkAction | Qt::MoveAction),
             Qt::LinkAction);
    QCOMPARE(texts(queue()), QStringList({"alpha.uue", "gamma.b64", "omega.uue", "Zeta.uue"}));

    // The lists' own dragging still works after a drop from outside.
    typeWildcard("r?.dat");
    dragRow(input(), 1, queue());
    QCOMPARE(texts(queue()), QStringList({"alpha.uue", "gamma.b64", "omega.uue", "r1.dat", "Zeta.uue"}));
    // Row 3 of the queue is r1.dat, after alpha.uue, gamma.b64 and omega.uue.
    dragRow(queue(), 3, input());
    QCOMPARE(texts(input()), QStringList({"r0.dat", "r1.dat", "r2.dat", "r3.dat"}));
  }

  // A folder is made the current directory and listed with the wildcard in
  // the box, as Directory... would; the queue stays as it was.
  void aDroppedFolderIsListed() {
    typeWildcard("*.uue");
    clickRow(input(), 0);
    QTest::mouseClick(button(100), Qt::LeftButton);
    QCOMPARE(texts(queue()), QStringList({"alpha.uue"}));
    // The ftp address is not local and is passed over; of the two local folders the first, sub, is
    // listed and the other is ignored.
    QCOMPARE(dropFromFileManager(input()->viewport(),
                                 {QUrl("ftp://example.org/pub/"), QUrl::fromLocalFile(files.filePath("sub")),
                                  QUrl::fromLocalFile(elsewhere.path())}),
             Qt::CopyAction);
    QCOMPARE(QDir::currentPath(), files.filePath("sub"));
    QCOMPARE(qobject_cast<QLabel*>(ChildWithId(mw, 200))->text(), files.filePath("sub"));
    QCOMPARE(texts(input()), QStringList({"inner.uue"}));
    QCOMPARE(mw->wildcard, QStringLiteral("*.uue"));
    QCOMPARE(texts(queue()), QStringList({"alpha.uue"}));
    // Files and a folder together: the files are queued, the folder listed.
    QCOMPARE(dropFromFileManager(mw, {QUrl::fromLocalFile(elsewhere.path()),
                                      QUrl::fromLocalFile(files.filePath("sub/inner.uue"))}),
             Qt::CopyAction);
    QCOMPARE(QDir::currentPath(), elsewhere.path());
    QCOMPARE(texts(queue()), QStringList({"alpha.uue", "inner.uue"}));
    QCOMPARE(texts(input()), QStringList({"omega.uue"}));  // ALPHA.uue is queued by name
  }

  // Refused, and nothing changes: no local file, only a move offered (the
  // file manager would delete what it thinks was moved), a grouping session
  // on, a modal dialog open.
  void dropsThatAreNotTaken() {
    typeWildcard("*.uue");
    // Kept to show at the end that none of the refused drops changed the list.
    const QStringList listed = texts(input());
    const QList<QUrl> alpha = {QUrl::fromLocalFile(files.filePath("alpha.uue"))};
    const QList<QUrl> sub = {QUrl::fromLocalFile(files.filePath("sub"))};
    QCOMPARE(dropFromFileManager(queue()->viewport(), {QUrl("https://example.org/a.uue")}), Qt::IgnoreAction);
    QCOMPARE(dropFromFileManager(queue()->viewport(), {}), Qt::IgnoreAction);
    QCOMPARE(dropFromFileManager(queue()->viewport(), alpha, Qt::MoveAction), Qt::IgnoreAction);
    // The same command starts and ends the grouping session, so it is sent again once the refusals
    // are checked.
    choose(524);
    QVERIFY(mw->Grouping == 1);
    QCOMPARE(dropFromFileManager(queue()->viewport(), alpha), Qt::IgnoreAction);
    QCOMPARE(dropFromFileManager(input()->viewport(), sub), Qt::IgnoreAction);
    choose(524);
    QVERIFY(mw->Grouping == 0);
    // Starts as the wrong answer, so the test fails if the dialog never opens and the drop is
    // never tried.
    Qt::DropAction behindModal = Qt::CopyAction;
    // Must be arranged before the command is chosen: the command does not return until the dialog
    // is closed, so the drop has to happen from inside it.
    answerModal([&](QWidget* dialog) {
      behindModal = dropFromFileManager(queue()->viewport(), alpha);
      // Leaves the dialog without a choice, so the current directory must stay the same.
      qobject_cast<QDialog*>(dialog)->reject();
    });
    choose(500);
    QCOMPARE(behindModal, Qt::IgnoreAction);
    QCOMPARE(QDir::currentPath(), files.path());
    QCOMPARE(texts(input()), listed);
    QVERIFY(texts(queue()).isEmpty());
    // And taken again once nothing stands in the way.
    QCOMPARE(dropFromFileManager(queue()->viewport(), alpha), Qt::CopyAction);
    QCOMPARE(texts(queue()), QStringList({"alpha.uue"}));
  }

  // A long current directory is shown cut at its left end, so that the
  // directory itself stays in sight; its tooltip holds the whole path.
  void longCurrentDirectoryIsCutAtItsStart() {
    // The two folder names of 60 letters make the path longer than the label can show.
    const QString deep = elsewhere.path() + "/" + QString(60, 'a') + "/" + QString(60, 'b') + "/the-end";
    QVERIFY(QDir().mkpath(deep));
    QVERIFY(QDir::setCurrent(deep));
    typeWildcard("*.uue");
    auto* shown = qobject_cast<QLabel*>(ChildWithId(mw, 200));
    // The label still holds the whole path as its text. The cut is made when it is painted, so it
    // can only be seen in an image.
    QCOMPARE(shown->text(), deep);
    QCOMPARE(shown->toolTip(), deep);
    // What is painted differs from the start of the path cut at the right,
    // which a plain label would show.
    QImage painted(shown->size(), QImage::Format_ARGB32);
    shown->render(&painted);
    // A plain label with the same text, font, alignment and size, so that the two images differ in
    // how the text is cut.
    QLabel plain(deep);
    plain.setFont(shown->font());
    plain.setAlignment(shown->alignment());
    plain.resize(shown->size());
    QImage start(shown->size(), QImage::Format_ARGB32);
    plain.render(&start);
    QVERIFY(painted != start);
  }

  void selectionCommands() {
    typeWildcard("r?.dat");
    selectRows(input(), {0, 2});
    // The last row clicked is the current one.
    QCOMPARE(input()->currentRow(), 2);
    // Rows 0 and 2 go off, 1 and 3 go on, and the current row moves to 3. The F7 checks below
    // depend on that.
    choose(501);  // reverse toggle
    QCOMPARE(selectedRows(input()), QList<int>({1, 3}));
    QCOMPARE(input()->currentRow(), 3);
    keyToFocus(Qt::Key_C, Qt::ControlModifier);  // does nothing
    QCOMPARE(selectedRows(input()), QList<int>({1, 3}));
    QCOMPARE(input()->count(), 4);
    // Toggles the current row alone: row 3 goes off and leaves {1}, and a second F7 brings it
    // back.
    keyToFocus(Qt::Key_F7);
    QCOMPARE(selectedRows(input()), QList<int>({1}));
    keyToFocus(Qt::Key_F7);
    QCOMPARE(selectedRows(input()), QList<int>({1, 3}));
    keyToFocus(Qt::Key_F8);
    QCOMPARE(selectedRows(input()), QList<int>({0, 1, 2, 3}));
    keyToFocus(Qt::Key_F9);
    QVERIFY(selectedRows(input()).isEmpty());
    // The commands work on the list with the focus only.
    keyToFocus(Qt::Key_F8);
    // The focus is now in the wildcard box, so F9 has no list to work on and all four rows stay
    // highlighted.
    QTest::mouseClick(wildcardBox()->lineEdit(), Qt::LeftButton);
    keyToFocus(Qt::Key_F9);
    QCOMPARE(selectedRows(input()).size(), 4);
  }

  void menuStatesFollowTheFocus() {
    // The four selection commands and the two commands for the highlighted file. They are read
    // together so that one comparison covers the whole group.
    const QList<int> listItems{505, 502, 503, 501, 511, 510};
    auto enabled = [&] {
      QList<bool> e;
      for (int id : listItems) e << mw->MenuItem(id)->isEnabled();
      return e;
    };
    const QList<bool> on(listItems.size(), true), off(listItems.size(), false);
    clickRow(input(), 0);
    QCOMPARE(enabled(), on);
    // Opening a menu leaves them as they are.
    QTest::mouseClick(mw->Menu(), Qt::LeftButton, {},
                      mw->Menu()->actionGeometry(mw->Menu()->actions()[1]).center());
    QMenu* edit = mw->Menu()->actions()[1]->menu();
    QVERIFY(QTest::qWaitForWindowExposed(edit));
    QCOMPARE(enabled(), on);
    QTest::keyClick(edit, Qt::Key_Escape);
    QTRY_VERIFY(!edit->isVisible());
    // The first Escape goes back to the menu bar, the second leaves it.
    if (QApplication::focusWidget() == mw->Menu()) QTest::keyClick(mw->Menu(), Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), input());
    keyToFocus(Qt::Key_Tab);  // to "Add to Queue --->"
    QCOMPARE(QApplication::focusWidget(), button(100));
    QCOMPARE(enabled(), off);
    keyToFocus(Qt::Key_Tab);  // into the queue
    QCOMPARE(QApplication::focusWidget(), queue());
    QCOMPARE(enabled(), on);
    QTest::mouseClick(wildcardBox()->lineEdit(), Qt::LeftButton);
    QCOMPARE(enabled(), off);
    QTest::keyClicks(wildcardBox()->lineEdit(), "x");
    QCOMPARE(enabled(), off);
  }

  void acceleratorsFromTheAboutBox() {
    typeWildcard("r?.dat");
    clickRow(input(), 1);
    choose(590);
    choose(590);  // each use opens another
    // Both boxes are found as children of the main window, so deleting that window deletes any
    // that are still open.
    const QList<QDialog*> abouts = mw->findChildren<QDialog*>("AboutBox");
    QCOMPARE(abouts.size(), 2);
    QDialog* about = abouts.last();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QVERIFY(!about->isModal());
    QCOMPARE(about->windowTitle(), QStringLiteral("About Vyk For Windows"));
    QStringList labels;
    for (QLabel* l : about->findChildren<QLabel*>()) labels << l->text();
    QVERIFY(labels.contains("Vyk For Windows Version 1.00"));
    QVERIFY(labels.contains("Based On The Engine Designed For Vyk Version 2.73"));
    const auto* picture = about->findChild<QLabel*>("700");
    QVERIFY(picture && !picture->pixmap().isNull());
    QCOMPARE(picture->pixmap().size(), QSize(320, 200));

    // The accelerators have to be tried from another active window; otherwise the keys would go to
    // the main window and prove nothing.
    QApplication::setActiveWindow(about);
    QVERIFY(QTest::qWaitForWindowActive(about));
    // The row clicked before the boxes opened is still highlighted, and that is what gets queued.
    keyToFocus(Qt::Key_A, Qt::ControlModifier);  // reaches the main window
    QCOMPARE(texts(queue()), QStringList({"r1.dat"}));
    keyToFocus(Qt::Key_F8);  // the focus is not in a list: nothing to select
    QVERIFY(selectedRows(input()).isEmpty());

    // A QPointer turns null when its object is deleted, so this tells a deleted box from one that
    // is merely hidden. The deletion may come a little after the click, hence the wait.
    QPointer<QDialog> closed = about;
    QTest::mouseClick(about->findChild<QPushButton*>("1"), Qt::LeftButton);
    QTRY_VERIFY(closed.isNull());
    QCOMPARE(mw->findChildren<QDialog*>("AboutBox").size(), 1);
  }

  void statusLineMenuHelpAndLock() {
    StatusWatcher watch(mw->StatusBar);
    QMenuBar* bar = mw->Menu();
    // Menus by their place among the popups of the bar.
    auto open = [&](int index) -> QMenu* {
      QList<QAction*> titles;
      for (QAction* a : bar->actions())
        if (a->menu()) titles << a;
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(titles[index]).center());
      QMenu* m = titles[index]->menu();
      return QTest::qWaitForWindowExposed(m) ? m : nullptr;
    };
    // Moves the mouse over the item with this id and answers the text the status line then holds.
    // An id of 0 stands for a separator; with several of them the pointer passes over each and
    // rests on the last.
    auto hover = [&](QMenu* m, int id) {
      for (QAction* a : m->actions())
        if (ControlId(a) == id || (id == 0 && a->isSeparator()))
          QTest::mouseMove(m, m->actionGeometry(a).center());
      return mw->StatusBar->CurrentString();
    };

    QMenu* file = open(0);
    QVERIFY(file);
    QCOMPARE(mw->StatusBar->CurrentString(), QStringLiteral("File management commands (open, save, etc.)"));
    QCOMPARE(hover(file, 24340), QStringLiteral("Exit Vyk For Windows"));
    // A separator has no help, so the text of the item before it must be cleared.
    QCOMPARE(hover(file, 0), QString());
    QCOMPARE(hover(file, 500), QStringLiteral("Change working directory"));
    QTest::keyClick(file, Qt::Key_Escape);
    QTRY_VERIFY(!file->isVisible());
    QCOMPARE(mw->StatusBar->CurrentString(), QString());

    QMenu* edit = open(1);
    QCOMPARE(mw->StatusBar->CurrentString(), QStringLiteral("Edit commands (Undo, Cut, Copy, etc.)"));
    QCOMPARE(hover(edit, 505), QStringLiteral("Toggle highlighted items on/off"));  // grayed, still helped
    QTest::keyClick(edit, Qt::Key_Escape);
    QMenu* decoding = open(2);
    // This popup has no help text of its own, and nothing may be left over from the Edit menu.
    QCOMPARE(mw->StatusBar->CurrentString(), QString());
    QCOMPARE(hover(decoding, 522), QStringLiteral("Add highlighted files to decode queue"));
    QTest::keyClick(decoding, Qt::Key_Escape);
    QMenu* help = open(5);
    QCOMPARE(hover(help, 590), QString());
    QTest::keyClick(help, Qt::Key_Escape);
    QTRY_VERIFY(!help->isVisible());

    // A locked text stays while the menus are used; a scan's text frees it.
    mw->StatusBar->DisplayString(QStringLiteral("Set file number 1 of this decode group by clicking on it."),
                                 TStatusBar::Locking);
    file = open(0);
    hover(file, 24340);
    QTest::keyClick(file, Qt::Key_Escape);
    QTRY_VERIFY(!file->isVisible());
    QCOMPARE(mw->StatusBar->CurrentString(),
             QStringLiteral("Set file number 1 of this decode group by clicking on it."));
    typeWildcard("scan0.uue");
    clickRow(input(), 0);
    choose(521);
    QCOMPARE(mw->StatusBar->CurrentString(), QStringLiteral("Scanning complete."));
    QVERIFY(!mw->StatusBar->IsLocked());
    // Looks at what was painted, not just at the text that was set. The entry comes from the first
    // visit to the File menu, as the second took place under the lock.
    QVERIFY(watch.seen.contains(QStringLiteral("Exit Vyk For Windows")));
  }

  void scanningHighlightedFiles() {
    typeWildcard("scan*.uue");
    QCOMPARE(input()->count(), 10);
    selectRows(input(), {3, 7});
    // Sets the global to a known value and remembers it. The scan may use it on the way but has to
    // give it back as it was.
    const int pointerBefore = pointer = 0;
    StatusWatcher watch(mw->StatusBar);
    // While the first file is scanned, whatever would free or move a record
    // is refused, and the hourglass shows.
    bool checked = false;
    bool firedDuringScan = false;
    watch.onPaint = [&](const QString& text) {
      if (checked || !text.startsWith("Scanning scan3")) return;
      checked = true;
      QVERIFY(mw->EngineBusy());
      QCOMPARE(
          QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::ArrowCursor,
          Qt::WaitCursor);
      QVERIFY(!button(100)->isEnabled());
      QVERIFY(!button(102)->isEnabled());
      QVERIFY(!wildcardBox()->isEnabled());
      for (int id : {500, 511, 520, 521, 522, 523}) QVERIFY(!mw->MenuItem(id)->isEnabled());
      // The key is sent although its menu item is disabled, to show that the accelerator is
      // refused as well.
      keyToFocus(Qt::Key_A, Qt::ControlModifier);
      // Puts a drop together by hand and sends it straight to the window, past the disabled
      // controls. The window itself has to refuse it, or a record would move while the scanner is
      // using it.
      DROPSTRUCT drop;
      drop.hSource = input();
      drop.hDest = queue();
      TDropEvent ev(&drop);
      QCoreApplication::sendEvent(mw, &ev);
      QCOMPARE(queue()->count(), 0);
      QCOMPARE(input()->count(), 10);
      // Window events keep flowing while the file is read.
      QTimer::singleShot(0, [&] { firedDuringScan = mw->EngineBusy(); });
    };
    // The pump lets events through at most every 20 ms: give it that room.
    QTest::qWait(25);
    choose(521);
    QVERIFY(checked);
    QVERIFY(firedDuringScan);
    // The numbers count the highlighted files, not the rows of the list: row 3 is file 1 and row 7
    // is file 2, out of 2.
    QCOMPARE(watch.seen, QStringList({"Scanning scan3.uue -> File #1 out of 2",
                                      "Scanning scan7.uue -> File #2 out of 2", "Scanning complete."}));
    for (int i = 0; i < 10; ++i) {
      const Fnames* rec = recordAt(input(), i);
      // Only the two highlighted records carry a result. None may keep the scanning option or stay
      // in the working list, where a later rebuild would leave a pointer to a deleted record.
      QCOMPARE(rec->scanstatus, (i == 3 || i == 7) ? 1 : 0);
      QCOMPARE(rec->options & OptScanning, 0);
      QVERIFY(!inWorkingList(rec));
    }
    QCOMPARE(pointer, pointerBefore);
    QVERIFY(!mw->EngineBusy());
    QVERIFY(button(100)->isEnabled() && wildcardBox()->isEnabled());
    QVERIFY(mw->MenuItem(521)->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  void scanStopsAtAFileThatCannotBeOpened_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("statusAfter");
    // The first file scans normally and its text stays on the line. The second fails before its
    // own text is shown, so neither "File #2" nor "Scanning complete." appears.
    QTest::newRow("file gone") << "scan0.uue vanish.uue"
                               << "vanish.uue"
                               << "Scanning scan0.uue -> File #1 out of 2";
    // The list shows inner.uue with the current directory as its path, so the very first open
    // fails and the status line stays empty.
    QTest::newRow("another directory's name") << "sub/*.uue" << QString() << QString();
  }

  void scanStopsAtAFileThatCannotBeOpened() {
    QFETCH(QString, pattern);
    QFETCH(QString, removed);
    QFETCH(QString, statusAfter);
    // Written for every row of the table, since the first row removes it.
    QVERIFY(writeFile(files.filePath("vanish.uue"), "begin 644 v\nend\n"));
    typeWildcard(pattern);
    QVERIFY(input()->count() > 0);
    // Removed after the list was built, so that the name is still there to be highlighted.
    if (!removed.isEmpty()) QVERIFY(QFile::remove(files.filePath(removed)));
    clickRow(input(), 0);
    keyToFocus(Qt::Key_F8);
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Arranged before the scan starts, because the scan waits in the message box until it is
    // answered. The text, title and icon are copied out, as the box may be gone afterwards.
    answerModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      QVERIFY(box);
      text = box->text();
      title = box->windowTitle();
      icon = box->icon();
      box->button(QMessageBox::Ok)->click();
    });
    choose(521);
    QCOMPARE(text, QStringLiteral("Error occured on open"));
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(mw->StatusBar->CurrentString(), statusAfter);
    QVERIFY(!mw->EngineBusy());
    // An early end must also undo the hourglass and the busy state, just as a complete scan does.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  void viewCommandOpensTheFileWhole() {
    const QString log = scratch.filePath("viewer.log");
    const QString script = scratch.filePath("viewer.sh");
    // The script writes the number of its arguments and the first of them to a temporary file and
    // then renames it. The log therefore appears complete, and waiting for it to exist is enough
    // before reading it.
    QVERIFY(writeFile(script, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" '" +
                                  QFile::encodeName(log) + "'\n"));
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("VYK_VIEWER", QFile::encodeName(script));
    typeWildcard("with*");
    clickRow(input(), 0);
    keyToFocus(Qt::Key_V, Qt::ControlModifier);
    // The viewer runs as a process of its own, so the key press returns before the log is there.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 20000);
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // A count of 1 shows that the path with its space arrived as one argument; split at the space
    // it would be 2.
    QCOMPARE(f.readAll(), "1|" + QFile::encodeName(files.filePath("with space.uue")));
  }

  void startsInTheSettingsInputDirectory() {
    // The window from init() has already read its settings, so this test closes it and makes its
    // own starts.
    delete mw;
    mw = app->MainWindow = nullptr;
    // No settings yet: a first run (both of its questions answered No),
    // and the file is written.
    QVERIFY(QFile::remove(scratch.filePath("vyk4win.ini")));
    {
      auto no = [](QWidget* w) { static_cast<QMessageBox*>(w)->button(QMessageBox::No)->click(); };
      // Must exist before the window is opened, as the questions are asked during the start and
      // would block it. Its scope ends before the second start, which should ask nothing.
      ModalScript questions({no, no});
      QVERIFY(openMainWindow());
      QCOMPARE(questions.answered(), 2);
    }
    QVERIFY(mw->firstRun);
    QFile ini(scratch.filePath("vyk4win.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    // The first start records that it has happened, so that the next one does not ask again.
    QVERIFY(ini.readAll().contains("First Exec=NO"));
    ini.close();
    delete mw;
    mw = app->MainWindow = nullptr;
    QVERIFY(writeFile(scratch.filePath("vyk4win.ini"),
                      "[Default Directories]\nInput=" + QFile::encodeName(elsewhere.path()) +
                          "\nOutput=\n[Misc]\nFirst Exec=NO\n"));
    QVERIFY(openMainWindow());
    QVERIFY(!mw->firstRun);
    QCOMPARE(QDir::currentPath(), elsewhere.path());
    QCOMPARE(qobject_cast<QLabel*>(ChildWithId(mw, 200))->text(), elsewhere.path());
    // Both files show, ALPHA.uue too, because nothing is queued after a fresh start.
    QCOMPARE(texts(input()), QStringList({"ALPHA.uue", "omega.uue"}));
  }

  void recordsLiveAndDieWithTheirItems() {
    typeWildcard("multi.uue");
    // Warm up, then scan and rebuild many times over: the records of the
    // input list and the sections the scanner chained from them must all go.
    auto cycle = [&] {
      // One round: the scan chains a second record to multi.uue, the added "x" makes a pattern
      // that matches nothing and empties the list, and Backspace lists the file again with a new
      // record.
      clickRow(input(), 0);
      choose(521);
      QVERIFY(recordAt(input(), 0)->nextFname);
      QTest::keyClick(wildcardBox()->lineEdit(), 'x');
      QTest::keyClick(wildcardBox()->lineEdit(), Qt::Key_Backspace);
    };
    // The first rounds fill caches and let the heap settle, which would otherwise look like a
    // leak.
    for (int i = 0; i < 50; ++i) cycle();
    // The bytes currently handed out by malloc, as counted by glibc.
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 1500; ++i) cycle();
    const size_t after = mallinfo2().uordblks;
    // 128 KiB over 1500 rounds is about 87 bytes a round, so a larger block lost in every round
    // exceeds the limit. The limit is added to the first figure rather than subtracting the two,
    // as they are unsigned and the use may also have gone down.
    QVERIFY2(after < before + 128 * 1024,
             qPrintable(QStringLiteral("grew by %1 bytes").arg(qlonglong(after) - qlonglong(before))));
  }
};

// Written out instead of using QTEST_MAIN, which would create a plain QApplication where the tests
// need a TVykApp. The application is constructed first and so outlives the test object that points
// to it. The result of the run becomes the exit status.
int main(int argc, char** argv) {
  TVykApp app(argc, argv);
  MainWinTest test(&app);
  return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwin.moc"
