// The options dialogs and the directory dialog, opened from the main window
// and driven through their real controls: what OK and Cancel leave in the
// globals, in the settings file and in the current directory; and the small
// mends of the windows built before them.
#define QTEST_QPA_MOUSE_HANDLING
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <functional>

#include "guitest.h"
#include "profile.h"
#include "settings.h"
#include "structs.h"
#include "tdraglistbox.h"
#include "tfileexist.h"
#include "tmainwin.h"
#include "tstatusbar.h"
#include "tvykapp.h"
#include "winmisc.h"

namespace {

// Entry texts in row order, so a comparison with an expected list checks the sorting as well as
// the content.
QStringList texts(const QListWidget* lb) {
  QStringList t;
  for (int i = 0; i < lb->count(); ++i) t << lb->item(i)->text();
  return t;
}

// Each control carries its numeric id, written in decimal, as its object name: id 501 is found as
// "501". The result is null when no child has that name or when it is not a T, and most callers
// use it unchecked, so the type asked for must match the dialog.
template <class T = QWidget>
T* control(QWidget* dlg, int id) {
  return dlg->findChild<T*>(QString::number(id));
}

// A failed check in here leaves only this helper; the calling test runs on, with the failure
// recorded. On a control 200 pixels wide the click lands at x = min(100, 8) = 8, halfway down.
void click(QWidget* dlg, int id) {
  QWidget* w = control(dlg, id);
  QVERIFY2(w, qPrintable(QStringLiteral("no control %1").arg(id)));
  // Near the left: a check box answers only on its box and its text.
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(std::min(w->width() / 2, 8), w->height() / 2));
}

// A point on a list's entry that is in sight however long the entry is.
QPoint onEntry(const QListWidget* lb, const QListWidgetItem* item) {
  // The rectangle is in the coordinates of the list's viewport and follows the scroll position.
  // Clicks at this point must therefore go to viewport(), after any scrolling is done.
  const QRect r = lb->visualItemRect(item);
  return QPoint(r.left() + 8, r.center().y());
}

QString ini(const char* section, const char* key) {
  std::string buf(DefPathSize + 1, '\0');
  // The returned length cuts the text out of the buffer, since the rest of it is still filled with
  // NULs.
  const int n =
      GetPrivateProfileString(section, key, "<none>", buf.data(), static_cast<int>(buf.size()), iniFileName);
  return QFile::decodeName(QByteArray(buf.data(), n));
}

// Ends a dialog the way a row names it: "ok", "cancel", "escape" or "close"
// (the window's close box).
void endDialog(QDialog* dlg, const QString& how) {
  // Any word other than the first three closes the window, so a misspelt row would silently test
  // the close box. Escape is sent to the widget with the focus, as a real key press would be, and
  // has to find its way up to the dialog from there.
  if (how == "ok")
    click(dlg, 1);
  else if (how == "cancel")
    click(dlg, 2);
  else if (how == "escape")
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dlg, Qt::Key_Escape);
  else
    dlg->close();
}

}  // namespace

// Qt Test runs initTestCase() once, then init(), one test row and cleanup() for every row. The
// file tree in `walk` is shared by all rows and no test changes it, whereas the main window and
// the settings file are made anew each time. The option globals outlive a row, so tests set those
// they depend on. Dialogs are modal: a test hands withDialog() a way to open one and a body that
// works its controls, then checks globals, file and directory after it has ended.
class OptionsTest : public QObject {
  Q_OBJECT

 public:
  // VYK_INI names the same file that init() writes before each test. It is set here, before any
  // slot can run and therefore before the first InitInstance().
  explicit OptionsTest(TVykApp* a) : app(a) {
    qputenv("VYK_INI", QFile::encodeName(scratch.filePath("vyk4win.ini")));
  }

 private:
  TVykApp* app;
  // Holds the settings file, kept apart from `walk` because the tests compare the listing of that
  // tree entry by entry and an extra file would break them. Both directories are deleted along
  // with this object.
  QTemporaryDir scratch;
  QTemporaryDir walk;
  // The directory the program was started in; cleanup() goes back to it after every row, so the
  // process does not stay inside the temporary tree.
  QString startDir;
  QString longDir;
  // Valid only between init() and cleanup(), which deletes the window after each row.
  TMainWin* mw = nullptr;

  // The main window's list of input files. Its item data are pointers to Fnames records.
  TDragListBox* input() const { return mw->ListBox(105); }

  // Waits until the window is active, not merely exposed, because the tests send keys to whatever
  // widget has the focus. False when no window was made or when it did not come up in time.
  bool openMainWindow() {
    app->InitInstance();
    mw = app->MainWindow;
    if (!mw || !QTest::qWaitForWindowExposed(mw)) return false;
    QApplication::setActiveWindow(mw);
    return QTest::qWaitForWindowActive(mw);
  }

  // Runs the modal dialog that `open` brings up through `body`; a dialog
  // that `body` left open (a failed check) is cancelled, so that a fault
  // never hangs the test. False when no dialog came.
  bool withDialog(const std::function<void()>& open, const std::function<void(QDialog*)>& body) {
    // The handler has to be in place before open() is called, since open() does not return until
    // the modal dialog has ended. A failed check inside `body` returns from `body` alone, and the
    // code after it still runs. `came` stays false if the modal window is not a QDialog.
    bool came = false;
    answerModal([&](QWidget* w) {
      auto* dlg = qobject_cast<QDialog*>(w);
      if (!dlg) return;
      came = true;
      QApplication::setActiveWindow(dlg);
      if (!QTest::qWaitForWindowActive(dlg)) qWarning("dialog not active");
      body(dlg);
      if (dlg->isVisible()) dlg->reject();
    });
    open();
    return came;
  }

  // Triggering a disabled action does nothing at all, so the enabled state is checked first to
  // make the cause of a missing dialog plain.
  void choose(int id) {
    QAction* a = mw->MenuItem(id);
    QVERIFY(a && a->isEnabled());
    a->trigger();
  }

  // Goes to the focused widget when there is one, so the shortcut must work from inside a list or
  // an edit and not just from the bare window.
  void ctrlD() {
    QWidget* f = QApplication::focusWidget();
    QTest::keyClick(f ? f : mw, Qt::Key_D, Qt::ControlModifier);
  }

  QString pathShown(QDialog* dlg) const { return control<QLabel>(dlg, 103)->text(); }

  // Directory entries are written with their brackets, as in "[sub]". Exactly one must match;
  // otherwise the failure message shows the whole list.
  void doubleClickEntry(QDialog* dlg, const QString& entry) {
    auto* dirs = control<QListWidget>(dlg, 501);
    const QList<QListWidgetItem*> found = dirs->findItems(entry, Qt::MatchExactly);
    QVERIFY2(found.size() == 1, qPrintable(entry + " in " + texts(dirs).join(',')));
    // Scrolling comes first because onEntry() takes the position the entry has at that moment; a
    // click at an out-of-sight position would miss it.
    dirs->scrollToItem(found[0]);
    QTest::mouseDClick(dirs->viewport(), Qt::LeftButton, {}, onEntry(dirs, found[0]));
  }

  // Walks the list with the keys alone: Home, then Down until the entry is current, then Enter.
  // The loop presses Down at most count() times, so a missing entry ends in a failed comparison
  // and not in an endless loop.
  void enterByKeyboard(QDialog* dlg, const QString& entry) {
    auto* dirs = control<QListWidget>(dlg, 501);
    QTest::keyClick(dlg, Qt::Key_D, Qt::AltModifier);  // "&Directory"
    QCOMPARE(QApplication::focusWidget(), dirs);
    QTest::keyClick(dirs, Qt::Key_Home);
    for (int i = 0; i < dirs->count() && dirs->currentItem()->text() != entry; ++i)
      QTest::keyClick(dirs, Qt::Key_Down);
    QCOMPARE(dirs->currentItem()->text(), entry);
    QTest::keyClick(dirs, Qt::Key_Return);
  }

 private slots:
  // Builds the tree once for all tests. Each entry stands for one rule of the listings: mixed
  // letter case for the sorting, dot names and a FIFO that must not appear, and links that must
  // appear as what they point to.
  void initTestCase() {
    // Must be read before the first init(), which makes `walk` the current directory.
    startDir = QDir::currentPath();
    const QString d = walk.path() + QLatin1Char('/');
    QVERIFY(writeFile(d + "a.txt", "a\n"));
    QVERIFY(writeFile(d + "B.uue", "b\n"));
    QVERIFY(writeFile(d + ".hidden.txt", "h\n"));
    QVERIFY(QFile::link(d + "a.txt", d + "tolink"));
    // A FIFO is neither a plain file nor a directory, so it belongs in neither list of the dialog.
    QVERIFY(mkfifo(QFile::encodeName(d + "pipe").constData(), 0600) == 0);
    QDir root(walk.path());
    for (const char* sub : {"sub", "Sub2", ".hiddendir"}) QVERIFY(root.mkdir(sub));
    QVERIFY(writeFile(d + "sub/inner.txt", "i\n"));
    QVERIFY(QFile::link(d + "sub", d + "dirlink"));
    // Deeper than any short fixed buffer would hold.
    longDir = d + QString(120, 'L') + "/" + QString(120, 'M');
    QVERIFY(root.mkpath(longDir));
    QVERIFY(writeFile(longDir + "/deep.txt", "d\n"));
  }

  // The directory and the settings file are put in place before the window opens, because the
  // window lists the current directory when it starts. Rewriting the settings each time keeps one
  // row's saved options from reaching the next.
  void init() {
    QVERIFY(QDir::setCurrent(walk.path()));
    QVERIFY(writeSettingsOfAnEarlierStart(scratch.filePath("vyk4win.ini")));
    QVERIFY(openMainWindow());
  }

  // Runs after failed tests too. The window, whose list entries carry Fnames pointers, is gone
  // before clearFnames() is called, and both pointers to it are cleared so that neither is left
  // dangling until the next init().
  void cleanup() {
    delete mw;
    mw = app->MainWindow = nullptr;
    clearFnames();
    QDir::setCurrent(startDir);
  }

  // ------------------------------------------------------ Decoding Options

  void decodingOptions_data() {
    QTest::addColumn<QList<int>>("before");  // yesonall, strictChecking, mimeDecoding, detectCRC
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QList<int>>("after");
    QTest::newRow("OK without changes")
        << QList<int>{1, 1, 0, 1} << QList<int>{} << "ok" << QList<int>{1, 1, 0, 1};
    QTest::newRow("OK without changes, others")
        << QList<int>{2, 0, 1, 0} << QList<int>{} << "ok" << QList<int>{2, 0, 1, 0};
    QTest::newRow("Never Overwrite") << QList<int>{0, 1, 1, 1} << QList<int>{202} << "ok"
                                     << QList<int>{2, 1, 1, 1};
    // Button 201 makes the first value 1, and each of the boxes 100, 110 and 111 flips its own: 1
    // to 0, 0 to 1 and 1 to 0. That turns {0, 1, 0, 1} into {1, 0, 1, 0}.
    QTest::newRow("every control") << QList<int>{0, 1, 0, 1} << QList<int>{201, 100, 110, 111} << "ok"
                                   << QList<int>{1, 0, 1, 0};
    QTest::newRow("back to Ask For Rename")
        << QList<int>{2, 0, 0, 0} << QList<int>{200} << "ok" << QList<int>{0, 0, 0, 0};
    // The same clicks, ended in the three ways that must discard them; the values afterwards equal
    // those before.
    for (const char* end : {"cancel", "escape", "close"})
      QTest::newRow(qPrintable(QStringLiteral("changes, then %1").arg(end)))
          << QList<int>{0, 1, 0, 1} << QList<int>{202, 100, 110, 111} << end << QList<int>{0, 1, 0, 1};
    // Values only a hand-edited settings file holds: shown as Ask and as
    // checked, stored as 0 and 1.
    QTest::newRow("odd values, OK") << QList<int>{7, 5, 0, -1} << QList<int>{} << "ok"
                                    << QList<int>{0, 1, 0, 1};
    // Cancel must not tidy anything: 7, 5 and -1 stay in the globals and reach the settings file
    // just as they are.
    QTest::newRow("odd values, Cancel")
        << QList<int>{7, 5, 0, -1} << QList<int>{} << "cancel" << QList<int>{7, 5, 0, -1};
  }

  void decodingOptions() {
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, clicks);
    QFETCH(QString, end);
    QFETCH(QList<int>, after);
    // Set behind the settings file's back: only a write after the dialog
    // puts these values into it.
    yesonall = before[0];
    strictChecking = before[1];
    mimeDecoding = before[2];
    detectCRC = before[3];

    const bool came =
        withDialog([&] { choose(530); },
                   [&](QDialog* dlg) {
                     QCOMPARE(dlg->windowTitle(), QStringLiteral("Decoding Options"));
                     // Buttons 200 to 202 stand for the values 0 to 2. Anything else falls back to
                     // the first, so 7 is shown as button 200.
                     const int shown = before[0] == 1 || before[0] == 2 ? before[0] : 0;
                     for (int i = 0; i < 3; ++i)
                       QCOMPARE(control<QRadioButton>(dlg, 200 + i)->isChecked(), i == shown);
                     // In the order of before[1] to before[3]: strict checking, MIME, CRC.
                     const int boxes[3] = {100, 110, 111};
                     for (int i = 0; i < 3; ++i)
                       QCOMPARE(control<QCheckBox>(dlg, boxes[i])->isChecked(), before[1 + i] != 0);
                     for (int id : clicks) click(dlg, id);
                     endDialog(dlg, end);
                   });
    // Without this, a row that expects no change could pass its check of the globals although no
    // dialog had opened.
    QVERIFY(came);
    // The outer parentheses are needed: the preprocessor does not see braces as grouping and would
    // take the commas as separators of macro arguments.
    QCOMPARE((QList<int>{yesonall, strictChecking, mimeDecoding, detectCRC}), after);
    // Checked for cancelled rows as well. The globals were changed without writing the file, so
    // even after Cancel the file must have been brought up to date with them.
    QCOMPARE(ini("Misc", "Overwrite"), QString::number(after[0]));
    QCOMPARE(ini("Misc", "Strict Checking"), QString::number(after[1]));
    QCOMPARE(ini("Auto Checking", "MIME"), QString::number(after[2]));
    QCOMPARE(ini("Auto Checking", "CRC"), QString::number(after[3]));
  }

  // Both options start at 0, so that each mnemonic has a visible change to make. The dialog is
  // ended by Enter on a radio button, which must count as OK: the values checked at the end are
  // stored only then.
  void decodingOptionsMnemonics() {
    yesonall = 0;
    strictChecking = 0;
    QVERIFY(withDialog([&] { choose(530); },
                       [&](QDialog* dlg) {
                         // A mnemonic clicks its button as an animation, a moment later.
                         QTest::keyClick(dlg, Qt::Key_N, Qt::AltModifier);
                         // Polls until the button is checked; a plain QVERIFY here would run
                         // before the animated click is over.
                         QTRY_VERIFY(control<QRadioButton>(dlg, 202)->isChecked());
                         QTest::keyClick(dlg, Qt::Key_S, Qt::AltModifier);
                         QTRY_VERIFY(control<QCheckBox>(dlg, 100)->isChecked());
                         QTest::keyClick(dlg, Qt::Key_O,
                                         Qt::AltModifier);  // the group: into its checked button
                         QCOMPARE(QApplication::focusWidget(), control(dlg, 202));
                         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                       }));
    QCOMPARE(yesonall, 2);
    QCOMPARE(strictChecking, 1);
  }

  // --------------------------------------------------- Default Directories

  void defaultDirectories_data() {
    QTest::addColumn<QString>("inBefore");
    QTest::addColumn<QString>("outBefore");
    QTest::addColumn<QString>("typeIn");  // typed in place of the text; "-" leaves it
    QTest::addColumn<QString>("typeOut");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("inAfter");
    QTest::addColumn<QString>("outAfter");
    QTest::newRow("OK without changes") << "/Data/In"
                                        << "/data/out"
                                        << "-"
                                        << "-"
                                        << "ok"
                                        << "/Data/In"
                                        << "/data/out";
    // A path keeps the letter case typed: "/Tmp/DECODED" is another
    // directory than "/tmp/decoded" here.
    QTest::newRow("upper case and a trailing slash") << ""
                                                     << ""
                                                     << "-"
                                                     << "/Tmp/DECODED/"
                                                     << "ok"
                                                     << ""
                                                     << "/Tmp/DECODED";
    // The input loses its trailing slash, while the relative "Out" is kept as typed and not made
    // absolute.
    QTest::newRow("both") << "/x"
                          << "/y"
                          << "/Start/"
                          << "Out"
                          << "ok"
                          << "/Start"
                          << "Out";
    QTest::newRow("only one slash goes") << ""
                                         << ""
                                         << "/a//"
                                         << "b/"
                                         << "ok"
                                         << "/a/"
                                         << "b";
    // Without its slash the root would be no directory: the current one.
    QTest::newRow("the root stays") << ""
                                    << ""
                                    << "/"
                                    << "/"
                                    << "ok"
                                    << "/"
                                    << "/";
    // An empty string here means the text is deleted and nothing typed, unlike "-", which leaves
    // the edit alone. Emptying both must store empty settings and not keep the old ones.
    QTest::newRow("both emptied") << "/in"
                                  << "/out"
                                  << ""
                                  << ""
                                  << "ok"
                                  << ""
                                  << "";
    for (const char* end : {"cancel", "escape", "close"})
      QTest::newRow(qPrintable(QStringLiteral("typed, then %1").arg(end))) << "/in"
                                                                           << "/out"
                                                                           << "/NEW/"
                                                                           << "" << end << "/in"
                                                                           << "/out";
  }

  void defaultDirectories() {
    QFETCH(QString, inBefore);
    QFETCH(QString, outBefore);
    QFETCH(QString, typeIn);
    QFETCH(QString, typeOut);
    QFETCH(QString, end);
    QFETCH(QString, inAfter);
    QFETCH(QString, outAfter);
    // Behind the settings file's back, as above.
    qstrcpy(DefInputPath, QFile::encodeName(inBefore).constData());
    qstrcpy(DefOutputPath, QFile::encodeName(outBefore).constData());

    const bool came =
        withDialog([&] { choose(532); },
                   [&](QDialog* dlg) {
                     QCOMPARE(dlg->windowTitle(), QStringLiteral("Default Directories"));
                     auto* in = control<QLineEdit>(dlg, 100);
                     auto* out = control<QLineEdit>(dlg, 101);
                     QCOMPARE(in->text(), inBefore);
                     QCOMPARE(out->text(), outBefore);
                     // Pairs each edit with its text so that both go through the same steps, input
                     // first.
                     const std::pair<QLineEdit*, QString> typing[2] = {{in, typeIn}, {out, typeOut}};
                     for (const auto& [edit, text] : typing) {
                       if (text == "-") continue;
                       edit->setFocus();
                       // Select all and delete, then type. With an empty text nothing is typed and
                       // the edit stays empty, which is what the "both emptied" row needs.
                       QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                       QTest::keyClick(edit, Qt::Key_Delete);
                       QTest::keyClicks(edit, text);
                       // As it is typed, letter case and all.
                       QCOMPARE(edit->text(), text);
                     }
                     endDialog(dlg, end);
                   });
    QVERIFY(came);
    QCOMPARE(QFile::decodeName(DefInputPath), inAfter);
    QCOMPARE(QFile::decodeName(DefOutputPath), outAfter);
    QCOMPARE(ini("Default Directories", "Input"), inAfter);
    QCOMPARE(ini("Default Directories", "Output"), outAfter);
  }

  // The limit counts bytes, not characters. In UTF-8 the letter used takes two bytes, so with a
  // DefPathSize of 260, for example, the text would be 1 + 130 = 131 characters but 1 + 260 = 261
  // bytes, too many for the setting.
  void defaultDirectoriesRefuseWhatDoesNotFit() {
    DefInputPath[0] = '\0';
    qstrcpy(DefOutputPath, "/out");
    // Fewer characters than the edit takes, more bytes than the setting.
    const QString tooLong = QLatin1Char('/') + QString(DefPathSize / 2, QChar(0xE9));
    // Collects the title of every warning, so the comparison at the end also proves that there was
    // exactly one.
    QStringList warned;
    QVERIFY(withDialog([&] { choose(532); },
                       [&](QDialog* dlg) {
                         control<QLineEdit>(dlg, 100)->setText(tooLong);  // as pasted
                         // The warning comes in the middle of the click.
                         answerModal([&](QWidget* box) {
                           warned << box->windowTitle();
                           if (auto* d = qobject_cast<QDialog*>(box)) d->done(0);
                         });
                         // Returns only after the warning has been answered by the handler set
                         // just above, so the checks that follow see the state after the refusal.
                         click(dlg, 1);
                         // Refused: the dialog stays, and nothing was stored.
                         QVERIFY(dlg->isVisible());
                         QCOMPARE(DefInputPath[0], '\0');
                         QCOMPARE(QByteArray(DefOutputPath), QByteArray("/out"));
                         click(dlg, 2);
                       }));
    QCOMPARE(warned, QStringList({"Default Directories"}));
    QCOMPARE(DefInputPath[0], '\0');
    QCOMPARE(QByteArray(DefOutputPath), QByteArray("/out"));
  }

  // A listed file keeps the output directory it was listed with. With no default set that is the
  // current directory; after the change only a new listing picks up "/decoded".
  void newOutputDirectoryForFilesListedFromThen() {
    const QByteArray listedWith = QFile::encodeName(walk.path()) + '/';
    QVERIFY(withDialog([&] { choose(532); },
                       [&](QDialog* dlg) {
                         auto* out = control<QLineEdit>(dlg, 101);
                         out->setFocus();
                         // Typed without clearing the edit first, so the test relies on the output
                         // directory being empty when the dialog opens.
                         QTest::keyClicks(out, "/decoded/");
                         click(dlg, 1);
                       }));
    QCOMPARE(QByteArray(DefOutputPath), QByteArray("/decoded"));
    // Fetches the item afresh on each call, because UpdateLBoxes() lists the files again and an
    // earlier pointer might no longer be the listed one. The path in a record ends in a slash,
    // though the stored setting does not.
    auto outpath = [&] { return QByteArray(static_cast<Fnames*>(input()->GetItemData(0))->outpath); };
    // The files listed already keep theirs; the next listing takes the new one.
    QCOMPARE(outpath(), listedWith);
    mw->UpdateLBoxes();
    QCOMPARE(outpath(), QByteArray("/decoded/"));
  }

  // ------------------------------------------------------ Change Directory

  void changeDirectoryShowsTheDirectory() {
    const QString here = QDir::currentPath();
    QVERIFY(withDialog(
        [&] { ctrlD(); },
        [&](QDialog* dlg) {
          QCOMPARE(dlg->windowTitle(), QStringLiteral("Change Directory..."));
          QCOMPARE(pathShown(dlg), here);
          // Only plain files (and links to them); no directory, FIFO or dot file.
          QCOMPARE(texts(control<QListWidget>(dlg, 102)), QStringList({"a.txt", "B.uue", "tolink"}));
          // The parent comes first, then the names sorted without regard to letter case, so
          // "[sub]" stands before "[Sub2]". The link to a directory is listed and ".hiddendir" is
          // not.
          QCOMPARE(texts(control<QListWidget>(dlg, 501)),
                   QStringList({"[..]", "[dirlink]", "[" + QString(120, 'L') + "]", "[sub]", "[Sub2]"}));
          // Neither a double click among the files nor Help does anything.
          auto* files = control<QListWidget>(dlg, 102);
          QTest::mouseDClick(files->viewport(), Qt::LeftButton, {}, onEntry(files, files->item(0)));
          click(dlg, 998);
          QVERIFY(dlg->isVisible());
          QCOMPARE(pathShown(dlg), here);
          QCOMPARE(QDir::currentPath(), here);
          // A directory highlighted, then the focus elsewhere: none stays highlighted.
          auto* dirs = control<QListWidget>(dlg, 501);
          // Row 3 is "[sub]" in the order checked above. A single click only highlights it; the
          // path must not change.
          QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {}, onEntry(dirs, dirs->item(3)));
          QCOMPARE(dirs->selectedItems().size(), 1);
          QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, onEntry(files, files->item(0)));
          QVERIFY(dirs->selectedItems().isEmpty());
          click(dlg, 1);
        }));
    QCOMPARE(QDir::currentPath(), here);
  }

  void changeDirectoryWalks_data() {
    QTest::addColumn<QString>("start");      // under the tree; "" its top
    QTest::addColumn<QStringList>("steps");  // entries entered; "key:" by the keyboard
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("after");  // the directory current afterwards
    QTest::addColumn<QStringList>("inputList");
    const QStringList top = {"a.txt", "B.uue", "tolink"};
    const QString L = QString(120, 'L');
    QTest::newRow("OK at once") << "" << QStringList{} << "ok"
                                << "" << top;
    QTest::newRow("Cancel at once") << "" << QStringList{} << "cancel"
                                    << "" << top;
    QTest::newRow("into sub, OK") << "" << QStringList{"[sub]"} << "ok"
                                  << "sub" << QStringList{"inner.txt"};
    QTest::newRow("into sub by Enter, OK") << "" << QStringList{"key:[sub]"} << "ok"
                                           << "sub" << QStringList{"inner.txt"};
    QTest::newRow("into sub and back, OK") << "" << QStringList{"[sub]", "[..]"} << "ok"
                                           << "" << top;
    // Entering Sub2 already makes it current, so each of these endings has to go back actively to
    // the directory the dialog was opened in.
    for (const char* end : {"cancel", "escape", "close"})
      QTest::newRow(qPrintable(QStringLiteral("into Sub2, %1").arg(end)))
          << "" << QStringList{"[Sub2]"} << end << "" << top;
    QTest::newRow("deep, OK") << "" << QStringList{"[" + L + "]", "[" + QString(120, 'M') + "]"} << "ok"
                              << L + "/" + QString(120, 'M') << QStringList{"deep.txt"};
    // Goes from M up to L, up to the top and down into sub. Cancel must then return to M in one
    // go, not merely undo the last step.
    QTest::newRow("from deep up and over, Cancel")
        << L + "/" + QString(120, 'M') << QStringList{"[..]", "[..]", "[sub]"} << "cancel"
        << L + "/" + QString(120, 'M') << QStringList{"deep.txt"};
  }

  void changeDirectoryWalks() {
    QFETCH(QString, start);
    QFETCH(QStringList, steps);
    QFETCH(QString, end);
    QFETCH(QString, after);
    QFETCH(QStringList, inputList);
    const QString top = walk.path();
    auto under = [&](const QString& rel) { return rel.isEmpty() ? top : top + "/" + rel; };
    QVERIFY(QDir::setCurrent(under(start)));
    // The window opened by init() has listed the top of the tree; it must list the start directory
    // before the dialog is opened, so that the lists compared later belong to the right place.
    mw->UpdateLBoxes();

    QVERIFY(withDialog([&] { ctrlD(); },
                       [&](QDialog* dlg) {
                         QString expected = under(start);
                         for (QString step : steps) {
                           const bool byKey = step.startsWith("key:");
                           // "key:[sub]" becomes "[sub]". `step` is a copy, so the list of steps
                           // itself is not altered.
                           if (byKey) step = step.mid(4);
                           if (byKey)
                             enterByKeyboard(dlg, step);
                           else
                             doubleClickEntry(dlg, step);
                           // Works out the path independently of the dialog: "[..]" drops the last
                           // part, and any other entry is appended without its brackets, "[sub]"
                           // giving mid(1, 3) = "sub".
                           expected = step == "[..]" ? QFileInfo(expected).path()
                                                     : expected + "/" + step.mid(1, step.size() - 2);
                           // The listing itself makes the listed directory current.
                           QCOMPARE(pathShown(dlg), expected);
                           QCOMPARE(QDir::currentPath(), expected);
                         }
                         endDialog(dlg, end);
                       }));
    QCOMPARE(QDir::currentPath(), under(after));
    QCOMPARE(texts(input()), inputList);
    // The main window shows its directory in label 200, which has to follow the dialog's result
    // along with the list.
    QCOMPARE(qobject_cast<QLabel*>(ChildWithId(mw, 200))->text(), under(after));
  }

  // Leaves the prepared tree for the directory above it. What else lies there is unknown, so the
  // list is only searched for the tree's own name and not compared as a whole.
  void changeDirectoryListsTheParent() {
    const QString top = walk.path();
    const QString parent = QFileInfo(top).path();
    QVERIFY(withDialog(
        [&] { ctrlD(); },
        [&](QDialog* dlg) {
          doubleClickEntry(dlg, "[..]");
          QCOMPARE(pathShown(dlg), parent);
          QVERIFY(texts(control<QListWidget>(dlg, 501)).contains("[" + QFileInfo(top).fileName() + "]"));
          click(dlg, 2);
        }));
    QCOMPARE(QDir::currentPath(), top);
  }

  // ------------------------------------- mends of the windows built before

  void altLetterTypesNothing_data() {
    QTest::addColumn<QString>("dialog");
    QTest::newRow("File Already Exists") << "exists";
    QTest::newRow("Default Directories") << "dirs";
  }

  void altLetterTypesNothing() {
    QFETCH(QString, dialog);
    if (dialog == "exists") {
      char path[DefPathSize] = "/tmp/Out.BIN";
      // Built directly and shown without a modal loop, so the test can work it in a straight line
      // and needs no withDialog().
      TFileExist dlg(nullptr, 105, path, sizeof path);
      dlg.show();
      QApplication::setActiveWindow(&dlg);
      QVERIFY(QTest::qWaitForWindowActive(&dlg));
      auto* edit = control<QLineEdit>(&dlg, 100);
      edit->setFocus();
      // With everything selected, a letter that slipped through would replace the whole path and
      // could not go unnoticed.
      edit->selectAll();
      QTest::keyClick(edit, Qt::Key_V, Qt::AltModifier);  // no mnemonic of this dialog
      QCOMPARE(edit->text(), QStringLiteral("/tmp/Out.BIN"));
      QTest::keyClick(edit, Qt::Key_A, Qt::AltModifier);  // "&Always Overwrite" still answers
      QTRY_VERIFY(control<QRadioButton>(&dlg, 201)->isChecked());
      QCOMPARE(edit->text(), QStringLiteral("/tmp/Out.BIN"));
      click(&dlg, 6);
      QCOMPARE(dlg.LastButton, 6);
      QCOMPARE(QByteArray(path), QByteArray("/tmp/Out.BIN"));
      // The dialog was left with "Always Overwrite" chosen, and this global outlives it; the next
      // test should not start from that choice.
      yesonall = 0;
    } else {
      qstrcpy(DefInputPath, "/in");
      QVERIFY(withDialog([&] { choose(532); },
                         [&](QDialog* dlg) {
                           auto* edit = control<QLineEdit>(dlg, 100);
                           edit->setFocus();
                           // Puts the cursor at the end without a selection, so a letter let
                           // through would show as an addition, such as "/inv".
                           QTest::keyClick(edit, Qt::Key_End);
                           QTest::keyClick(edit, Qt::Key_V, Qt::AltModifier);
                           QTest::keyClick(edit, Qt::Key_X, Qt::AltModifier);
                           QCOMPARE(edit->text(), QStringLiteral("/in"));
                           click(dlg, 1);
                         }));
      QCOMPARE(QByteArray(DefInputPath), QByteArray("/in"));
    }
  }

  void menuTitleHelpWhenThePointerGoesBack_data() {
    QTest::addColumn<int>("menu");  // by its place among the bar's popups
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("titleHelp");
    QTest::newRow("File") << 0 << 24340 << "File management commands (open, save, etc.)";
    QTest::newRow("Decoding") << 2 << 522 << "";
  }

  // Opens a menu by its title, moves onto an item and back to the title, and expects the title's
  // help text again while the popup stays open.
  void menuTitleHelpWhenThePointerGoesBack() {
    QFETCH(int, menu);
    QFETCH(int, item);
    QFETCH(QString, titleHelp);
    QMenuBar* bar = mw->Menu();
    QList<QAction*> titles;
    // Only titles with a popup are counted, so index 2 means the third popup whatever plain
    // entries the bar may hold.
    for (QAction* a : bar->actions())
      if (a->menu()) titles << a;
    const QPoint onTitle = bar->actionGeometry(titles[menu]).center();
    QTest::mouseClick(bar, Qt::LeftButton, {}, onTitle);
    QMenu* popup = titles[menu]->menu();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QCOMPARE(mw->StatusBar->CurrentString(), titleHelp);
    QAction* a = mw->MenuItem(item);
    QTest::mouseMove(popup, popup->actionGeometry(a).center());
    // Shows that the item really replaced the title's text; otherwise the last comparison would
    // pass without anything having been restored.
    QVERIFY(mw->StatusBar->CurrentString() != titleHelp);
    QTest::mouseMove(bar, onTitle);
    QVERIFY(popup->isVisible());
    QCOMPARE(mw->StatusBar->CurrentString(), titleHelp);
    // The first Escape closes the popup. The bar may then still hold the keyboard focus, and a
    // second one releases it.
    QTest::keyClick(popup, Qt::Key_Escape);
    if (QApplication::focusWidget() == bar) QTest::keyClick(bar, Qt::Key_Escape);
  }
};

// Written out in place of QTEST_MAIN, which would create a plain QApplication and not the
// program's own application object. That object is created first and destroyed last, since the
// test keeps a pointer to it. The exit status is the result of qExec(), zero when all tests
// passed.
int main(int argc, char** argv) {
  TVykApp app(argc, argv);
  OptionsTest test(&app);
  return QTest::qExec(&test, argc, argv);
}
#include "tst_options.moc"
