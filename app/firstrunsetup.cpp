#include "firstrunsetup.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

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
    progMan.AddItem(commandLineOf(program).constData(), "Vyk For Windows");
    progMan.AddItem(commandLineOf(features).constData(), "Features list");
  }

  if (askYesNo("Where's help?",
               "Since the Help File System could not be completed by the release date of this program, it is "
               "recommended that you read FEATURES.WRI.  Would you like to view this file now?"))
    startViewer(QFile::encodeName(features).toStdString());
}
