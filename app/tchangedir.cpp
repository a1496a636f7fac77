#include "tchangedir.h"

#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dirlist.h"
#include "pathlabel.h"
#include "winmisc.h"

namespace {

constexpr int IdFiles = 102;
constexpr int IdPath = 103;
constexpr int IdDirectories = 501;
constexpr int IdHelp = 998;

constexpr int LBN_DBLCLK = 2;
constexpr int LBN_KILLFOCUS = 5;

// Where each entry's name is kept as the file system has it: the text shown
// may have lost bytes that are not valid in the locale.
constexpr int RawNameRole = Qt::UserRole;

// The current directory whole, or empty when the system cannot name it.
std::string currentDirectory() {
  std::error_code ec;
  std::string here = std::filesystem::current_path(ec).string();
  return ec ? std::string() : here;
}

// A sorted list box: entries in case-blind order of their names, brackets
// aside (so that "[sub]" comes before "[Sub2]"), equal ones as listed.
void fillSorted(QListWidget* lb, const std::vector<std::string>& names) {
  struct Entry {
    QString text;
    QString key;
    QByteArray raw;
  };
  std::vector<Entry> entries;
  entries.reserve(names.size());
  for (const std::string& n : names) {
    const QByteArray raw = QByteArray::fromStdString(n);
    const QString text = QFile::decodeName(raw);
    const bool bracketed =
        text.size() >= 2 && text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'));
    entries.push_back({text, bracketed ? text.mid(1, text.size() - 2) : text, raw});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return QString::compare(a.key, b.key, Qt::CaseInsensitive) < 0;
  });
  lb->setUpdatesEnabled(false);
  lb->clear();
  for (const Entry& e : entries) {
    auto* item = new QListWidgetItem(e.text, lb);
    item->setData(RawNameRole, e.raw);
  }
  lb->setUpdatesEnabled(true);
}

}  // namespace

TChangeDir::TChangeDir(QWidget* AParent, int /*ResourceId: the template is built in code*/)
    : QDialog(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint) {
  InitControls();
  OrigPath = currentDirectory();
  cwd = OrigPath;
  CreateFromTemplate();
  SetupWindow();
}

TChangeDir::~TChangeDir() = default;

void TChangeDir::CreateFromTemplate() {
  setWindowTitle(QStringLiteral("Change Directory..."));
  QFont font = QApplication::font();
  font.setPointSize(8);
  setFont(font);
  const DialogUnits du(font);
  auto place = [&](QWidget* w, int x, int y, int cx, int cy) { w->setGeometry(du.rect(x, y, cx, cy)); };
  // A captioned frame holding its list, so that the caption's mnemonic
  // moves the focus into the list.
  auto framedList = [&](const char* caption, int id, int x) {
    auto* frame = new QGroupBox(QString::fromLatin1(caption), this);
    place(frame, x, 20, 90, 120);
    auto* lb = new QListWidget(frame);
    SetControlId(lb, id);
    lb->setSelectionMode(QAbstractItemView::SingleSelection);
    lb->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lb->setUniformItemSizes(true);
    place(lb, 5, 12, 80, 103);
    return lb;
  };
  auto button = [&](const char* text, int id, int y) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    SetControlId(b, id);
    place(b, 203, y, 40, 14);
    return b;
  };

  pathText = new PathLabel(QStringLiteral(" Path:"), this);
  SetControlId(pathText, IdPath);
  // A directory name is shown as it is, never read as markup.
  pathText->setTextFormat(Qt::PlainText);
  place(pathText, 6, 6, 184, 10);

  files = framedList("Files", IdFiles, 6);
  dirs = framedList("&Directory", IdDirectories, 100);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  place(line, 195, 4, 2, 136);

  QPushButton* ok = button("OK", 1, 22);
  QPushButton* cancel = button("Cancel", 2, 42);
  button("&Help", IdHelp, 62);  // no help to show: the button does nothing
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &TChangeDir::accept);
  connect(cancel, &QPushButton::clicked, this, &TChangeDir::Cancel);

  connect(dirs, &QListWidget::itemDoubleClicked, this, [this] { HandleDir(LBN_DBLCLK); });
  dirs->installEventFilter(this);

  setFixedSize(du.x(249), du.y(146));
}

void TChangeDir::SetupWindow() {
  CenterDialog(this);
  UpdateWindow();
}

void TChangeDir::UpdateWindow() {
  // The listing makes the directory it lists current; one that cannot be
  // entered leaves the current one to be listed.
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
  }
  cwd = currentDirectory();
  fillSorted(dirs, listDirectories("."));
  fillSorted(files, listFiles("*.*"));
  const QString shown = QFile::decodeName(QByteArray::fromStdString(cwd));
  pathText->setText(shown);
  pathText->setToolTip(shown);
}

void TChangeDir::HandleDir(int notifyCode) {
  if (notifyCode == LBN_DBLCLK) {
    QListWidgetItem* item = dirs->selectedItems().value(0, nullptr);
    if (!item) return;
    QByteArray name = item->data(RawNameRole).toByteArray();
    if (name.size() < 3 || !name.startsWith('[') || !name.endsWith(']')) return;
    name = name.mid(1, name.size() - 2);
    // A step from the directory shown, whatever became current meanwhile.
    std::string next = cwd;
    if (next.empty() || next.back() != '/') next += '/';
    next += name.toStdString();
    next += '/';
    cwd = std::move(next);
    UpdateWindow();
  } else if (notifyCode == LBN_KILLFOCUS) {
    dirs->clearSelection();
    dirs->setCurrentItem(nullptr);
  }
}

bool TChangeDir::eventFilter(QObject* watched, QEvent* e) {
  if (watched == dirs) {
    if (e->type() == QEvent::FocusOut) {
      HandleDir(LBN_KILLFOCUS);
    } else if (e->type() == QEvent::KeyPress) {
      // Enter on a highlighted directory enters it, as a double click does;
      // with none highlighted it is the dialog's OK.
      const auto* k = static_cast<QKeyEvent*>(e);
      if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
          (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !dirs->selectedItems().isEmpty()) {
        HandleDir(LBN_DBLCLK);
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, e);
}

void TChangeDir::accept() {
  if (CanClose()) QDialog::accept();
}

void TChangeDir::Cancel() {
  // Going back may fail (the directory is gone): then the user stays where
  // he walked to.
  if (!OrigPath.empty() && chdir(OrigPath.c_str()) != 0) {
  }
  QDialog::reject();
}
