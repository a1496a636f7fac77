#include "firstrunsetup.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <string>

#include "ddeprogman.h"
#include "progman.h"
#include "viewer.h"

#ifndef VYK_DATADIR_FROM_BINDIR
#define VYK_DATADIR_FROM_BINDIR "../share/vyk4win"
#endif

namespace {

constexpr const char* GroupName = "Vyk For Windows";

bool askYesNo(const char* caption, const char* text) {
  QMessageBox box(QMessageBox::Question, QString::fromLatin1(caption), QString::fromLatin1(text),
                  QMessageBox::Yes | QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

// A path as a command line of its own, whatever characters it holds.
QByteArray commandLineOf(const QString& path) {
  return QByteArray::fromStdString(commandLineWord(QFile::encodeName(path).toStdString()));
}

// The desktop entry the program was installed with, when it starts this
// very program; empty when there is none (not installed, or the entry
// starts another copy, as when a build runs beside a package). Its name is
// never one the program manager writes for an item of its own.
QString installedEntry(const QString& program) {
  const std::string entry = installedDesktopEntry("vyk4win.desktop");
  if (entry.empty()) return {};
  const QString started = QFile::decodeName(QByteArray::fromStdString(desktopEntryProgram(entry)));
  const QString path = started.contains(QLatin1Char('/')) ? started : QStandardPaths::findExecutable(started);
  const QString real = path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
  if (real.isEmpty() || real != QFileInfo(program).canonicalFilePath()) return {};
  return QFile::decodeName(QByteArray::fromStdString(entry));
}

}  // namespace

QString FeaturesDocument() {
  // The program's own directory, not the current one: the program may be
  // started from anywhere.
  const QString dir = QCoreApplication::applicationDirPath();
  const QString beside = dir + QStringLiteral("/features.txt");
  if (QFileInfo::exists(beside)) return beside;
  return QFileInfo(dir + QStringLiteral("/" VYK_DATADIR_FROM_BINDIR "/features.txt")).absoluteFilePath();
}

void FirstRunSetup() {
  DdeProgMan progMan;
  const QString program = QCoreApplication::applicationFilePath();
  const QString features = FeaturesDocument();

  if (askYesNo("Welcome!  You new here?",
               "Welcome to Vyk For Windows!\nRecords show that this is the first time you've run Vyk For "
               "Windows.  Do you want me to create a new program group for you?")) {
    progMan.CreateGroup(GroupName);
    progMan.ShowGroup(GroupName, 1);
    // Installed, the program has its menu entry already: the group lists
    // that one instead of a second entry that starts the program.
    const QString installed = installedEntry(program);
    progMan.AddItem(commandLineOf(installed.isEmpty() ? program : installed).constData(), "Vyk For Windows");
    progMan.AddItem(commandLineOf(features).constData(), "Features list");
  }

  if (askYesNo("Where's help?",
               "Since the Help File System could not be completed by the release date of this program, it is "
               "recommended that you read FEATURES.WRI.  Would you like to view this file now?"))
    startViewer(QFile::encodeName(features).toStdString());
}
