// Files named on the command line, as a desktop's "Open with" passes them:
// the program starts with them in the decode queue.
#pragma once

#include <QString>
#include <QStringList>

class TMainWin;

struct StartArguments {
  QStringList files;  // absolute paths, in the order given
  QString error;      // a usage error, empty when none
};

// Reads the arguments after the program's name (Qt's own already taken
// out). Relative paths are made absolute against the current directory, so
// they still name the same files once the program changes to its start-up
// directory.
StartArguments ParseStartArguments(const QStringList& args);

// The text of --help.
QString StartUsage();

// Shows the first file's directory in the input list and puts every named
// file into the decode queue, once each, leaving out those queued already.
// A name that is not a file is said on standard error and left out. Files
// dropped onto the main window take the same way.
void QueueStartFiles(TMainWin* w, const QStringList& files);
