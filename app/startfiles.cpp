#include "startfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cstdio>
#include <cstring>
#include <string>

#include "settings.h"
#include "structs.h"
#include "tdraglistbox.h"
#include "tmainwin.h"

namespace {

constexpr int IdInputList = 105;
constexpr int IdQueue = 106;

// A directory string ending in '/', held once for all records.
char* sharedPath(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  char* copy = new char[dir.size() + 1];
  std::memcpy(copy, dir.c_str(), dir.size() + 1);
  return paths.addPath(copy)->path;
}

}  // namespace

StartArguments ParseStartArguments(const QStringList& args) {
  StartArguments parsed;
  bool options = true;
  for (const QString& a : args) {
    if (options && a == QLatin1String("--")) {
      options = false;
    } else if (options && a.startsWith(QLatin1Char('-')) && a != QLatin1String("-")) {
      parsed.error = QStringLiteral("unknown option %1").arg(a);
    } else {
      parsed.files << QFileInfo(a).absoluteFilePath();
    }
  }
  return parsed;
}

QString StartUsage() {
  return QStringLiteral(
      "Usage: vyk4win [FILE]...\n"
      "Start Vyk For Windows, the decoder of uuencoded, xxencoded and MIME base64\n"
      "files.  The FILEs are put into the decode queue, and the input list shows\n"
      "the directory of the first of them.\n"
      "\n"
      "  -h, --help     show this help and exit\n"
      "      --version  show the version and exit\n"
      "\n"
      "Settings live in $VYK_INI, else $XDG_CONFIG_HOME/vyk4win.ini (default\n"
      "~/.config/vyk4win.ini).\n");
}

void QueueStartFiles(TMainWin* w, const QStringList& files) {
  QStringList usable;
  for (const QString& f : files) {
    const QFileInfo info(f);
    if (!info.isFile()) {
      std::fprintf(stderr, "vyk4win: %s: not a file; not queued\n", QFile::encodeName(f).constData());
    } else if (!usable.contains(info.absoluteFilePath())) {
      usable << info.absoluteFilePath();
    }
  }
  if (usable.isEmpty()) return;

  const QString shown = QFileInfo(usable.front()).absolutePath();
  if (!QDir::setCurrent(shown)) return;
  w->UpdateLBoxes();

  TDragListBox* input = w->ListBox(IdInputList);
  TDragListBox* queue = w->ListBox(IdQueue);
  // Files dropped onto the window later may be queued already: once is
  // enough, or the run would decode them twice.
  QSet<QByteArray> queued;
  for (int i = 0; i < queue->count(); ++i)
    if (const auto* r = static_cast<const Fnames*>(queue->GetItemData(i)))
      queued.insert(QByteArray(r->inpath) + r->fname);
  for (const QString& f : usable) {
    const QFileInfo info(f);
    if (queued.contains(QFile::encodeName(info.absoluteFilePath()))) continue;
    const QByteArray name = QFile::encodeName(info.fileName());
    Fnames* rec = nullptr;
    if (info.absolutePath() == shown) {
      // The listed item of exactly this name, case and all: the list finds
      // names without regard to case.
      for (int i = 0; i < input->count() && !rec; ++i) {
        auto* r = static_cast<Fnames*>(input->GetItemData(i));
        if (r && name == r->fname) {
          rec = r;
          delete input->takeItem(i);
        }
      }
    }
    if (!rec) {
      // Not listed (another directory, or a name the wildcard leaves out):
      // a record of its own, as the listing would have made it.
      const std::string dir = QFile::encodeName(info.absolutePath()).toStdString();
      rec = new Fnames;
      rec->fname = name.constData();
      rec->inpath = sharedPath(dir);
      rec->outpath = sharedPath(DefOutputPath[0] != '\0' ? std::string(DefOutputPath) : dir);
    }
    const int to = queue->AddString(info.fileName());
    queue->SetItemData(to, rec);
  }
}
