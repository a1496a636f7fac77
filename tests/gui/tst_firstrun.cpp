// The DDE client's commands and messages, the first start's questions and
// what their answers leave behind, and files named on the command line.
#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <new>
#include <string>
#include <vector>

#include "ddeml.h"
#include "ddeprogman.h"
#include "firstrunsetup.h"
#include "guitest.h"
#include "profile.h"
#include "structs.h"
#include "tdraglistbox.h"
#include "tmainwin.h"
#include "tvykapp.h"
#include "winmisc.h"

namespace {

// What a message box showed, copied while it was open so that a test can compare it after the box
// has closed.
struct Box {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QList<QMessageBox::StandardButton> buttons;
};

// Notes a message box and answers it with `answer`.
ModalScript::Answer noteAndAnswer(QList<Box>& boxes, QMessageBox::StandardButton answer = QMessageBox::Ok) {
  // The list is captured by reference and must outlive the script that holds this answer.
  // Everything is copied before the click, since the click ends the box. A widget that is not a
  // message box is neither noted nor answered.
  return [&boxes, answer](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) return;
    Box b{box->windowTitle(), box->text(), box->icon(), {}};
    for (QAbstractButton* button : box->buttons()) b.buttons << box->standardButton(button);
    boxes << b;
    box->button(answer)->click();
  };
}

// A service standing in for the program manager that keeps what it was
// sent and answers as it is told.
struct Fake {
  std::vector<std::string> received;
  // The code Execute returns for a command; anything but DMLERR_NO_ERROR makes the transaction
  // fail.
  UINT answer = DMLERR_NO_ERROR;
  // Handed to the client through Execute's `end` argument: the command is still taken and
  // answered, but the conversation is over afterwards.
  bool endConversation = false;
  // Makes Execute throw before it records the command, so a failed command leaves nothing in
  // `received`.
  bool exhausted = false;
  // Set while a conversation object exists, so a test can see whether the client has let go of it.
  bool alive = false;
  // `groups` answers the item "Groups"; `group` answers whatever other item is asked for, without
  // a look at its name.
  std::string groups, group;
};

// Keeps nothing of its own: what it receives and how it answers live in the Fake, so tests can
// read them after the conversation has ended. The Fake must outlive it, which is why tests declare
// the FakeProgMan before the DdeProgMan.
class FakeConversation final : public DdeConversation {
 public:
  explicit FakeConversation(Fake& f) : fake(f) { fake.alive = true; }
  ~FakeConversation() override { fake.alive = false; }
  UINT Execute(std::string_view data, bool& end) override {
    if (fake.exhausted) throw std::bad_alloc();
    fake.received.emplace_back(data);
    end = fake.endConversation;
    return fake.answer;
  }
  UINT Request(std::string_view item, std::string& data) override {
    fake.received.emplace_back(item);
    // The reply ends in a NUL that counts towards its length, as the commands sent by the client
    // do.
    data = (item == "Groups" ? fake.groups : fake.group) + '\0';
    return DMLERR_NO_ERROR;
  }

 private:
  Fake& fake;
};

// Takes the place of the "PROGMAN" service for as long as it lives, then puts back the one that
// was registered before.
class FakeProgMan {
 public:
  FakeProgMan() {
    // Each connection gets a conversation of its own, but all of them share the one `fake`. The
    // lambda holds `this`, so the object must stay where it was built.
    old = DdeRegisterService("PROGMAN", [this](std::string_view) -> std::unique_ptr<DdeConversation> {
      return std::make_unique<FakeConversation>(fake);
    });
  }
  ~FakeProgMan() { DdeRegisterService("PROGMAN", old); }
  Fake fake;

 private:
  DdeService old;
};

// No program manager at all.
class NoProgMan {
 public:
  // An empty service takes the name away, so connecting fails. The previous service is kept for
  // the destructor to put back.
  NoProgMan() : old(DdeRegisterService("PROGMAN", {})) {}
  ~NoProgMan() { DdeRegisterService("PROGMAN", old); }

 private:
  DdeService old;
};

// The NUL is data here: std::string compares by length, so a command sent without its terminator
// would not equal the expected text.
std::string withNul(const std::string& s) {
  return s + '\0';
}

QString readAll(const QString& path) {
  QFile f(path);
  // A file that cannot be opened reads as an empty string, so callers cannot tell it from an empty
  // file.
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList texts(const QListWidget* lb) {
  QStringList t;
  for (int i = 0; i < lb->count(); ++i) t << lb->item(i)->text();
  return t;
}

}  // namespace

// Tests the setup at two levels. The first functions drive DdeProgMan directly against the fakes
// above and compare the bytes sent and the boxes shown. The later ones run whole starts through
// InitInstance, with a ModalScript ready beforehand to answer the questions, and then look at the
// settings, menu files and viewer log left in the scratch directory. All functions share one
// application object, so each start has to be undone before the next.
class FirstRunTest : public QObject {
  Q_OBJECT

 public:
  // Never the real settings or menus: all of them live in the test's own
  // directories.
  explicit FirstRunTest(TVykApp* a) : app(a) {
    // These are set in the constructor, before qExec runs the first function, so each start made
    // by a test finds them.
    qputenv("VYK_INI", QFile::encodeName(scratch.filePath("vyk4win.ini")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath("config")));
    qputenv("VYK_VIEWER", QFile::encodeName(scratch.filePath("viewer.sh")));
    // No entry the machine has installed: the test installs its own.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(scratch.filePath("installed")));
  }

 private:
  TVykApp* app;
  QTemporaryDir scratch;
  // Where cleanup() returns to, because a start with files on the command line changes the current
  // directory.
  QString startDir;

  QString ini() const { return scratch.filePath("vyk4win.ini"); }
  QString viewerLog() const { return scratch.filePath("viewer.log"); }

  // Paths are relative to the scratch directory. A directory that does not exist adds nothing, so
  // a start that made no group gives an empty list.
  QStringList menuFiles() const {
    QStringList files;
    for (const char* d :
         {"data/applications", "data/desktop-directories", "config/menus/applications-merged"})
      for (const QString& f : QDir(scratch.filePath(d)).entryList(QDir::Files)) files << QString(d) + "/" + f;
    return files;
  }

  void startAndClose() {
    app->InitInstance();
    // The window goes before the records: rows of its queue carry pointers to Fnames records. The
    // pointer is then cleared because the application object lives on into the next test.
    delete app->MainWindow;
    app->MainWindow = nullptr;
    clearFnames();
  }

 private slots:
  void initTestCase() {
    startDir = QDir::currentPath();
    // The viewer is a script that writes its first argument to the log. It adds no newline, so the
    // log can be compared with the document's path as it is.
    QVERIFY(writeFile(scratch.filePath("viewer.sh"),
                      "#!/bin/sh\nprintf '%s' \"$1\" > '" + QFile::encodeName(viewerLog()) + "'\n"));
    // A newly written file is not executable, and the script could not be started without this.
    QVERIFY(QFile::setPermissions(scratch.filePath("viewer.sh"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }

  // Qt runs this after each test function, failed ones included. The settings file is left in
  // place, so a test that starts the program has to write or remove it first.
  void cleanup() {
    QDir::setCurrent(startDir);
    // Otherwise the next start would queue the files of the last one.
    app->StartFiles.clear();
    QDir(scratch.filePath("data")).removeRecursively();
    QDir(scratch.filePath("config")).removeRecursively();
    QDir(scratch.filePath("installed")).removeRecursively();
    QFile::remove(viewerLog());
  }

  void commandTextsAreSentByteForByte() {
    FakeProgMan pm;
    {
      DdeProgMan dde;
      char longName[40];
      std::snprintf(longName, sizeof longName, "%s", "a, b (c)");
      // The return value is 1 when a command went through and 0 when it did not; the texts
      // themselves are compared all at once below.
      QCOMPARE(dde.CreateGroup("Vyk For Windows"), 1);
      QCOMPARE(dde.CreateGroup("G", "C:\\G.GRP"), 1);
      QCOMPARE(dde.ShowGroup("G", 1), 1);
      QCOMPARE(dde.ShowGroup("G", 8), 1);
      // Show modes run from 1 to 8. 0 and 9 are refused before anything is sent, so the expected
      // list has no entry for them.
      QCOMPARE(dde.ShowGroup("G", 0), 0);
      QCOMPARE(dde.ShowGroup("G", 9), 0);
      QCOMPARE(dde.DeleteGroup("G"), 1);
      QCOMPARE(dde.ReloadGroup("G"), 1);
      QCOMPARE(dde.AddItem("/usr/bin/vyk4win"), 1);
      QCOMPARE(dde.AddItem("/usr/bin/vyk4win", "Vyk For Windows"), 1);
      // From here on each call adds arguments at the end. The command stops after the last one
      // given, without empty places for the rest.
      QCOMPARE(dde.AddItem("c", "n", "i"), 1);
      QCOMPARE(dde.AddItem("c", "n", "i", 2), 1);
      QCOMPARE(dde.AddItem("c", "n", "i", 2, 10, -20), 1);
      QCOMPARE(dde.AddItem("c", "n", "i", 2, 10, -20, "/d"), 1);
      QCOMPARE(dde.AddItem("c", "n", "i", 2, 10, -20, "/d", "k"), 1);
      QCOMPARE(dde.AddItem("c", "n", "i", 2, 10, -20, "/d", "k", 1), 1);
      QCOMPARE(dde.ReplaceItem("n"), 1);
      QCOMPARE(dde.DeleteItem("n"), 1);
      QCOMPARE(dde.ExitProgman(0), 1);
      // The argument is sent as 0 or 1: 5 arrives as ExitProgman(1).
      QCOMPARE(dde.ExitProgman(5), 1);
      QCOMPARE(dde.FreeForm("[A()][B()]"), 1);
      // What the command language would read otherwise is quoted: a name
      // cannot end its command early, nor a path add an argument.
      QCOMPARE(dde.CreateGroup("x\")][DeleteGroup(\"y"), 1);
      // The path holds a comma, blanks and parentheses, so it is sent in quotes, while plain ones
      // such as "c" go bare. A quote inside a name is doubled: q"uote becomes "q""uote".
      QCOMPARE(dde.AddItem(longName, "q\"uote"), 1);
    }
    const std::vector<std::string> expected = {
        withNul("[CreateGroup(\"Vyk For Windows\")]"),
        withNul("[CreateGroup(\"G\",C:\\G.GRP)]"),
        withNul("[ShowGroup(\"G\", 1)]"),
        withNul("[ShowGroup(\"G\", 8)]"),
        withNul("[DeleteGroup(\"G\")]"),
        withNul("[Reload(\"G\")]"),
        withNul("[AddItem(/usr/bin/vyk4win)]"),
        withNul("[AddItem(/usr/bin/vyk4win,\"Vyk For Windows\")]"),
        withNul("[AddItem(c,\"n\",i)]"),
        withNul("[AddItem(c,\"n\",i,2)]"),
        withNul("[AddItem(c,\"n\",i,2,10,-20)]"),
        withNul("[AddItem(c,\"n\",i,2,10,-20,/d)]"),
        withNul("[AddItem(c,\"n\",i,2,10,-20,/d,\"k\")]"),
        withNul("[AddItem(c,\"n\",i,2,10,-20,/d,\"k\",1)]"),
        withNul("[ReplaceItem(\"n\")]"),
        withNul("[DeleteItem(\"n\")]"),
        withNul("[ExitProgman(0)]"),
        withNul("[ExitProgman(1)]"),
        withNul("[A()][B()]"),
        withNul("[CreateGroup(\"x\"\")][DeleteGroup(\"\"y\")]"),
        withNul("[AddItem(\"a, b (c)\",\"q\"\"uote\")]"),
    };
    // Comparing the whole list also checks the order and that the refused calls sent nothing.
    QCOMPARE(pm.fake.received, expected);
    // 32 characters of command and the NUL that is sent with them.
    QCOMPARE(expected[0].size(), size_t(33));
    // The destructor ended the conversation.
    QVERIFY(!pm.fake.alive);
  }

  void aCommandLongerThanTheBufferIsRefusedNotCut() {
    FakeProgMan pm;
    QList<Box> boxes;
    ModalScript script({noteAndAnswer(boxes)});
    DdeProgMan dde;
    // The command around the name takes 17 characters, which leaves 1006 for the name: 1023 in
    // all, or 1024 with the NUL.
    const std::string fits(1023 - std::string("[DeleteGroup(\"\")]").size(), 'g');
    QCOMPARE(dde.DeleteGroup(fits.c_str()), 1);
    QCOMPARE(std::strlen(dde.commands), size_t(1023));
    // One character more and the command is refused as a whole: the call returns 0, a box is
    // shown, and the count below stays at the one command that fitted.
    QCOMPARE(dde.DeleteGroup((fits + "g").c_str()), 0);
    QCOMPARE(pm.fake.received.size(), size_t(1));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QString("General Error"));
    QCOMPARE(boxes[0].text, QString("Parameter out of bounds"));
  }

  void noProgramManagerIsShownOncePerCommand() {
    NoProgMan none;
    QList<Box> boxes;
    // One answer for each of the four commands. A box beyond these would turn up in unexpected().
    ModalScript script(
        {noteAndAnswer(boxes), noteAndAnswer(boxes), noteAndAnswer(boxes), noteAndAnswer(boxes)});
    {
      DdeProgMan dde;
      QCOMPARE(dde.CreateGroup("Vyk For Windows"), 0);
      QCOMPARE(dde.ShowGroup("Vyk For Windows", 1), 0);
      QCOMPARE(dde.AddItem("/usr/bin/vyk4win", "Vyk For Windows"), 0);
      QCOMPARE(dde.AddItem("/x/features.txt", "Features list"), 0);
      // Failed attempts leave the object unconnected.
      QCOMPARE(dde.DdeConnected, 0);
    }
    QCOMPARE(boxes.size(), 4);
    for (const Box& b : boxes) {
      QCOMPARE(b.title, QString("DDEML Error"));
      QCOMPARE(b.text, QString("DMLERR_NO_CONV_ESTABLISHED 0x400a  ddeml.h"));
      QCOMPARE(b.icon, QMessageBox::NoIcon);
      QCOMPARE(b.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    }
    QCOMPARE(script.unexpected(), QStringList());
  }

  // Each row gives the code the service answers with, then the title and text of the box that must
  // follow.
  void everyTransactionErrorShowsItsText_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const QString dml = "DDEML Error";
    QTest::newRow("4000") << 0x4000 << dml
                          << "DMLERR_ADVACKTIMEOUT  0x4000  ddeml.h\n"
                             "A request for a synchronous advise transaction has timed out.";
    QTest::newRow("4001") << 0x4001 << dml
                          << "DMLERR_BUSY  0x4001  ddeml.h\n"
                             "The response to the transaction caused the DDE_FBUSY bit to be set.";
    QTest::newRow("4002") << 0x4002 << dml
                          << "DMLERR_DATAACKTIMEOUT  0x4002  ddeml.h\n"
                             "A request for a synchronous data transaction has timed out.";
    // This text and that of 4006 are long, so the rows take them from DMLErrText and check only
    // that the box shows them. Their wording is tested in theLongerTextsSayWhatTheirCodesMean.
    QTest::newRow("4003") << 0x4003 << dml << QString(DMLErrText(0x4003));
    // DMLErrText has a text for this code, but a failed transaction reports it as an unknown case,
    // like the codes that have none.
    QTest::newRow("4004") << 0x4004 << "General Error"
                          << "Unknown case.";
    QTest::newRow("4005") << 0x4005 << dml
                          << "DMLERR_EXECACKTIMEOUT  0x4005  ddeml.h\n"
                             "A request for a synchronous execute transaction has timed out.";
    QTest::newRow("4006") << 0x4006 << dml << QString(DMLErrText(0x4006));
    QTest::newRow("4007") << 0x4007 << "General Error"
                          << "Unknown case.";
    QTest::newRow("4008") << 0x4008 << dml << "DMLERR_MEMORY_ERROR 0x4008  ddeml.h";
    QTest::newRow("4009") << 0x4009 << dml << "DMLERR_NOTPROCESSED 0x4009  ddeml.h";
    QTest::newRow("400A") << 0x400A << dml << "DMLERR_NO_CONV_ESTABLISHED 0x400a  ddeml.h";
    QTest::newRow("400B") << 0x400B << dml << "DMLERR_POKEACKTIMEOUT 0x400b  ddeml.h";
    QTest::newRow("400C") << 0x400C << dml << "DMLERR_POSTMSG_FAILED 0x400c  ddeml.h";
    QTest::newRow("400D") << 0x400D << dml << "DMLERR_REENTRANCY 0x400d  ddeml.h";
    QTest::newRow("400E") << 0x400E << dml << "DMLERR_SERVER_DIED 0x400e  ddeml.h";
    QTest::newRow("400F") << 0x400F << "General Error"
                          << "Unknown case.";
    QTest::newRow("4010") << 0x4010 << dml << "DMLERR_UNADVACKTIMEOUT 0x4010  ddeml.h";
    // The first value past the last code of the table.
    QTest::newRow("other") << 0x4011 << "General Error"
                           << "Unknown case.";
  }

  void everyTransactionErrorShowsItsText() {
    QFETCH(int, code);
    QFETCH(QString, title);
    QFETCH(QString, text);
    FakeProgMan pm;
    // The connection itself succeeds; the error comes as the answer to the command, so exactly one
    // box is due.
    pm.fake.answer = static_cast<UINT>(code);
    QList<Box> boxes;
    ModalScript script({noteAndAnswer(boxes)});
    DdeProgMan dde;
    QCOMPARE(dde.CreateGroup("G"), 0);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, title);
    QCOMPARE(boxes[0].text, text);
    QCOMPARE(boxes[0].icon, QMessageBox::NoIcon);
    QCOMPARE(boxes[0].buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
  }

  void theLongerTextsSayWhatTheirCodesMean() {
    const QStringList t3 = QString(DMLErrText(0x4003)).split('\n');
    QCOMPARE(t3.size(), 2);
    QCOMPARE(t3[0], QString("DMLERR_DLL_NOT_INITIALIZED  0x4003  ddeml.h"));
    QVERIFY(t3[1].contains("DdeInitialize"));
    const QStringList t4 = QString(DMLErrText(0x4004)).split('\n');
    QCOMPARE(t4[0], QString("DMLERR_DLL_USAGE  0x4004  ddeml.h"));
    QVERIFY(t4[1].contains("monitor") && t4[1].contains("server"));
    const QStringList t6 = QString(DMLErrText(0x4006)).split('\n');
    // The name line, the introduction and five causes, each on a line that starts with an
    // asterisk.
    QCOMPARE(t6.size(), 7);
    QCOMPARE(t6[0], QString("DMLERR_INVALIDPARAMETER  0x4006  ddeml.h"));
    QCOMPARE(t6[1],
             QString("A parameter failed to be validated by the DDEML. Some of the possible causes are as "
                     "follows:"));
    for (int i = 2; i < 7; ++i) QVERIFY2(t6[i].startsWith("* "), qPrintable(t6[i]));
    // A code without a text gives an empty string.
    QCOMPARE(QString(DMLErrText(0x4007)), QString());
  }

  void anExitThatTimesOutStillSucceeds() {
    FakeProgMan pm;
    pm.fake.answer = DMLERR_EXECACKTIMEOUT;
    ModalScript script;
    DdeProgMan dde;
    // ExitProgman counts this timeout as success and shows no box.
    QCOMPARE(dde.ExitProgman(0), 1);
    QCOMPARE(dde.ExitProgman(1), 1);
    // The allowance belongs to ExitProgman, not to the command text: sent through FreeForm, an
    // exit that times out fails like other commands. The script has no answers, so its box is the
    // one listed in unexpected().
    QCOMPARE(dde.FreeForm("[ExitProgman(1)] "), 0);
    QCOMPARE(script.unexpected(), QStringList({"DDEML Error"}));
  }

  void theCallbackShowsDisconnectionAndCriticalErrors() {
    FakeProgMan pm;
    QList<Box> boxes;
    // In order: the notice that the conversation ended, the failure of the next command on it,
    // then the critical error and the memory error from the second client.
    ModalScript script(
        {noteAndAnswer(boxes), noteAndAnswer(boxes), noteAndAnswer(boxes), noteAndAnswer(boxes)});
    DdeProgMan dde;
    pm.fake.endConversation = true;
    // The service accepted the command before it ended the conversation, so the call succeeds
    // although the notice is shown.
    QCOMPARE(dde.ExitProgman(1), 1);
    // Still connected as far as the object knows: the next command fails in
    // its transaction.
    QCOMPARE(dde.DdeConnected, 1);
    QCOMPARE(dde.CreateGroup("G"), 0);
    // The first client's conversation is over, so a second one is needed to reach the service
    // again.
    DdeProgMan other;
    pm.fake.endConversation = false;
    // Execute now throws std::bad_alloc. The client sees a critical error first and then
    // DMLERR_MEMORY_ERROR as the result of its transaction.
    pm.fake.exhausted = true;
    QCOMPARE(other.CreateGroup("G"), 0);
    QCOMPARE(boxes.size(), 4);
    QCOMPARE(boxes[0].title, QString("Notice"));
    QCOMPARE(boxes[0].text, QString("Disconnected."));
    QCOMPARE(boxes[0].icon, QMessageBox::Information);
    QCOMPARE(boxes[1].text, QString("DMLERR_NO_CONV_ESTABLISHED 0x400a  ddeml.h"));
    QCOMPARE(boxes[2].title, QString("Error"));
    QCOMPARE(boxes[2].text, QString("A critical DDE error has occured."));
    QCOMPARE(boxes[2].icon, QMessageBox::Information);
    QCOMPARE(boxes[3].text, QString("DMLERR_MEMORY_ERROR 0x4008  ddeml.h"));
  }

  void requestsAnswerTheGroupListAGroupAndItsItems() {
    FakeProgMan pm;
    // "Toolsmith" and "Old Tools" both contain "Tools" and come before it, so a plain search for
    // the name would stop at the wrong line.
    pm.fake.groups = "Toolsmith\r\nOld Tools\r\nTools\r\n";
    // The first line describes the group itself; each further line is an item whose first quoted
    // field is its name.
    pm.fake.group = "\"Tools\",/x.menu,2\r\n\"First\",\"/bin/a\",\"\"\r\n\"Second one\",\"/bin/b\"\r\n";
    ModalScript script;
    DdeProgMan dde;
    QCOMPARE(dde.RequestGroups(), 1);
    QCOMPARE(QString(dde.TempText), QString::fromStdString(pm.fake.groups));
    // Only a whole line of the list is a group: "Tools" is listed after a
    // name that begins with it and one that ends with it.
    QCOMPARE(dde.RequestGroup("Tools"), 1);
    QCOMPARE(QString(dde.TempText), QString::fromStdString(pm.fake.group));
    // Only the item names are kept, one to a line; the group's own line is dropped.
    QCOMPARE(dde.RequestItems("Tools"), 1);
    QCOMPARE(QString(dde.TempText), QString("First\r\nSecond one\r\n"));
    const size_t sent = pm.fake.received.size();
    QCOMPARE(dde.RequestGroup("Tool"), 0);
    QCOMPARE(dde.RequestGroup("Old"), 0);
    // For a name that is not listed the client stops after asking for the list. Had it gone on to
    // ask for the group, the count would be higher and the last item would not be "Groups".
    QCOMPARE(pm.fake.received.size(), sent + 2);  // only the group lists
    QCOMPARE(pm.fake.received.back(), std::string("Groups"));
    // A group without items is no error: the request succeeds with an empty text.
    pm.fake.group = "\"Tools\",/x.menu,0\r\n";
    QCOMPARE(dde.RequestItems("Tools"), 1);
    QCOMPARE(dde.TempText[0], '\0');
    QCOMPARE(script.unexpected(), QStringList());
  }

  void firstStartQuestions_data() {
    QTest::addColumn<QByteArray>("settings");  // "-" for no file
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("group");
    QTest::addColumn<bool>("features");
    QTest::addColumn<QString>("before");  // "First Exec" before the start
    // Both answers in each combination, for a missing file and for one without the key: eight rows
    // in which the questions are asked.
    for (bool g : {true, false}) {
      for (bool f : {true, false}) {
        const QByteArray answers = QByteArray(g ? "yes" : "no") + "/" + (f ? "yes" : "no");
        QTest::newRow("no settings file, " + answers) << QByteArray("-") << true << g << f << "<none>";
        QTest::newRow("old file without the key, " + answers)
            << QByteArray("; mine\n[Misc]\nOverwrite=2\n[Other]\nkeep=me\n") << true << g << f << "<none>";
      }
    }
    // A value of one character still counts as a first start, while "NO" and an empty value do
    // not.
    QTest::newRow("one character") << QByteArray("[Misc]\nFirst Exec=Y\n") << true << false << false << "Y";
    QTest::newRow("an earlier start")
        << QByteArray("[Misc]\nFirst Exec=NO\nOverwrite=2\n") << false << false << false << "NO";
    QTest::newRow("empty value") << QByteArray("[Misc]\nFirst Exec=\n") << false << false << false << "";
  }

  void firstStartQuestions() {
    QFETCH(QByteArray, settings);
    QFETCH(bool, asked);
    QFETCH(bool, group);
    QFETCH(bool, features);
    QFETCH(QString, before);
    // The settings file survives cleanup(), so the one from the previous row has to go.
    QFile::remove(ini());
    if (settings != "-") QVERIFY(writeFile(ini(), settings));
    char value[16];
    GetPrivateProfileString("Misc", "First Exec", "<none>", value, sizeof value, "vyk4win.ini");
    QCOMPARE(QString(value), before);
    QList<Box> boxes;
    {
      // Answers are used in the order given: the program group first, then the features document.
      // When no questions are due they stay unused and `boxes` stays empty.
      ModalScript script({noteAndAnswer(boxes, group ? QMessageBox::Yes : QMessageBox::No),
                          noteAndAnswer(boxes, features ? QMessageBox::Yes : QMessageBox::No)});
      app->InitInstance();
      QVERIFY(app->MainWindow);
      QCOMPARE(app->MainWindow->firstRun, asked);
      // The questions come before the window is made.
      if (asked) QVERIFY(!boxes.isEmpty());
      delete app->MainWindow;
      app->MainWindow = nullptr;
      clearFnames();
      QCOMPARE(script.unexpected(), QStringList());
    }
    QCOMPARE(boxes.size(), asked ? 2 : 0);
    if (asked) {
      QCOMPARE(boxes[0].title, QString("Welcome!  You new here?"));
      QCOMPARE(boxes[0].text,
               QString("Welcome to Vyk For Windows!\nRecords show that this is the first time "
                       "you've run Vyk For Windows.  Do you want me to create a new program group "
                       "for you?"));
      QCOMPARE(boxes[1].title, QString("Where's help?"));
      QCOMPARE(boxes[1].text,
               QString("Since the Help File System could not be completed by the release date of "
                       "this program, it is recommended that you read FEATURES.WRI.  Would you "
                       "like to view this file now?"));
      for (const Box& b : boxes) {
        QCOMPARE(b.icon, QMessageBox::Question);
        QCOMPARE(b.buttons, QList<QMessageBox::StandardButton>({QMessageBox::Yes, QMessageBox::No}));
      }
    }

    // Whatever the answers, the start is recorded and the rest kept.
    GetPrivateProfileString("Misc", "First Exec", "<none>", value, sizeof value, "vyk4win.ini");
    QCOMPARE(QString(value), QString("NO"));
    const QString after = readAll(ini());
    // The program's own entry must be written into the file without losing comments, other
    // sections or other keys.
    if (settings.contains("keep=me")) QVERIFY(after.contains("; mine\n") && after.contains("keep=me\n"));
    if (settings.contains("Overwrite=2")) QVERIFY(after.contains("Overwrite=2\n"));

    const QStringList files = menuFiles();
    if (group) {
      QCOMPARE(files.size(), 4);  // the directory, the submenu, two entries
      const QString program = QCoreApplication::applicationFilePath();
      bool programEntry = false, featuresEntry = false;
      for (const QString& f : files) {
        const QString text = readAll(scratch.filePath(f));
        // The names of the entry files are not fixed here, so all files are searched and each
        // entry may be found in any of them.
        programEntry |= text.contains("Name=Vyk For Windows\nExec=" + program + "\n");
        featuresEntry |= text.contains("Name=Features list\nExec=xdg-open " + FeaturesDocument() + "\n");
      }
      QVERIFY(programEntry);
      QVERIFY(featuresEntry);
    } else {
      QCOMPARE(files, QStringList());
    }
    if (features) {
      // The viewer runs as a process of its own, so its log can appear some time after the start
      // has returned.
      QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(viewerLog()), 10000);
      QCOMPARE(readAll(viewerLog()), FeaturesDocument());
    } else {
      // Nothing signals that a viewer was not started, so a short wait gives a wrong one time to
      // show itself.
      QTest::qWait(100);
      QVERIFY(!QFile::exists(viewerLog()));
    }

    // The next start is an ordinary one.
    ModalScript none;
    // The key now reads "NO", so a second start with an empty script must bring up no box at all.
    startAndClose();
    QCOMPARE(none.unexpected(), QStringList());
  }

  // Installed, the program has a desktop entry: the group lists it by its
  // id instead of a second entry starting the program. One that starts
  // another program, or that the menu hides, is not this program's.
  void theGroupOfAnInstalledProgramListsItsEntry_data() {
    QTest::addColumn<QByteArray>("exec");
    QTest::addColumn<QByteArray>("more");  // further keys
    QTest::addColumn<bool>("listed");
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray name = QFile::encodeName(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // The command may be quoted and followed by a field code such as %F; neither may hide that it
    // starts this program.
    QTest::newRow("this program") << "\"" + program + "\" %F" << QByteArray() << true;
    // A bare file name counts too, provided that a search of PATH leads to this program.
    QTest::newRow("this program, by its name on the path") << name + " %F" << QByteArray() << true;
    QTest::newRow("another program") << QByteArray("/bin/true %F") << QByteArray() << false;
    // The command is the right one here; Hidden=true alone keeps the entry from being used.
    QTest::newRow("hidden") << program + " %F" << QByteArray("Hidden=true\n") << false;
  }

  void theGroupOfAnInstalledProgramListsItsEntry() {
    QFETCH(QByteArray, exec);
    QFETCH(QByteArray, more);
    QFETCH(bool, listed);
    const QByteArray oldPath = qgetenv("PATH");
    // Puts the test program's directory first on the path, so that the row with the bare name
    // resolves to it. The old value comes back after the start.
    qputenv("PATH", QFile::encodeName(QCoreApplication::applicationDirPath()) + ":" + oldPath);
    QVERIFY(QDir().mkpath(scratch.filePath("installed/applications")));
    const QString installed = scratch.filePath("installed/applications/vyk4win.desktop");
    const QByteArray entry =
        "[Desktop Entry]\nType=Application\nName=Vyk For Windows\nExec=" + exec + "\nIcon=vyk4win\n" + more;
    QVERIFY(writeFile(installed, entry));
    QFile::remove(ini());
    // Yes to the group and No to the document: the menu files are made and no viewer is started.
    ModalScript script({[](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); },
                        [](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::No)->click(); }});
    startAndClose();
    qputenv("PATH", oldPath);
    QCOMPARE(script.unexpected(), QStringList());

    const QString program = QCoreApplication::applicationFilePath();
    QStringList entries, launchers;
    QString menu;
    for (const QString& f : menuFiles()) {
      const QString text = readAll(scratch.filePath(f));
      if (f.endsWith(".desktop")) entries << f;
      // Looks for the command as the setup writes it, the bare path of the program. The installed
      // entry is not among these files, since it lies in the "installed" directory.
      if (text.contains("\nExec=" + program + "\n")) launchers << f;
      if (f.endsWith(".menu")) menu = text;
    }
    // With the installed entry in use only the features document needs a new file; otherwise the
    // program gets one as well.
    QCOMPARE(entries.size(), listed ? 1 : 2);  // the features document, and maybe the program
    QCOMPARE(launchers.size(), listed ? 0 : 1);
    QCOMPARE(menu.contains("<Filename>vyk4win.desktop</Filename>"), listed);
    // The installed entry is only referred to, never changed.
    QCOMPARE(readAll(installed).toUtf8(), entry);
    // The features document comes after the program, as it was added.
    const qsizetype features = menu.indexOf(QRegularExpression("<Filename>vyk4win-[^<]*</Filename>"));
    // The pattern wants a hyphen after "vyk4win", so the installed vyk4win.desktop cannot match
    // it. A search without a match gives -1.
    QVERIFY(features > 0);
    if (listed) QVERIFY(menu.indexOf("<Filename>vyk4win.desktop</Filename>") < features);
  }

  void withoutAProgramManagerTheSetupGoesOn() {
    QFile::remove(ini());
    // A file where the data directory should be: the menu cannot be written.
    QVERIFY(writeFile(scratch.filePath("data"), ""));
    QList<Box> boxes;
    auto note = noteAndAnswer(boxes);
    // Six boxes: the group question, one error for each of the four commands that fail, and the
    // features question, which must still come after them.
    ModalScript script({noteAndAnswer(boxes, QMessageBox::Yes), note, note, note, note,
                        noteAndAnswer(boxes, QMessageBox::No)});
    startAndClose();
    // Later tests need this name for a directory.
    QFile::remove(scratch.filePath("data"));
    QCOMPARE(boxes.size(), 6);
    for (int i = 1; i <= 4; ++i)
      QCOMPARE(boxes[i].text, QString("DMLERR_NO_CONV_ESTABLISHED 0x400a  ddeml.h"));
    QCOMPARE(boxes[5].title, QString("Where's help?"));
    // The start counts as done although the group could not be made, so the questions are not
    // asked again.
    QVERIFY(readAll(ini()).contains("First Exec=NO\n"));
  }

  void filesOnTheCommandLineAreQueued() {
    // With settings from an earlier start no questions come up, so no script is needed.
    QVERIFY(writeSettingsOfAnEarlierStart(ini()));
    QTemporaryDir here, there;
    for (const char* n : {"a.uue", "B.uue", "b.uue", "left.txt", ".hidden"})
      QVERIFY(writeFile(here.filePath(n), "begin 644 x\nend\n"));
    QVERIFY(writeFile(there.filePath("far.uue"), "begin 644 y\nend\n"));
    QVERIFY(QDir(here.path()).mkdir("sub"));
    // Seven paths, four of them to be queued: the second a.uue, the missing file and the directory
    // drop out. The hidden file stays, as it was named outright.
    app->StartFiles = {here.filePath("B.uue"),   there.filePath("far.uue"), here.filePath("a.uue"),
                       here.filePath(".hidden"), here.filePath("a.uue"),    here.filePath("missing"),
                       here.filePath("sub")};
    app->InitInstance();
    TMainWin* mw = app->MainWindow;
    QVERIFY(mw);
    // The directory of B.uue, the first file named, has become the current one, not that of
    // far.uue.
    QCOMPARE(QDir::currentPath(), here.path());
    QCOMPARE(qobject_cast<QLabel*>(ChildWithId(mw, 200))->text(), here.path());
    TDragListBox* queue = mw->ListBox(106);
    // The queue is sorted without regard to case, not kept in the order given: a.uue comes before
    // B.uue.
    QCOMPARE(texts(queue), QStringList({".hidden", "a.uue", "B.uue", "far.uue"}));
    // The input list shows what is left in the directory. Queued files are gone from it, but b.uue
    // stays: it is another file than B.uue.
    QCOMPARE(texts(mw->ListBox(105)), QStringList({"b.uue", "left.txt"}));
    for (int i = 0; i < queue->count(); ++i) {
      // Each row carries a pointer to the record that says where its file lies; the row itself
      // shows only the name.
      auto* rec = static_cast<Fnames*>(queue->GetItemData(i));
      QVERIFY(rec);
      const QString dir = queue->item(i)->text() == "far.uue" ? there.path() : here.path();
      // The directory is stored with its closing slash, so directory and name joined give the full
      // path. This is what keeps far.uue apart from files in the current directory.
      QCOMPARE(QString::fromLocal8Bit(rec->inpath), dir + "/");
      QCOMPARE(QString::fromLocal8Bit(rec->fname.c_str()), queue->item(i)->text());
    }
    delete app->MainWindow;
    app->MainWindow = nullptr;
    clearFnames();
  }
};

int main(int argc, char** argv) {
  // The application comes first: the test keeps a pointer to it, and Qt needs it before a widget
  // can be made.
  TVykApp app(argc, argv);
  FirstRunTest test(&app);
  return QTest::qExec(&test, argc, argv);
}
#include "tst_firstrun.moc"
