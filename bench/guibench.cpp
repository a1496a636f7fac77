// The decoding run from the main window, for bench/gui_run.sh: starts the
// real windowed program (offscreen), lists one input file, queues it and
// presses "Begin Decoding", as a person would. Prints the seconds from the
// press until the run is over, wall clock and processor time.
//
//   vykguibench [--no-pump | --pairs N] INPUT OUTDIR
//
// INPUT may name several files by a wildcard in its last part
// (DIR/part.*): every file it lists is queued, in the queue's order.
//
// The settings come from a file of its own: output to OUTDIR, MIME decoding
// on, overwrite without asking. --no-pump lets no window event through
// during the run, to show what the message pump costs; --pairs N makes N
// pairs of runs in one process, one with the pump and one without, and
// prints a line for each run ("pump" or "no-pump", then the seconds).
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <ctime>

#include "tdraglistbox.h"
#include "tmainwin.h"
#include "tprevstatustransfer.h"
#include "tvykapp.h"
#include "winmisc.h"

namespace {

// Processor time of the whole process, user and system, in seconds.
double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

int fail(const QString& why) {
  std::fprintf(stderr, "vykguibench: %s\n", qPrintable(why));
  return 1;
}

struct Timing {
  double wall = 0;
  double cpu = 0;
};

class Driver {
 public:
  Driver(TMainWin* w, QString name) : mw(w), inputName(std::move(name)) {}

  // A fresh record of the input in the queue, as after listing it anew: a
  // record an earlier run decoded would be passed over.
  bool queueInput() {
    TDragListBox* queue = mw->ListBox(106);
    if (queue->count() > 0) {
      for (int i = 0; i < queue->count(); ++i) queue->item(i)->setSelected(true);
      QTest::mouseClick(button(103), Qt::LeftButton);
    }
    QLineEdit* wildcard = ChildWithId(mw, 104)->findChild<QLineEdit*>();
    wildcard->selectAll();
    QTest::keyClicks(wildcard, inputName);
    TDragListBox* list = mw->ListBox(105);
    const int listed = list->count();
    if (listed < 1) return false;
    for (int i = 0; i < listed; ++i) list->item(i)->setSelected(true);
    QTest::mouseClick(button(100), Qt::LeftButton);
    return queue->count() == listed;
  }

  // Presses Begin Decoding; false unless the run finished its file.
  bool run(bool pump, Timing& t) {
    if (!pump) CheckQueueEnabled = 0;
    QElapsedTimer clock;
    const double cpuBefore = processSeconds();
    clock.start();
    QTest::mouseClick(button(102), Qt::LeftButton);
    t.wall = clock.nsecsElapsed() / 1e9;
    t.cpu = processSeconds() - cpuBefore;
    CheckQueueEnabled = 1;
    const QStringList& lines = mw->PrevStatusLB->PrevStatusLB->Strings;
    const QString last = lines.isEmpty() ? QString() : lines.last();
    if (!last.startsWith(QStringLiteral("Finished with "))) {
      std::fprintf(stderr, "vykguibench: the run did not finish: %s\n",
                   qPrintable(lines.join(QStringLiteral(" / "))));
      return false;
    }
    output = last.mid(14, last.size() - 15);
    return true;
  }

  // Each timed run writes a new file, as in bench/run.sh.
  void removeOutput() const {
    if (!output.isEmpty()) QFile::remove(output);
  }

 private:
  QPushButton* button(int id) const { return qobject_cast<QPushButton*>(ChildWithId(mw, id)); }

  TMainWin* mw;
  QString inputName;
  QString output;
};

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const bool noPump = args.removeAll(QStringLiteral("--no-pump")) > 0;
  int pairs = 0;
  if (const qsizetype at = args.indexOf(QStringLiteral("--pairs")); at >= 0 && at + 1 < args.size()) {
    pairs = args[at + 1].toInt();
    args.remove(at, 2);
  }
  if (args.size() != 2 || pairs < 0 || (noPump && pairs > 0))
    return fail(QStringLiteral("usage: vykguibench [--no-pump | --pairs N] INPUT OUTDIR"));
  const QFileInfo input(args[0]);
  const QString outDir = QDir(args[1]).absolutePath() + QLatin1Char('/');
  const bool wildcard = input.fileName().contains(QLatin1Char('*')) || input.fileName().contains(QLatin1Char('?'));
  if (!wildcard && !input.isFile()) return fail(args[0] + QStringLiteral(": no such file"));
  if (QFile::encodeName(outDir).size() > 127)
    return fail(QStringLiteral("the output directory's path is too long"));

  QTemporaryDir settings;
  const QString ini = settings.filePath(QStringLiteral("vyk4win.ini"));
  QFile f(ini);
  if (!f.open(QIODevice::WriteOnly)) return fail(QStringLiteral("cannot write the settings"));
  f.write("[Default Directories]\nInput=" + QFile::encodeName(input.absolutePath()) + "\nOutput=" +
          QFile::encodeName(outDir) + "\n[Auto Checking]\nMIME=1\n[Misc]\nFirst Exec=NO\nOverwrite=1\n");
  f.close();
  qputenv("VYK_INI", QFile::encodeName(ini));
  qputenv("QT_QPA_PLATFORM", "offscreen");

  TVykApp app(argc, argv);
  app.InitInstance();
  TMainWin* mw = app.MainWindow;
  if (!mw || !QTest::qWaitForWindowExposed(mw)) return fail(QStringLiteral("no main window"));

  Driver driver(mw, input.fileName());
  Timing t;
  int status = 0;
  if (pairs == 0) {
    if (!driver.queueInput()) return fail(input.fileName() + QStringLiteral(" cannot be queued"));
    if (!driver.run(!noPump, t)) return 1;
    std::printf("%.4f %.4f\n", t.wall, t.cpu);
  }
  // The order turns from pair to pair, so that neither kind always comes
  // first; both meet the same machine.
  for (int p = 0; p < 2 * pairs && status == 0; ++p) {
    const bool pump = (p % 2 == 0) == (p / 2 % 2 == 0);
    driver.removeOutput();
    if (!driver.queueInput()) return fail(input.fileName() + QStringLiteral(" cannot be queued"));
    if (!driver.run(pump, t)) status = 1;
    std::printf("%s %.4f %.4f\n", pump ? "pump" : "no-pump", t.wall, t.cpu);
  }
  delete mw;
  app.MainWindow = nullptr;
  return status;
}
