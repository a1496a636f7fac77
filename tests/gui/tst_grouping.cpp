// "File Options", grouping sessions with "Grouping and Chaining", and the
// floating menu, driven through the real widgets.
#define QTEST_QPA_MOUSE_HANDLING
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdint>

#include "guitest.h"
#include "structs.h"
#include "tchain.h"
#include "tdraglistbox.h"
#include "tfileoptions.h"
#include "tmainwin.h"
#include "tprevstatustransfer.h"
#include "tstatusbar.h"
#include "tvykapp.h"
#include "winmisc.h"

namespace {

Fnames* recordAt(const TDragListBox* lb, int row) { return static_cast<Fnames*>(lb->GetItemData(row)); }
Fnames* const Auto = reinterpret_cast<Fnames*>(~std::uintptr_t{0});

bool checked(QWidget* dlg, int id) { return qobject_cast<QAbstractButton*>(ChildWithId(dlg, id))->isChecked(); }
bool enabled(QWidget* dlg, int id) { return ChildWithId(dlg, id)->isEnabled(); }
QString textOf(QWidget* dlg, int id) {
  if (auto* l = qobject_cast<QLabel*>(ChildWithId(dlg, id))) return l->text();
  return qobject_cast<QLineEdit*>(ChildWithId(dlg, id))->text();
}
void click(QWidget* dlg, int id) { QTest::mouseClick(ChildWithId(dlg, id), Qt::LeftButton); }
void retype(QWidget* dlg, int id, const QString& text) {
  auto* e = qobject_cast<QLineEdit*>(ChildWithId(dlg, id));
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  QTest::keyClicks(e, text);
}
QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class GroupingTest : public QObject {
  Q_OBJECT

 public:
  explicit GroupingTest(TVykApp* a) : app(a) {
    qputenv("VYK_INI", QFile::encodeName(scratch.filePath("vyk4win.ini")));
  }

 private:
  TVykApp* app;
  QTemporaryDir scratch;
  std::unique_ptr<QTemporaryDir> work;
  QString startDir;
  TMainWin* mw = nullptr;

  TDragListBox* input() const { return mw->ListBox(105); }
  TDragListBox* queue() const { return mw->ListBox(106); }
  QString out(const QString& name) const { return work->filePath(name); }

  void put(const QString& fixture, const QString& as) {
    QVERIFY(QFile::copy(QStringLiteral(E2E_FIXTURES "/") + fixture, out(as)));
  }
  void relist() {
    auto* edit = qobject_cast<QComboBox*>(ChildWithId(mw, 104))->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, "*");
  }
  // Back to the main window, as a person would after a dialog goes.
  void activate() {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QApplication::setActiveWindow(mw);
    QTRY_COMPARE(QApplication::activeWindow(), mw);
  }
  void clickRow(QListWidget* lb, int row) {
    activate();
    QTest::mouseClick(lb->viewport(), Qt::LeftButton, {}, lb->visualItemRect(lb->item(row)).center());
  }
  // Opens "File Options" for `row` of `lb` by double click; `answer` works
  // the dialog, which the test must end.
  void withFileOptions(QListWidget* lb, int row, const std::function<void(TFileOptions*)>& answer) {
    ModalScript modal({[&](QWidget* w) {
      auto* dlg = qobject_cast<TFileOptions*>(w);
      QVERIFY(dlg);
      answer(dlg);
    }});
    clickRow(lb, row);
    QTest::mouseDClick(lb->viewport(), Qt::LeftButton, {}, lb->visualItemRect(lb->item(row)).center());
    QCOMPARE(modal.answered(), 1);
    QCOMPARE(modal.unexpected(), QStringList());
  }

 private slots:
  void initTestCase() { startDir = QDir::currentPath(); }

  void init() {
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(work->path()));
    QVERIFY(writeSettingsOfAnEarlierStart(scratch.filePath("vyk4win.ini")));
    put("piece.a", "x2.txt");
    put("piece.b", "x3.txt");
    put("piece.c", "x1.txt");
    app->InitInstance();
    mw = app->MainWindow;
    QVERIFY(mw && QTest::qWaitForWindowExposed(mw));
    QApplication::setActiveWindow(mw);
    QVERIFY(QTest::qWaitForWindowActive(mw));
    relist();
    QCOMPARE(input()->count(), 3);
  }

  void cleanup() {
    delete mw;
    mw = app->MainWindow = nullptr;
    clearFnames();
    QDir::setCurrent(startDir);
    work.reset();
  }

  // A new record: everything from the record's first values, the groups
  // disabled until the user asks for them, and Cancel changing nothing.
  void fileOptionsOnAFreshRecord() {
    Fnames* rec = recordAt(input(), 0);
    withFileOptions(input(), 0, [&](TFileOptions* d) {
      QCOMPARE(d->windowTitle(), QStringLiteral("File Options"));
      QCOMPARE(textOf(d, 600), QFile::decodeName(rec->inpath));
      QCOMPARE(textOf(d, 601), QStringLiteral("x1.txt"));
      QCOMPARE(textOf(d, 602), QStringLiteral("????"));
      QCOMPARE(textOf(d, 100), QStringLiteral("Unscanned"));
      QCOMPARE(textOf(d, 104), QStringLiteral("-1"));
      QCOMPARE(textOf(d, 105), QStringLiteral("0"));
      for (int id : {310, 311, 312, 313, 314, 315, 316}) QVERIFY(!checked(d, id));  // 314: yEnc, 315: QP, 316: BinHex
      QVERIFY(checked(d, 301) && !checked(d, 300) && checked(d, 210) && checked(d, 220) && !checked(d, 200));
      QCOMPARE(qobject_cast<QComboBox*>(ChildWithId(d, 103))->count(), 1 + input()->count());
      QCOMPARE(qobject_cast<QComboBox*>(ChildWithId(d, 103))->currentText(), QStringLiteral("AUTO"));
      for (int id : {300, 301, 103, 104, 105, 310, 311, 312, 313, 101, 102, 200, 500}) QVERIFY(!enabled(d, id));
      // Each rule on its own.
      click(d, 210);
      for (int id : {300, 301, 103, 104, 105}) QVERIFY(enabled(d, id));
      for (int id : {101, 102, 200, 500, 310}) QVERIFY(!enabled(d, id));
      click(d, 300);
      for (int id : {101, 102, 200, 500}) QVERIFY(enabled(d, id));
      QVERIFY(!enabled(d, 314) && !enabled(d, 315) && !enabled(d, 316));
      click(d, 220);
      for (int id : {310, 311, 312, 313, 314, 315, 316}) QVERIFY(enabled(d, id));
      click(d, 312);
      retype(d, 104, "7");
      click(d, 2);
    });
    QCOMPARE(rec->part, -1);
    QCOMPARE(rec->type, 0);
    QCOMPARE(int(rec->options), 3);
    QCOMPARE(rec->firstFile, nullptr);
    QCOMPARE(fnames.numItems(), 0);  // the record was in the work list only while the dialog lived
  }

  // OK writes every field from the controls; bad numbers keep the dialog
  // open with their message.
  void fileOptionsOk() {
    Fnames* rec = recordAt(input(), 1);
    withFileOptions(input(), 1, [&](TFileOptions* d) { click(d, 1); });
    QCOMPARE(rec->firstFile, Auto);  // "AUTO", even over the null link
    QCOMPARE(rec->part, -1);
    QCOMPARE(rec->of, 0);

    for (const char* bad : {"", "abc", "40000"}) {
      for (int field : {104, 105}) {
        QString shown;
        ModalScript modal({[&](QWidget* w) {
                             auto* d = qobject_cast<TFileOptions*>(w);
                             QVERIFY(d);
                             click(d, 210);
                             retype(d, field, QString::fromLatin1(bad));
                             // The message comes while OK runs.
                             answerModal([&](QWidget* w) {
                               auto* box = qobject_cast<QMessageBox*>(w);
                               QVERIFY(box);
                               shown = box->text();
                               QCOMPARE(box->icon(), QMessageBox::Critical);
                               QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
                               box->button(QMessageBox::Ok)->click();
                             });
                             click(d, 1);
                             QVERIFY(d->isVisible());  // still open behind the message
                             click(d, 2);
                           }});
        clickRow(input(), 1);
        QTest::keyClick(input(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(shown, field == 104 ? QStringLiteral("Error in PART info") : QStringLiteral("Error in OF info"));
      }
    }

    // A full edit: series, numbers, first file, type, switches, output.
    withFileOptions(input(), 2, [&](TFileOptions* d) {
      click(d, 210);
      click(d, 220);
      click(d, 300);
      click(d, 200);
      retype(d, 104, "2");
      retype(d, 105, "3");
      qobject_cast<QComboBox*>(ChildWithId(d, 103))->setCurrentIndex(1);
      click(d, 311);
      retype(d, 101, "/tmp/Out Dir/");
      click(d, 1);
    });
    Fnames* last = recordAt(input(), 2);
    QCOMPARE(last->part, 2);
    QCOMPARE(last->of, 3);
    QCOMPARE(last->firstFile, recordAt(input(), 0));
    QCOMPARE(last->type, 2);
    QCOMPARE(int(last->options), OptOverwrite | OptFirstFile);
    QCOMPARE(QString::fromLatin1(last->outpath), QStringLiteral("/tmp/Out Dir/"));  // case kept: it is a path
  }

  // The types beside the first four: a record of one shows its button, and
  // choosing it sets its type; each label fits its button.
  void fileOptionsLaterTypes() {
    for (const auto& [id, type] : {std::pair{314, 5}, std::pair{315, 7}}) {
      Fnames* rec = recordAt(input(), 0);
      rec->type = static_cast<signed char>(type);
      rec->options = OptAutoChain | OptAutoType;  // as a fresh record has them
      withFileOptions(input(), 0, [&](TFileOptions* d) {
        QVERIFY(checked(d, id));
        for (int other : {310, 311, 312, 313, 314, 315})
          if (other != id) QVERIFY(!checked(d, other));
        auto* b = qobject_cast<QAbstractButton*>(ChildWithId(d, id));
        QVERIFY2(b->sizeHint().width() <= b->width(), qPrintable(b->text()));
        click(d, 220);
        click(d, 310);
        click(d, 1);
      });
      QCOMPARE(rec->type, 1);
      withFileOptions(input(), 0, [&](TFileOptions* d) {
        // On its label: a radio button takes no click beside its text.
        QWidget* b = ChildWithId(d, id);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(4, b->height() / 2));
        click(d, 1);
      });
      QCOMPARE(int(rec->type), type);
    }
  }

  // "Scan File" shows what the scan found and can be pressed again.
  void scanFileRefreshesTheDialog() {
    withFileOptions(input(), 1, [&](TFileOptions* d) {
      retype(d, 104, "99");
      for (int round = 0; round < 2; ++round) {
        click(d, 501);
        QCOMPARE(textOf(d, 100), QStringLiteral("Scanned"));
        QCOMPARE(textOf(d, 104), QStringLiteral("-1"));  // the edit was not kept
        QVERIFY(checked(d, 300));                          // the first piece has the begin line
        QCOMPARE(textOf(d, 102), QStringLiteral("POSTING.BIN"));
        QCOMPARE(qobject_cast<QComboBox*>(ChildWithId(d, 103))->count(), 1 + input()->count());
      }
      QVERIFY(checked(d, 310));
      click(d, 2);
    });
    QCOMPARE(recordAt(input(), 1)->scanstatus, 1);
    QCOMPARE(recordAt(input(), 1)->options & OptScanning, 0);
  }

  // A BinHex file: "Scan File" finds its type and the name its header
  // gives, and the BinHex radio, beside the others, sets the type.
  void fileOptionsShowAndSetBinHex() {
    put("layouts/binhex/forks.hqx", "x0.hqx");
    relist();
    QCOMPARE(input()->item(0)->text(), QStringLiteral("x0.hqx"));
    Fnames* rec = recordAt(input(), 0);
    withFileOptions(input(), 0, [&](TFileOptions* d) {
      auto* binhex = qobject_cast<QAbstractButton*>(ChildWithId(d, 316));
      QVERIFY(binhex);
      QCOMPARE(binhex->text(), QStringLiteral("BinHex"));
      // In the type group's frame, below yEnc and clear of it.
      const QRect y = ChildWithId(d, 314)->geometry(), b = binhex->geometry();
      QVERIFY(b.top() > y.bottom() && b.left() == y.left());
      QVERIFY(ChildWithId(d, 313)->geometry().bottom() >= b.top());
      click(d, 501);
      QVERIFY(checked(d, 316));
      for (int id : {310, 311, 312, 313, 314}) QVERIFY(!checked(d, id));
      QCOMPARE(textOf(d, 102), QStringLiteral("FORKS.BIN"));
      click(d, 220);
      click(d, 310);
      QVERIFY(!checked(d, 316));
      click(d, 316);
      QVERIFY(checked(d, 316) && !checked(d, 310));
      click(d, 1);
    });
    QCOMPARE(rec->type, 8);
    QCOMPARE(rec->options & OptAutoType, 0);
  }

  // Three pieces without numbers, chained by hand in their real order,
  // decode to the original.
  void groupingThreeFilesDecodesInThatOrder() {
    QTest::keyClick(input(), Qt::Key_F8);  // select all
    clickRow(input(), 1);                  // x2.txt: the first piece
    QTest::keyClick(mw, Qt::Key_G, Qt::ControlModifier);
    TChain* chain = mw->ChainingWindow;
    QVERIFY(chain);
    QCOMPARE(mw->Grouping, 1);
    QVERIFY(!mw->MenuItem(500)->isEnabled());
    clickRow(input(), 2);  // x3.txt
    clickRow(input(), 0);  // x1.txt
    clickRow(input(), 0);  // again: once in the chain, but counted
    QStringList rows;
    for (int i = 0; i < chain->ChainList()->count(); ++i) rows << chain->ChainList()->item(i)->text();
    QCOMPARE(rows, QStringList({"1\tx2.txt", "2\tx3.txt", "3\tx1.txt"}));
    QCOMPARE(mw->StatusBar->CurrentString(),
             QStringLiteral("Set file number 4 of this decode group by clicking on it."));
    click(chain, 1);
    QCOMPARE(mw->Grouping, 0);
    QCOMPARE(mw->ChainingWindow, nullptr);
    QVERIFY(mw->MenuItem(500)->isEnabled());
    QCOMPARE(mw->StatusBar->CurrentString(), QStringLiteral("Finished grouping session."));
    Fnames* first = recordAt(input(), 1);
    const int order[3] = {1, 2, 0};
    for (int k = 0; k < 3; ++k) {
      Fnames* rec = recordAt(input(), order[k]);
      QCOMPARE(rec->part, k + 1);
      QCOMPARE(rec->of, 3);
      QCOMPARE(rec->firstFile, first);
      QCOMPARE(rec->options & OptAutoChain, 0);
    }
    QVERIFY(first->options & OptFirstFile);

    clickRow(input(), 0);
    QTest::keyClick(input(), Qt::Key_F8);
    QTest::mouseClick(ChildWithId(mw, 100), Qt::LeftButton);
    QTest::mouseClick(ChildWithId(mw, 102), Qt::LeftButton);
    QCOMPARE(contents(out("posting.bin")), contents(QStringLiteral(E2E_FIXTURES "/posting.bin")));
    QCOMPARE(mw->PrevStatusLB->PrevStatusLB->Strings.last(), "Finished with " + out("posting.bin") + ".");
  }

  // The dialog has a caption bar and nothing on it to minimise, maximise or
  // close it; it is wide enough for the whole caption, and belongs to the
  // main window.
  void theDialogShowsItsWholeCaption() {
    clickRow(input(), 0);
    QTest::keyClick(mw, Qt::Key_G, Qt::ControlModifier);
    TChain* chain = mw->ChainingWindow;
    QVERIFY(chain && QTest::qWaitForWindowExposed(chain));
    QCOMPARE(chain->windowTitle(), QStringLiteral("Grouping and Chaining"));
    const Qt::WindowFlags flags = chain->windowFlags();
    QCOMPARE(chain->windowType(), Qt::Dialog);
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    for (Qt::WindowType none : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint})
      QVERIFY2(!(flags & none), qPrintable(QString::number(none, 16)));
    QCOMPARE(chain->parentWidget(), mw);
    QCOMPARE(chain->windowHandle()->transientParent(), mw->windowHandle());

    // The caption in a bold title font, and three title-bar buttons' room.
    for (QFont font : {QFontDatabase::systemFont(QFontDatabase::TitleFont), chain->font()}) {
      font.setBold(true);
      const QFontMetrics fm(font);
      QVERIFY2(chain->width() >= fm.horizontalAdvance(chain->windowTitle()) + 3 * fm.height(),
               qPrintable(QStringLiteral("%1 wide").arg(chain->width())));
    }
    // What the template holds stays in the middle.
    const QWidget* list = chain->ChainList();
    QVERIFY(qAbs(list->geometry().center().x() - chain->width() / 2) <= 2);
    QVERIFY(chain->rect().contains(ChildWithId(chain, 2)->geometry()));
    click(chain, 2);
    QCOMPARE(mw->Grouping, 0);
  }

  // Remove renumbers; Cancel, the command and closing the dialog end the
  // session without touching a record; a rebuild takes its records out.
  void removeCancelAndTheOtherWaysOut() {
    clickRow(input(), 0);
    QTest::keyClick(mw, Qt::Key_G, Qt::ControlModifier);
    TChain* chain = mw->ChainingWindow;
    clickRow(input(), 1);
    clickRow(input(), 2);
    chain->ChainList()->setCurrentRow(1);
    click(chain, 200);
    QStringList rows;
    for (int i = 0; i < chain->ChainList()->count(); ++i) rows << chain->ChainList()->item(i)->text();
    QCOMPARE(rows, QStringList({"1\tx1.txt", "2\tx3.txt"}));
    QCOMPARE(chain->ChainList()->currentRow(), 1);
    click(chain, 2);
    QCOMPARE(mw->Grouping, 0);
    for (int i = 0; i < 3; ++i) QCOMPARE(recordAt(input(), i)->part, -1);
    QCOMPARE(mw->StatusBar->CurrentString(), QStringLiteral("Finished grouping session."));

    for (const char* how : {"command", "close"}) {
      clickRow(input(), 0);
      QTest::keyClick(mw, Qt::Key_G, Qt::ControlModifier);
      QPointer<TChain> open = mw->ChainingWindow;
      QVERIFY(open);
      if (QByteArray(how) == "command")
        QTest::keyClick(mw, Qt::Key_G, Qt::ControlModifier);
      else
        open->close();
      QVERIFY2(mw->Grouping == 0, how);
      QCOMPARE(mw->ChainingWindow, nullptr);
      QTRY_VERIFY(open.isNull());
      QCOMPARE(recordAt(input(), 0)->part, -1);
    }

    // A rebuild of the input list frees its records: they leave the chain.
    clickRow(input(), 0);
    QTest::keyClick(mw, Qt::Key_G, Qt::ControlModifier);
    clickRow(input(), 1);
    QCOMPARE(mw->ChainingWindow->ChainList()->count(), 2);
    relist();
    QCOMPARE(mw->ChainingWindow->ChainList()->count(), 0);
    click(mw->ChainingWindow, 1);
    QCOMPARE(mw->Grouping, 0);
  }

  // The right button anywhere on the main window opens the floating menu;
  // its choices are the menu commands.
  void floatingMenu() {
    // Beside the lists, on the window itself, and on a list.
    const QPoint onWindow(2, mw->height() / 2);
    for (QWidget* where : {static_cast<QWidget*>(mw), static_cast<QWidget*>(input()->viewport())}) {
      QTest::mouseClick(where, Qt::RightButton, {}, where == mw ? onWindow : QPoint(5, 5));
      QTRY_VERIFY(mw->HFloatMenu && mw->HFloatMenu->isVisible());
      QStringList items;
      for (QAction* a : mw->HFloatMenu->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : QString::number(ControlId(a)) + " " + a->text());
      QCOMPARE(items, QStringList({"520 Begin decoding", "522 Add to queue", "523 Remove from queue", "-",
                                   "510 View file", "511 View file's options", "-",
                                   "524 Set grouping and decode order"}));
      for (QAction* a : mw->HFloatMenu->actions()) QVERIFY(a->isEnabled());
      mw->HFloatMenu->close();
      QTRY_COMPARE(mw->HFloatMenu, nullptr);
    }
    // "View file's options" for the focused list's current file.
    clickRow(input(), 0);
    QTest::mouseClick(input()->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    QTRY_VERIFY(mw->HFloatMenu && mw->HFloatMenu->isVisible());
    bool opened = false;
    answerModal([&](QWidget* w) {
      opened = qobject_cast<TFileOptions*>(w) != nullptr;
      w->close();
    });
    QAction* options = nullptr;
    for (QAction* a : mw->HFloatMenu->actions())
      if (ControlId(a) == 511) options = a;
    QVERIFY(options);
    QTest::mouseClick(mw->HFloatMenu, Qt::LeftButton, {}, mw->HFloatMenu->actionGeometry(options).center());
    QTRY_VERIFY(opened);
  }
};

int main(int argc, char** argv) {
  TVykApp app(argc, argv);
  GroupingTest test(&app);
  return QTest::qExec(&test, argc, argv);
}
#include "tst_grouping.moc"
