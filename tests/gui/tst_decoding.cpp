// Decoding from the main window, driven through the real widgets: the
// "Decoding Status" dialog, "File Already Exists", "Illegal file name", the
// error boxes, cancelling, and the "Status Of Previous Files" windows.
#include <sys/resource.h>

#include <csignal>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include "guitest.h"
#include "structs.h"
#include "tdecoder.h"
#include "tdraglistbox.h"
#include "tfileexist.h"
#include "tmainwin.h"
#include "tprevstatus.h"
#include "tprevstatustransfer.h"
#include "tvykapp.h"
#include "winmisc.h"

namespace {

QStringList texts(const QListWidget* lb) {
  QStringList t;
  for (int i = 0; i < lb->count(); ++i) t << lb->item(i)->text();
  return t;
}

// An absent file gives "(missing)" and not an empty array, so comparisons can tell it from a file
// that exists with nothing in it.
QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// A missing label gives a text that names its id, so a failed comparison shows which field was not
// there.
QString fieldText(QWidget* dlg, int id) {
  auto* l = qobject_cast<QLabel*>(ChildWithId(dlg, id));
  return l ? l->text() : QStringLiteral("(no field %1)").arg(id);
}

// The list is found by its object name, "111"; the result is null if the window has no such child.
QListWidget* statusList(QWidget* w) {
  return w->findChild<QListWidget*>(QStringLiteral("111"));
}

// Puts `text` at the end of a line edit in place of its last `erase`
// characters, typed key by key.
void retypeTail(QLineEdit* edit, int erase, const QString& text) {
  // The cursor goes to the end first so that Backspace eats the tail. With "/w/one.bin", erase 7
  // and text "two.bin", the field passes through "/w/" to "/w/two.bin".
  QTest::keyClick(edit, Qt::Key_End);
  for (int i = 0; i < erase; ++i) QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

void clickButton(QWidget* dlg, int id) {
  auto* b = qobject_cast<QPushButton*>(ChildWithId(dlg, id));
  // A failed QVERIFY leaves only the function it stands in. The click is skipped and the test
  // marked as failed, but the caller goes on.
  QVERIFY2(b, qPrintable(QStringLiteral("button %1").arg(id)));
  QTest::mouseClick(b, Qt::LeftButton);
}

}  // namespace

class DecodingTest : public QObject {
  Q_OBJECT

 public:
  // The settings path goes into the environment here, before openMainWindow() first calls
  // InitInstance(). `scratch` is already constructed at this point, because members are set up
  // before the constructor's body runs.
  explicit DecodingTest(TVykApp* a) : app(a) {
    qputenv("VYK_INI", QFile::encodeName(scratch.filePath("vyk4win.ini")));
  }

 private:
  TVykApp* app;
  QTemporaryDir originals;  // encoded files, copied into `work` as a test needs them
  QTemporaryDir scratch;
  // Held by pointer so that init() can give each test an empty directory and cleanup() can remove
  // it.
  std::unique_ptr<QTemporaryDir> work;
  QString startDir;
  // Always set together with app->MainWindow. Whoever deletes the window sets both to null, so
  // that a second delete in cleanup() does nothing.
  TMainWin* mw = nullptr;

  TDragListBox* input() const { return mw->ListBox(105); }
  TDragListBox* queue() const { return mw->ListBox(106); }
  QPushButton* button(int id) const { return qobject_cast<QPushButton*>(ChildWithId(mw, id)); }
  // Null while no run's dialog exists; verifyRunOver() uses that as a sign that the run has ended.
  TDecoder* decoder() const { return mw->findChild<TDecoder*>(); }
  QString out(const QString& name) const { return work->filePath(name); }
  // These are the lines the main window keeps for the "Status Of Previous Files" windows. Each run
  // replaces them, so they describe the latest run alone.
  QStringList lastRun() const { return mw->PrevStatusLB->PrevStatusLB->Strings; }

  // A QVERIFY that fails inside activateMainWindow() returns only from there, so the result is
  // taken from isActiveWindow() afterwards.
  bool openMainWindow() {
    app->InitInstance();
    mw = app->MainWindow;
    if (!mw || !QTest::qWaitForWindowExposed(mw)) return false;
    activateMainWindow();
    return mw->isActiveWindow();
  }

  void activateMainWindow() {
    QApplication::setActiveWindow(mw);
    QVERIFY(QTest::qWaitForWindowActive(mw));
  }

  // The settings file is written after the old window is gone and before the new one opens, so the
  // new window starts with it. Both pointers are cleared at once, which keeps cleanup() correct if
  // a later step fails.
  void reopenWithSettings(const QByteArray& ini) {
    delete mw;
    mw = app->MainWindow = nullptr;
    QVERIFY(writeFile(scratch.filePath("vyk4win.ini"), ini));
    QVERIFY(openMainWindow());
  }

  void put(const QString& original, const QString& as) {
    // QFile::copy() doesn't replace an existing file, so `as` must be a name not yet used in the
    // work directory.
    QVERIFY(QFile::copy(originals.filePath(original), out(as)));
  }

  void typeWildcard(const QString& text) {
    // The combo box's own line edit gets real key strokes, so the input list follows the text just
    // as it does for a person typing.
    QLineEdit* edit = qobject_cast<QComboBox*>(ChildWithId(mw, 104))->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_End);
    while (!edit->text().isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }

  // Lists the files of `pattern` and moves them all to the queue.
  void queueFiles(const QString& pattern) {
    typeWildcard(pattern);
    // The steps below click on item 0, so a pattern that matches nothing has to stop here.
    QVERIFY(input()->count() > 0);
    QTest::mouseClick(input()->viewport(), Qt::LeftButton, {},
                      input()->visualItemRect(input()->item(0)).center());
    // F8 highlights every item; button 100 then moves the highlighted ones to the queue. The empty
    // input list afterwards proves that none stayed behind.
    QTest::keyClick(input(), Qt::Key_F8);
    QTest::mouseClick(button(100), Qt::LeftButton);
    QCOMPARE(input()->count(), 0);
  }

  // The click returns when the run is over, so callers read its results straight away. Whatever
  // must happen during the run, such as a ModalScript or a timer, has to be in place before this
  // is called.
  void decode() {
    QTest::mouseClick(button(102), Qt::LeftButton);
    // Back to the main window, as a person would after the run's windows go.
    activateMainWindow();
  }

  // Checks that the run is over and has left nothing behind.
  void verifyRunOver() {
    QCOMPARE(decoder(), nullptr);
    // This counts windows opened from the menu as well as the run's own, so a test that still has
    // such a window open can't use this check.
    QVERIFY(mw->findChildren<TPrevStatus*>().isEmpty());
    QVERIFY(!mw->EngineBusy());
    QCOMPARE(fnames.numItems(), 0);
    QCOMPARE(stopDecoding, 0);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(button(102)->isEnabled());
  }

  // The answer of "File Already Exists" the data rows spell: a mode to click
  // first ("ask+", "always+", "never+"), then "yes", "no", "cancel" or
  // "rename:NAME" (NAME typed in place of the file's name). `asked` gets the
  // path each question showed.
  ModalScript::Answer fileExistsAnswer(QString how, QStringList* asked) {
    // `how` is copied into the answer, but `asked` is kept as a pointer and must live until the
    // run is over.
    return [this, how, asked](QWidget* w) {
      auto* dlg = qobject_cast<TFileExist*>(w);
      QVERIFY(dlg);
      auto* edit = qobject_cast<QLineEdit*>(ChildWithId(dlg, 100));
      *asked << edit->text();
      QString answer = how;
      const QStringList modes = {"ask+", "always+", "never+"};
      // Each prefix found is clicked and cut off, and the search starts over, so modes can be
      // chained. "never+ask+no" clicks 202, leaves "ask+no", clicks 200, leaves "no", and then
      // matches no prefix and ends.
      for (int mode = 0; mode < 3;) {
        if (!answer.startsWith(modes[mode])) {
          ++mode;
          continue;
        }
        QTest::mouseClick(ChildWithId(dlg, 200 + mode), Qt::LeftButton);
        answer = answer.mid(modes[mode].size());
        mode = 0;
      }
      if (answer.startsWith("rename:")) {
        // Only the file name is erased and the directory stays. "rename:" is 7 characters long,
        // hence mid(7).
        retypeTail(edit, QFileInfo(edit->text()).fileName().size(), answer.mid(7));
        answer = "yes";
      }
      // Button 6 is yes, 7 is no and 2 is cancel. A rename has been turned into a yes by now,
      // because the new name is confirmed with the same button.
      clickButton(dlg, answer == "yes" ? 6 : answer == "no" ? 7 : 2);
    };
  }

  // A status window belongs to the main window: a dialog of it, which the
  // desktop keeps above it, and which goes with it.
  void verifyOwnedByTheMainWindow(TPrevStatus* status) {
    QCOMPARE(status->parentWidget(), mw);
    QCOMPARE(status->windowType(), Qt::Dialog);
    // The transient parent hangs on the native window, which exists only once the status window
    // has been shown.
    QVERIFY(status->windowHandle());
    QCOMPARE(status->windowHandle()->transientParent(), mw->windowHandle());
  }

 private slots:
  // The encoded files are made once for all tests and only copied from then on, so no test can
  // spoil them for the next.
  void initTestCase() {
    startDir = QDir::currentPath();
    const QString d = originals.path() + QLatin1Char('/');
    for (int i = 1; i <= 10; ++i) {
      // Pads to two digits: posting.p01 to posting.p10.
      const QString part = QStringLiteral("posting.p%1").arg(i, 2, 10, QChar('0'));
      QVERIFY(QFile::copy(QStringLiteral(VYK_FIXTURES "/") + part, d + part));
    }
    QVERIFY(writeEncoded(d + "one.uue", "one.bin", 3000, 1));
    QVERIFY(writeEncoded(d + "two.uue", "two.bin", 2000, 2));
    QVERIFY(writeEncoded(d + "long-name.uue", "LONGFILENAME.TXT", 500, 3));
    QVERIFY(writeEncoded(d + "dots.uue", "A.B.C", 500, 4));
    // Large enough to pass the file size limit of 4096 bytes that errorMessageBoxes() sets.
    QVERIFY(writeEncoded(d + "full.uue", "full", 100000, 5));
    // Long enough that the run is still decoding it when the window looks.
    QVERIFY(writeEncoded(d + "long.uue", "long.bin", 30 * 1024 * 1024, 6));
    QVERIFY(writeFile(d + "plain.txt", "nothing encoded here\n"));
    for (const char* n : {"one", "two"}) {
      // The reference output comes from the system's uudecode and not from the decoder under test.
      // execute() gives a negative number if the program can't be started, so a machine without it
      // fails here.
      QVERIFY(QProcess::execute("uudecode", {"-o", d + n + ".decoded", d + n + ".uue"}) == 0);
    }
  }

  void init() {
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    // Output goes to the current directory unless the settings name another, so this has to come
    // before the window opens.
    QVERIFY(QDir::setCurrent(work->path()));
    // Written afresh for each test, so settings from reopenWithSettings() don't reach the next
    // one.
    QVERIFY(writeSettingsOfAnEarlierStart(scratch.filePath("vyk4win.ini")));
    QVERIFY(openMainWindow());
  }

  void cleanup() {
    // The queue's items point to Fnames records, so the window goes before clearFnames() is
    // called.
    delete mw;
    mw = app->MainWindow = nullptr;
    clearFnames();
    stopDecoding = 0;
    // Leaves the work directory before it is deleted; otherwise the process would stand in a
    // directory that no longer exists.
    QDir::setCurrent(startDir);
    work.reset();
  }

  void splitPostingQueuedInShuffledOrder() {
    // The queue is sorted by name: these names put the parts out of order.
    const int partOf[10] = {4, 9, 1, 7, 2, 10, 5, 3, 8, 6};
    for (int i = 0; i < 10; ++i)
      put(QStringLiteral("posting.p%1").arg(partOf[i], 2, 10, QChar('0')),
          QStringLiteral("%1.txt").arg(QChar('a' + i)));
    queueFiles("*");
    // The record pointers are kept from before the run so that the check at the end can tell the
    // same records from equal new ones.
    QList<Fnames*> records;
    for (int i = 0; i < queue()->count(); ++i) records << static_cast<Fnames*>(queue()->GetItemData(i));

    decode();

    QCOMPARE(contents(out("posting.bin")), contents(QStringLiteral(VYK_FIXTURES "/posting.bin")));
    const QString path = out("posting.bin");
    // The scan passes a.txt and b.txt before it meets part 1 in c.txt, so those two are only
    // noted. From there the files follow by part number, c, e, h, a and so on, which brings a.txt
    // up again as part 4.
    const QStringList expected = {"a.txt had stuff in it.",
                                  "b.txt had stuff in it.",
                                  "Begin decoding c.txt to file " + path,
                                  "Completed UUdecode on file c.txt",
                                  "Completed UUdecode on file e.txt",
                                  "Completed UUdecode on file h.txt",
                                  "Completed UUdecode on file a.txt",
                                  "Completed UUdecode on file g.txt",
                                  "Completed UUdecode on file j.txt",
                                  "Completed UUdecode on file d.txt",
                                  "Completed UUdecode on file i.txt",
                                  "Completed UUdecode on file b.txt",
                                  "Completed UUdecode on file f.txt",
                                  "Finished with " + path + "."};
    QCOMPARE(lastRun(), expected);
    // The last line is the selected one: 14 lines, so index 13.
    QCOMPARE(mw->PrevStatusLB->PrevStatusLB->SelIndex, expected.size() - 1);
    verifyRunOver();
    // The queue keeps its items and their records; the input list is listed
    // again and now holds the output.
    QCOMPARE(texts(queue()), QStringList({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "g.txt",
                                          "h.txt", "i.txt", "j.txt"}));
    for (int i = 0; i < records.size(); ++i) QCOMPARE(queue()->GetItemData(i), records[i]);
    // The pattern is still "*", but files waiting in the queue are left out of the input list, so
    // only the output shows up.
    QCOMPARE(texts(input()), QStringList({"posting.bin"}));
  }

  // Articles as a newsreader saved them (signatures, stripped blanks, slashes
  // in the other header lines) and a "#n(m)" series, queued out of order.
  void realPostingsQueuedOutOfOrder_data() {
    QTest::addColumn<QStringList>("parts");  // queued as a.txt, b.txt, ... in this order
    QTest::addColumn<QString>("original");
    QTest::newRow("newsreader") << QStringList{"agent.3", "agent.1", "agent.2"} << "zeros.bin";
    QTest::newRow("#n(m)") << QStringList{"aol.1", "aol.4", "aol.3", "aol.2"} << "gators.gif";
    QTest::newRow("yEnc") << QStringList{"yenc.3", "yenc.1", "yenc.4", "yenc.2"} << "ydata.bin";
    QTest::newRow("begin-base64") << QStringList{"b64m.b", "b64m.a"} << "data.bin";
    QTest::newRow("replies without the name") << QStringList{"reply.4", "reply.2", "reply.1", "reply.3"}
                                              << "gators.gif";
  }
  void realPostingsQueuedOutOfOrder() {
    QFETCH(QStringList, parts);
    QFETCH(QString, original);
    for (int i = 0; i < parts.size(); ++i)
      QVERIFY(QFile::copy(QStringLiteral(E2E_FIXTURES "/") + parts[i],
                          out(QStringLiteral("%1.txt").arg(QChar('a' + i)))));
    queueFiles("*.txt");
    decode();
    QCOMPARE(contents(out(original)), contents(QStringLiteral(E2E_FIXTURES "/") + original));
    const QStringList run = lastRun();
    // One line per part, whichever encoding the row uses. The blank after "yEnc" and "base64"
    // belongs to the message, while "UUdecode" is written as one word.
    QCOMPARE(run.filter(QRegularExpression("^Completed (UU|yEnc |base64 )decode")).size(), parts.size());
    QCOMPARE(run.last(), "Finished with " + out(original) + ".");
    QVERIFY(run.filter("Could not find").isEmpty());
    verifyRunOver();
  }

  // BinHex from the window: a posting of three parts queued out of order,
  // and a file with both forks, its resource fork beside it as NAME.rsrc.
  void binhexQueuedOutOfOrder() {
    const QString dir = QStringLiteral(E2E_FIXTURES "/layouts/binhex/");
    const QStringList parts{"parts.3", "forks.hqx", "parts.1", "parts.2"};
    for (int i = 0; i < parts.size(); ++i)
      QVERIFY(QFile::copy(dir + parts[i], out(QStringLiteral("%1.txt").arg(QChar('a' + i)))));
    queueFiles("*.txt");
    decode();
    for (const char* name : {"parts.bin", "forks.bin", "forks.bin.rsrc"})
      QCOMPARE(contents(out(name)), contents(dir + "payload/" + name));
    const QStringList run = lastRun();
    // Three parts and forks.hqx make four input files, although forks.hqx yields two output files.
    QCOMPARE(run.filter(QRegularExpression("^Completed BinHex decode on file ")).size(), 4);
    for (const char* name : {"parts.bin", "forks.bin", "forks.bin.rsrc"})
      QCOMPARE(run.count("Finished with " + out(name) + "."), 1);
    QVERIFY(run.filter("Could not find").isEmpty());
    verifyRunOver();
  }

  // A run starts from what the scans found, not from what an earlier run
  // did: the usual repair of a missing part works, and running again over a
  // complete set writes the file again under the overwrite mode.
  void repeatedRunsDecodeWhatIsThere() {
    // Parts 1 and 3 to 10 are queued. a.txt and c.txt leave room for b.txt, so the missing part
    // later sorts into its place.
    put("posting.p01", "a.txt");
    put("posting.p03", "c.txt");
    for (int i = 4; i <= 10; ++i)
      put(QStringLiteral("posting.p%1").arg(i, 2, 10, QChar('0')), QStringLiteral("p%1.txt").arg(i, 2, 10, QChar('0')));
    queueFiles("*.txt");
    decode();
    QVERIFY(lastRun().contains("Could not find next section."));
    // The incomplete output stays on disk, which is why the next run has a question to ask about
    // it.
    QVERIFY(lastRun().contains("Kept incomplete file " + out("posting.bin") + "."));

    // Part 2 was missing: add it and begin again.
    put("posting.p02", "b.txt");
    typeWildcard("b.txt");
    QTest::mouseClick(input()->viewport(), Qt::LeftButton, {}, input()->visualItemRect(input()->item(0)).center());
    QTest::mouseClick(button(100), Qt::LeftButton);
    QStringList asked;
    {
      // The script lives in a block of its own, so it is gone before the next run sets up another.
      ModalScript modal({fileExistsAnswer("yes", &asked)});
      decode();
      QCOMPARE(modal.unexpected(), QStringList());
    }
    QCOMPARE(asked, QStringList({out("posting.bin")}));
    // Ten and not one: the parts the first run had already decoded are decoded again along with
    // the added one.
    QCOMPARE(lastRun().filter("Completed UUdecode").size(), 10);
    QCOMPARE(lastRun().last(), "Finished with " + out("posting.bin") + ".");
    QCOMPARE(contents(out("posting.bin")), contents(QStringLiteral(VYK_FIXTURES "/posting.bin")));

    // Again over the complete set: asked about, and written again.
    QFile::resize(out("posting.bin"), 100);
    {
      // The output was cut to 100 bytes just before, so it can match the fixture again only if
      // this run writes it. It isn't cut to nothing, because an empty file is overwritten without
      // a question.
      ModalScript again({fileExistsAnswer("yes", &asked)});
      decode();
      QCOMPARE(again.unexpected(), QStringList());
    }
    QCOMPARE(lastRun().last(), "Finished with " + out("posting.bin") + ".");
    QCOMPARE(contents(out("posting.bin")), contents(QStringLiteral(VYK_FIXTURES "/posting.bin")));
    verifyRunOver();
  }

  // A file the run found nothing in with MIME detection off is read again
  // once it is on: the scan of the earlier run does not carry over.
  void switchesChangedBetweenRuns() {
    QVERIFY(QFile::copy(QStringLiteral(VYK_FIXTURES "/sample.mail"), out("sample.mail")));
    queueFiles("sample.mail");
    // A global switch, changed here without touching the queue. The second run meets the same
    // record, so a result kept from the first scan would make it report the file as not encoded
    // again.
    mimeDecoding = 0;
    decode();
    QCOMPARE(lastRun(), QStringList({"sample.mail was not an encoded file."}));
    mimeDecoding = 1;
    decode();
    QCOMPARE(lastRun().last(), "Finished with " + out("sample.bin") + ".");
    QCOMPARE(contents(out("sample.bin")), contents(QStringLiteral(VYK_FIXTURES "/sample.bin")));
    verifyRunOver();
  }

  void fileAlreadyExists_data() {
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("askedAbout");  // names
    QTest::addColumn<QStringList>("lines");       // {name} stands for the output path of name
    QTest::addColumn<QStringList>("decoded");     // output file:what it holds, for those written
    // The overwrite mode once the run is over: 0 asks, 1 always overwrites, 2 never does.
    QTest::addColumn<int>("modeAfter");
    const QStringList bothOverwritten = {
        "Begin decoding one.uue to file {one.bin}", "Overwriting {one.bin}",
        "Completed UUdecode on file one.uue",       "Finished with {one.bin}.",
        "Begin decoding two.uue to file {two.bin}", "Overwriting {two.bin}",
        "Completed UUdecode on file two.uue",       "Finished with {two.bin}."};
    const QStringList bothSkipped = {"Begin decoding one.uue to file {one.bin}", "Skipping {one.bin}",
                                     "Begin decoding two.uue to file {two.bin}", "Skipping {two.bin}"};
    QTest::newRow("yes, name unchanged") << QStringList{"yes", "yes"} << QStringList{"one.bin", "two.bin"}
                                         << bothOverwritten << QStringList{"one.bin:one", "two.bin:two"} << 0;
    // A name typed keeps its letter case.
    QTest::newRow("yes with a new name")
        << QStringList{"rename:Renamed.BIN", "yes"} << QStringList{"one.bin", "two.bin"}
        << QStringList{"Begin decoding one.uue to file {one.bin}", "Renaming output file to {Renamed.BIN}",
                       "Completed UUdecode on file one.uue",       "Finished with {Renamed.BIN}.",
                       "Begin decoding two.uue to file {two.bin}", "Overwriting {two.bin}",
                       "Completed UUdecode on file two.uue",       "Finished with {two.bin}."}
        << QStringList{"Renamed.BIN:one", "two.bin:two"} << 0;
    // The new name leads to a second question, about two.bin, and the no there skips one.uue.
    // two.uue then asks about its own two.bin, which makes three questions for two files.
    QTest::newRow("new name that exists too is asked about")
        << QStringList{"rename:two.bin", "no", "no"} << QStringList{"one.bin", "two.bin", "two.bin"}
        << QStringList{"Begin decoding one.uue to file {one.bin}", "Renaming output file to {two.bin}",
                       "Skipping {two.bin}", "Begin decoding two.uue to file {two.bin}", "Skipping {two.bin}"}
        << QStringList{} << 0;
    QTest::newRow("no") << QStringList{"no", "no"} << QStringList{"one.bin", "two.bin"} << bothSkipped
                        << QStringList{} << 0;
    // Cancel drops the mode clicked before it, so the mode stays 0. It also ends the run: two.uue
    // is not even begun.
    QTest::newRow("cancel, after clicking another mode")
        << QStringList{"always+cancel"} << QStringList{"one.bin"}
        << QStringList{"Begin decoding one.uue to file {one.bin}"} << QStringList{} << 0;
    // One answer covers two files. The mode takes effect at once, so two.bin is skipped without a
    // question, and it stays at 2 after the run.
    QTest::newRow("never overwrite, from the first question on")
        << QStringList{"never+no"} << QStringList{"one.bin"} << bothSkipped << QStringList{} << 2;
    QTest::newRow("always overwrite, from the first question on")
        << QStringList{"always+yes"} << QStringList{"one.bin"} << bothOverwritten
        << QStringList{"one.bin:one", "two.bin:two"} << 1;
    // The last mode clicked before the answer counts, so the second file is asked about again.
    QTest::newRow("asked again after going back to ask")
        << QStringList{"never+ask+no", "yes"} << QStringList{"one.bin", "two.bin"}
        << QStringList{"Begin decoding one.uue to file {one.bin}", "Skipping {one.bin}",
                       "Begin decoding two.uue to file {two.bin}", "Overwriting {two.bin}",
                       "Completed UUdecode on file two.uue",       "Finished with {two.bin}."}
        << QStringList{"two.bin:two"} << 0;
  }

  void fileAlreadyExists() {
    QFETCH(QStringList, answers);
    QFETCH(QStringList, askedAbout);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, decoded);
    QFETCH(int, modeAfter);
    put("one.uue", "one.uue");
    put("two.uue", "two.uue");
    // The files must hold something, since an empty one would be overwritten without a question.
    for (const char* n : {"one.bin", "two.bin"}) QVERIFY(writeFile(out(n), "old\n"));
    queueFiles("*.uue");

    QStringList asked;
    QStringList fieldsAtFirst, statusAtFirst;
    // currentRow() gives -1 for no selection, so -2 can only mean that the first question never
    // came up.
    int selectedAtFirst = -2;
    QList<ModalScript::Answer> script;
    for (int i = 0; i < answers.size(); ++i) {
      ModalScript::Answer answer = fileExistsAnswer(answers[i], &asked);
      // The first answer is wrapped in one that looks at the windows before it answers. The inner
      // one is captured by copy: a reference would lead back to the wrapper itself, and the
      // variable ends with each turn of the loop.
      if (i == 0) {
        // The first question, as a person sees it with the run behind it.
        answer = [&, answer](QWidget* w) {
          QCOMPARE(w->windowTitle(), QStringLiteral("File Already Exists"));
          QVERIFY(qobject_cast<QRadioButton*>(ChildWithId(w, 200))->isChecked());
          QVERIFY(qobject_cast<QPushButton*>(ChildWithId(w, 6))->isDefault());
          QStringList labels;
          for (QLabel* l : w->findChildren<QLabel*>()) labels << l->text();
          QCOMPARE(
              labels,
              QStringList({"Vyk wants to create this file, but it already it &exists.  Overwrite?",
                           "--> To RENAME this file, rename it in the EDIT BOX and click the YES button.",
                           "--> To STOP decoding, click CANCEL."}));
          // The fields and status lines are only copied here and compared after the run, as the
          // dialog they belong to is gone by then.
          for (int id = 100; id <= 110; ++id) fieldsAtFirst << fieldText(decoder(), id);
          TPrevStatus* status = mw->findChild<TPrevStatus*>();
          statusAtFirst = texts(statusList(status));
          selectedAtFirst = statusList(status)->currentRow();
          answer(w);
        };
      }
      script << answer;
    }
    ModalScript modal(script);
    decode();

    QCOMPARE(modal.unexpected(), QStringList());
    QStringList askedPaths;
    for (const QString& n : askedAbout) askedPaths << out(n);
    QCOMPARE(asked, askedPaths);
    QStringList expected;
    for (QString l : lines) {
      // In "Skipping {one.bin}" the braces are at 9 and 17, so mid(10, 7) is the name and the 9
      // characters from 9 on give way to its full path. A line without braces passes unchanged.
      const qsizetype open = l.indexOf('{');
      if (open >= 0)
        l.replace(open, l.indexOf('}') - open + 1, out(l.mid(open + 1, l.indexOf('}') - open - 1)));
      expected << l;
    }
    QCOMPARE(lastRun(), expected);
    QCOMPARE(fieldsAtFirst, QStringList({"Scanning...", out("one.bin"), "one.uue", "Scanning:", "one.uue", "",
                                         "", "", "0", "2", "2"}));
    // Only the "Begin decoding" line is there while the question is up; "Overwriting" or
    // "Skipping" follows the answer.
    QCOMPARE(statusAtFirst, expected.mid(0, 1));
    QCOMPARE(selectedAtFirst, 0);
    // Every file the run was not to write is as it was.
    QMap<QString, QByteArray> files = {
        {"one.bin", "old\n"}, {"two.bin", "old\n"}, {"renamed.bin", "(missing)"}};
    // "one.bin:one" sets the expected content of one.bin to that of one.decoded. "renamed.bin"
    // stays expected as missing even when Renamed.BIN is written, which shows that the typed name
    // was not turned into lower case.
    for (const QString& d : decoded)
      files[d.section(':', 0, 0)] = contents(originals.filePath(d.section(':', 1) + ".decoded"));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
      QVERIFY2(contents(out(it.key())) == it.value(), qPrintable(it.key()));
    QCOMPARE(yesonall, modeAfter);
    verifyRunOver();
  }

  void pathChangedOnlyInCaseNamesAnotherFile() {
    // Both directories can exist only where file names are case-sensitive; elsewhere the second
    // mkdir fails and the test stops here.
    QVERIFY(QDir(work->path()).mkdir("Out") && QDir(work->path()).mkdir("out"));
    reopenWithSettings("[Default Directories]\nOutput=" + QFile::encodeName(out("Out")) +
                       "\n[Misc]\nFirst Exec=NO\n");
    QVERIFY(writeFile(out("Out/one.bin"), "old\n"));
    QVERIFY(writeFile(out("out/one.bin"), "another file\n"));
    put("one.uue", "one.uue");
    queueFiles("*.uue");
    QStringList asked;
    ModalScript modal({[&](QWidget* w) {
                         auto* edit = qobject_cast<QLineEdit*>(ChildWithId(w, 100));
                         asked << edit->text();
                         // "Out/one.bin" has 11 characters, so the directory is replaced along
                         // with the name.
                         retypeTail(edit, 11, "out/one.bin");
                         clickButton(w, 6);
                       },
                       fileExistsAnswer("no", &asked)});
    decode();
    QCOMPARE(modal.unexpected(), QStringList());
    // The second question is the point of the test: if case were ignored, the changed path would
    // count as the same file and be overwritten after the first yes.
    QCOMPARE(asked, QStringList({out("Out/one.bin"), out("out/one.bin")}));
    QCOMPARE(lastRun(), QStringList({"Begin decoding one.uue to file " + out("Out/one.bin"),
                                     "Renaming output file to " + out("out/one.bin"),
                                     "Skipping " + out("out/one.bin")}));
    QCOMPARE(contents(out("Out/one.bin")), QByteArray("old\n"));
    QCOMPARE(contents(out("out/one.bin")), QByteArray("another file\n"));
  }

  void emptyExistingFileIsOverwrittenWithoutAQuestion() {
    put("one.uue", "one.uue");
    QVERIFY(writeFile(out("one.bin"), ""));
    queueFiles("*.uue");
    // A script without answers: a modal window that comes up all the same is reported by
    // unexpected().
    ModalScript none;
    decode();
    QCOMPARE(none.unexpected(), QStringList());
    QCOMPARE(lastRun(),
             QStringList({"Begin decoding one.uue to file " + out("one.bin"),
                          "Completed UUdecode on file one.uue", "Finished with " + out("one.bin") + "."}));
    QCOMPARE(contents(out("one.bin")), contents(originals.filePath("one.decoded")));
  }

  // With the DOS rule of the settings ("DOS Names=1"); Cancel skips the file.
  void illegalNameIsAskedUntilALegalOneComes_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    // The name is 12 + 1 + 3 = 16 characters long, where DOS allows 8 and 3. The other row is
    // short enough but has two dots.
    QTest::newRow("16 characters") << "long-name.uue"
                                   << "LONGFILENAME.TXT";
    QTest::newRow("two dots") << "dots.uue"
                              << "A.B.C";
  }

  void illegalNameIsAskedUntilALegalOneComes() {
    QFETCH(QString, file);
    QFETCH(QString, name);
    reopenWithSettings("[Misc]\nDOS Names=1\nFirst Exec=NO\n");
    put(file, file);
    queueFiles("*.uue");
    QStringList shown;
    auto question = [&](QWidget* w) {
      auto* dlg = qobject_cast<QInputDialog*>(w);
      QVERIFY(dlg);
      QCOMPARE(dlg->windowTitle(), QStringLiteral("Illegal file name"));
      QCOMPARE(dlg->labelText(), QStringLiteral("This filename is illegal.  Please rename it."));
      shown << dlg->textValue();
    };
    auto retype = [&](QWidget* w, const char* text) {
      question(w);
      auto* edit = w->findChild<QLineEdit*>();
      // With everything selected, the first key typed replaces the suggested name.
      edit->selectAll();
      QTest::keyClicks(edit, text);
      QTest::keyClick(edit, Qt::Key_Return);
    };
    // The first answer has two dots again, so the question must come back, and the second answer
    // ends it.
    ModalScript modal({[&](QWidget* w) { retype(w, "again.a.b"); },  // still illegal
                       [&](QWidget* w) { retype(w, "short.txt"); }});
    decode();
    QCOMPARE(modal.unexpected(), QStringList());
    // The first question offers the name in lower case, the second the refused text as it was
    // typed.
    QCOMPARE(shown, QStringList({name.toLower(), "again.a.b"}));
    QCOMPARE(lastRun(),
             QStringList({"Begin decoding " + file + " to file " + out("short.txt"),
                          "Completed UUdecode on file " + file, "Finished with " + out("short.txt") + "."}));
    QCOMPARE(QFileInfo(out("short.txt")).size(), 500);
    verifyRunOver();

    // Cancel at the question skips the file instead of asking again.
    ModalScript cancel({[&](QWidget* w) {
      question(w);
      QTest::keyClick(w->findChild<QLineEdit*>(), Qt::Key_Escape);
    }});
    decode();
    QCOMPARE(cancel.unexpected(), QStringList());
    QCOMPARE(lastRun(), QStringList({"Skipping " + out(name.toLower())}));
    QVERIFY(!QFileInfo::exists(out(name.toLower())));
    verifyRunOver();
  }

  void cancellingALongRun_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "button";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("closing the dialog") << "close";
  }

  void cancellingALongRun() {
    QFETCH(QString, how);
    put("long.uue", "long.uue");
    put("one.uue", "one.uue");
    queueFiles("*.uue");
    bool looked = false;
    Qt::CursorShape cursorAfterCancel = Qt::ArrowCursor;
    QTimer watch;
    watch.setInterval(0);
    // The timer runs inside the run itself, whenever the engine lets events through. It waits
    // until field 100 says "Decoding...", so the cancel comes in the middle of the output and not
    // during the scan.
    connect(&watch, &QTimer::timeout, [&] {
      TDecoder* dlg = decoder();
      if (looked || !dlg || fieldText(dlg, 100) != QStringLiteral("Decoding...")) return;
      // Set before the checks so that they run once. If one of them fails, it leaves only this
      // function, and the run goes on without being cancelled.
      looked = true;
      QCOMPARE(dlg->windowTitle(), QStringLiteral("Decoding Status"));
      QVERIFY(dlg->isVisible() && !dlg->isModal());
      QCOMPARE(fieldText(dlg, 103), QStringLiteral("Decoding:"));
      QCOMPARE(fieldText(dlg, 104), QStringLiteral("long.uue"));
      QCOMPARE(fieldText(dlg, 101), out("long.bin"));

      // What would start another run or scan, rebuild the input list, or
      // move a record of the run is refused; the rest of the window works.
      QVERIFY(mw->EngineBusy());
      for (int id : {100, 102, 103, 104}) QVERIFY(!ChildWithId(mw, id)->isEnabled());
      for (int id : {500, 511, 520, 521, 522, 523}) QVERIFY(!mw->MenuItem(id)->isEnabled());
      // The shortcut is tried as well as the disabled controls, because it must not start a second
      // run either.
      QTest::keyClick(mw, Qt::Key_B, Qt::ControlModifier);
      QCOMPARE(mw->findChildren<TDecoder*>().size(), 1);
      QTest::mouseClick(queue()->viewport(), Qt::LeftButton, {},
                        queue()->visualItemRect(queue()->item(0)).center());
      QTest::keyClick(queue(), Qt::Key_R, Qt::ControlModifier);
      // The drop event is sent straight to the main window, as a finished drag from the queue to
      // the input list would send it. The unchanged queue below shows that both this and the
      // Ctrl+R before it were refused.
      DROPSTRUCT drop;
      drop.hSource = queue();
      drop.hDest = input();
      TDropEvent ev(&drop);
      QCoreApplication::sendEvent(mw, &ev);
      QCOMPARE(texts(queue()), QStringList({"long.uue", "one.uue"}));
      QVERIFY(mw->MenuItem(512)->isEnabled());

      // The run's status window: where and how big it starts, and no way to
      // close it.
      TPrevStatus* status = nullptr;
      // The run's own status window is the one without WA_DeleteOnClose; windows opened from the
      // menu delete themselves when closed.
      for (TPrevStatus* s : mw->findChildren<TPrevStatus*>())
        if (!s->testAttribute(Qt::WA_DeleteOnClose)) status = s;
      QVERIFY(status);
      QCOMPARE(status->windowTitle(), QStringLiteral("Status Of Previous Files"));
      QCOMPARE(status->pos(), QPoint(0, 0));
      QCOMPARE(status->size(), QSize(500, 110));
      // The list fills the inside: the outer size less the frame and caption.
      const QSize outer = status->frameGeometry().size();
      // Without a window frame the numbers below would mean nothing, so the test needs a window
      // manager that draws one.
      QVERIFY(outer != status->size());
      QCOMPARE(statusList(status)->geometry(), QRect(0, 0, outer.width() - 7, outer.height() - 26));
      QVERIFY(!(status->windowFlags() & Qt::WindowCloseButtonHint));
      verifyOwnedByTheMainWindow(status);

      // All three ways must have the same effect. Closing is a request only: close() returns false
      // and the dialog stays until the run has wound down.
      if (how == "button")
        clickButton(dlg, 2);
      else if (how == "escape")
        QTest::keyClick(dlg, Qt::Key_Escape);
      else
        QVERIFY(!dlg->close());
      // Read right after the cancel, while the run is still active; afterwards the cursor is
      // restored, as verifyRunOver() checks.
      const QCursor* c = QGuiApplication::overrideCursor();
      cursorAfterCancel = c ? c->shape() : Qt::ArrowCursor;
    });
    watch.start();
    decode();
    watch.stop();

    QVERIFY(looked);
    QCOMPARE(cursorAfterCancel, Qt::WaitCursor);
    // The part being decoded ends where it got, said to be incomplete;
    // nothing after it is scanned.
    QCOMPARE(lastRun(), QStringList({"Begin decoding long.uue to file " + out("long.bin"),
                                     "Cancel Acknowledged.  Please wait...",
                                     "Cancelled UUdecode on file long.uue; the output is incomplete.",
                                     "Kept incomplete file " + out("long.bin") + "."}));
    // The encoded data was 30 MB, so a smaller file shows that decoding really stopped on the way.
    QVERIFY(QFileInfo(out("long.bin")).size() < 30 * 1024 * 1024);
    verifyRunOver();

    // Nothing of the cancel is left over for the next scan or run.
    QTest::mouseClick(queue()->viewport(), Qt::LeftButton, {},
                      queue()->visualItemRect(queue()->item(1)).center());
    QAction* scan = mw->MenuItem(521);
    QVERIFY(scan->isEnabled());
    scan->trigger();
    // one.uue was never scanned in the cancelled run, so the 1 comes from this scan. A stop
    // request left over from the cancel would have kept it at 0.
    QCOMPARE(static_cast<Fnames*>(queue()->GetItemData(1))->scanstatus, 1);
    QTest::mouseClick(queue()->viewport(), Qt::LeftButton, {},
                      queue()->visualItemRect(queue()->item(0)).center());
    // Removes long.uue from the queue, so the next run has one.uue alone.
    QTest::keyClick(queue(), Qt::Key_R, Qt::ControlModifier);
    decode();
    QCOMPARE(lastRun(),
             QStringList({"Begin decoding one.uue to file " + out("one.bin"),
                          "Completed UUdecode on file one.uue", "Finished with " + out("one.bin") + "."}));
  }

  // Cancel stops the scan of a long text with nothing encoded in it at
  // once, though none of its lines is one that the line tests measure.
  void cancellingTheScanOfALongText() {
    {
      QFile f(out("prose.txt"));
      QVERIFY(f.open(QIODevice::WriteOnly));
      // 300 bytes a line, 4096 lines a block and 100 blocks make 122,880,000 bytes, enough for the
      // scan to be still at work when the timer fires.
      const QByteArray line = QByteArray(299, 'x') + '\n';
      QByteArray block;
      for (int i = 0; i < 4096; ++i) block += line;
      for (int i = 0; i < 100; ++i) QVERIFY(f.write(block) == block.size());
    }
    // Named so that it sorts behind prose.txt and the long text is scanned first.
    put("one.uue", "zz.uue");
    queueFiles("*.*");
    QCOMPARE(texts(queue()), QStringList({"prose.txt", "zz.uue"}));
    bool cancelled = false;
    QTimer watch;
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, [&] {
      TDecoder* dlg = decoder();
      if (cancelled || !dlg || fieldText(dlg, 104) != QStringLiteral("prose.txt")) return;
      cancelled = true;
      clickButton(dlg, 2);
    });
    watch.start();
    decode();
    watch.stop();
    QVERIFY(cancelled);
    // The cancel line stands alone: there is no verdict on prose.txt, because it wasn't read to
    // its end, and nothing on zz.uue, because the scan never got to it.
    QCOMPARE(lastRun(), QStringList({"Cancel Acknowledged.  Please wait..."}));
    QVERIFY(!QFileInfo::exists(out("one.bin")));
    // Not read to its end, the file is not marked scanned.
    QCOMPARE(static_cast<Fnames*>(queue()->GetItemData(0))->scanstatus, 0);
    verifyRunOver();
  }

  void previousStatusWindows() {
    // Finds the new window by comparing the children before and after. Null means that the menu
    // item was missing or disabled, or that no window appeared, so callers check the result first.
    auto openView = [&]() -> TPrevStatus* {
      const QList<TPrevStatus*> before = mw->findChildren<TPrevStatus*>();
      QAction* view = mw->MenuItem(512);
      if (!view || !view->isEnabled()) return nullptr;
      view->trigger();
      for (TPrevStatus* s : mw->findChildren<TPrevStatus*>())
        if (!before.contains(s)) return QTest::qWaitForWindowExposed(s) ? s : nullptr;
      return nullptr;
    };

    // Before any run: an empty list, in a window that can be closed.
    TPrevStatus* empty = openView();
    QVERIFY(empty);
    QCOMPARE(empty->windowTitle(), QStringLiteral("Status Of Previous Files"));
    QCOMPARE(statusList(empty)->count(), 0);
    QVERIFY(empty->windowFlags() & Qt::WindowCloseButtonHint);
    verifyOwnedByTheMainWindow(empty);
    QCOMPARE(empty->pos(), QPoint(0, 0));
    QCOMPARE(empty->size(), QSize(500, 110));
    // Sized to 300 x 200 outside, frame and caption included.
    const QSize frame = empty->frameGeometry().size() - empty->size();
    QVERIFY(!frame.isNull());
    empty->resize(QSize(300, 200) - frame);
    // The resize may take effect only after a round trip to the window manager, so the sizes are
    // polled. The list ends up 7 narrower and 26 lower than the outer size: 300 by 200 gives 293
    // by 174.
    QTRY_COMPARE(empty->frameGeometry().size(), QSize(300, 200));
    QTRY_COMPARE(statusList(empty)->size(), QSize(293, 174));
    // The QPointer turns null when the window is deleted, which happens only once events are
    // handled after close(); hence the polling.
    QPointer<TPrevStatus> closed = empty;
    QVERIFY(empty->close());
    QTRY_VERIFY(closed.isNull());
    activateMainWindow();

    put("one.uue", "one.uue");
    put("plain.txt", "plain.txt");
    queueFiles("*");
    decode();
    const QStringList first = {"Begin decoding one.uue to file " + out("one.bin"),
                               "Completed UUdecode on file one.uue", "Finished with " + out("one.bin") + ".",
                               "plain.txt was not an encoded file."};
    // Each use opens one more window with the lines, the last one selected.
    for (int i = 0; i < 2; ++i) {
      TPrevStatus* w = openView();
      QVERIFY(w);
      QCOMPARE(texts(statusList(w)), first);
      QCOMPARE(statusList(w)->currentRow(), first.size() - 1);
    }
    // Exactly the two views: the run's own status window is not among them.
    QCOMPARE(mw->findChildren<TPrevStatus*>().size(), 2);

    // A second run replaces the lines.
    activateMainWindow();
    QTest::mouseClick(queue()->viewport(), Qt::LeftButton, {},
                      queue()->visualItemRect(queue()->item(0)).center());
    // F8 highlights the whole queue and Ctrl+R removes it, so the second run has only two.uue and
    // its lines can't be mixed up with the first run's.
    QTest::keyClick(queue(), Qt::Key_F8);
    QTest::keyClick(queue(), Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(queue()->count(), 0);
    put("two.uue", "two.uue");
    queueFiles("two.uue");
    decode();
    TPrevStatus* second = openView();
    QVERIFY(second);
    QCOMPARE(texts(statusList(second)),
             QStringList({"Begin decoding two.uue to file " + out("two.bin"),
                          "Completed UUdecode on file two.uue", "Finished with " + out("two.bin") + "."}));
    verifyOwnedByTheMainWindow(second);

    // They go with the main window.
    QList<QPointer<TPrevStatus>> views;
    for (TPrevStatus* s : mw->findChildren<TPrevStatus*>()) views << s;
    // The two earlier views and the one just opened.
    QCOMPARE(views.size(), 3);
    // The window is deleted here and not in cleanup(), as its end is what is tested. Both pointers
    // are cleared so that cleanup() finds nothing to delete.
    delete mw;
    mw = app->MainWindow = nullptr;
    for (const QPointer<TPrevStatus>& v : views) QVERIFY(v.isNull());
  }

  void errorMessageBoxes_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");  // {out} is the output directory
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("input that cannot be opened") << "gone"
                                                 << "Error occured on open" << QStringList{};
    QTest::newRow("write that fails")
        << "full"
        << "Disk Error"
        << QStringList{"Begin decoding full.uue to file {work}full", "Kept incomplete file {work}full."};
    QTest::newRow("output that cannot be created")
        << "create"
        << "{out}one.bin: No such file or directory"
        << QStringList{"Begin decoding one.uue to file {out}one.bin"};
  }

  void errorMessageBoxes() {
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    // This directory is never created, so opening an output file in it fails. The trailing slash
    // lets the expected texts simply append the name.
    const QString missing = out("missing/");
    if (kind == "create")
      reopenWithSettings("[Default Directories]\nOutput=" + QFile::encodeName(missing) +
                         "\n[Misc]\nFirst Exec=NO\n");
    put(kind == "full" ? "full.uue" : "one.uue", kind == "full" ? "full.uue" : "one.uue");
    put("two.uue", "two.uue");
    queueFiles("*.uue");
    // Removed only after it was queued, so the run finds a record whose file is gone.
    if (kind == "gone") QVERIFY(QFile::remove(out("one.uue")));

    QString shown, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* owner = nullptr;
    ModalScript modal({[&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      QVERIFY(box);
      shown = box->text();
      caption = box->windowTitle();
      icon = box->icon();
      owner = box->parentWidget();
      // The box must belong to the run's dialog and not to the main window. The check is made
      // here, as the dialog no longer exists after decode().
      QVERIFY(owner == decoder());
      box->button(QMessageBox::Ok)->click();
    }});
    // A disk that fills up: no file may grow past 4 KB while the run writes.
    struct rlimit limit {}, old {};
    getrlimit(RLIMIT_FSIZE, &old);
    limit = old;
    // Only the soft limit is lowered, because a process may raise that again up to the hard limit
    // without special rights.
    limit.rlim_cur = 4096;
    // By default SIGXFSZ ends the process. When it is ignored, the write beyond the limit fails
    // with an error instead, and that is what the decoder has to report.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    if (kind == "full") setrlimit(RLIMIT_FSIZE, &limit);
    decode();
    // Limit and handler are put back before the first check: a failed QCOMPARE returns at once and
    // would leave the limit on for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(modal.unexpected(), QStringList());
    QCOMPARE(shown, QString(text).replace("{out}", missing));
    QCOMPARE(caption, QStringLiteral("Error"));
    QCOMPARE(icon, QMessageBox::Warning);
    // The run ends there: the next file is not looked at.
    QStringList expected;
    for (const QString& l : lines)
      expected << QString(l).replace("{out}", missing).replace("{work}", work->path() + "/");
    // two.uue was queued as well but appears in no row, which shows that the error ended the whole
    // run.
    QCOMPARE(lastRun(), expected);
    verifyRunOver();
    QVERIFY(mw->isVisible());
  }
};

// A main of its own instead of QTEST_MAIN, because the tests need a TVykApp as the application
// object. It is created first and so outlives the test object that points to it.
int main(int argc, char** argv) {
  TVykApp app(argc, argv);
  DecodingTest test(&app);
  return QTest::qExec(&test, argc, argv);
}
#include "tst_decoding.moc"
