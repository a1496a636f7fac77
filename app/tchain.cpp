#include "tchain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

#include "winmisc.h"

namespace {

constexpr int IdChain = 500;

Fnames* recordOfRow(const QListWidget* list, int row) {
  return static_cast<Fnames*>(list->item(row)->data(Qt::UserRole).value<void*>());
}

// The file name as the chain shows it. Only the shown text is lower case:
// the record keeps the real name, which is what opens the file here.
QString shownName(const Fnames* record) { return QFile::decodeName(record->fname).toLower(); }

}  // namespace

TChain::TChain(QWidget* AParent, int /*ResourceId: the template is built in code*/)
    // A caption bar and nothing else on it: no system menu, no minimise or
    // maximise button, no close box (OK and Cancel end the session). A
    // dialog of the main window, so the desktop keeps it above that window.
    : QDialog(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  InitControls();
  CreateFromTemplate();
  SetupWindow();
}

TChain::~TChain() = default;

void TChain::CreateFromTemplate() {
  setWindowTitle(QStringLiteral("Grouping and Chaining"));
  setModal(false);
  const DialogUnits du(font());
  // The template is narrower than its caption in most fonts: the dialog is
  // widened until the caption shows whole, the controls centred in it.
  const int width = std::max(du.x(100), CaptionWidth(windowTitle()));
  const int left = (width - du.x(100)) / 2;
  auto place = [&](QWidget* w, int x, int y, int cx, int cy) {
    w->setGeometry(du.rect(x, y, cx, cy).translated(left, 0));
  };

  auto* shade = new QFrame(this);
  SetControlId(shade, 104);
  shade->setFrameShape(QFrame::Panel);
  shade->setFrameShadow(QFrame::Sunken);
  place(shade, 6, 3, 88, 21);
  auto* note = new QLabel(QStringLiteral("To add a file to this chain, click on it."), this);
  note->setAlignment(Qt::AlignCenter);
  note->setWordWrap(true);
  place(note, 9, 5, 82, 17);

  list = new QListWidget(this);
  SetControlId(list, IdChain);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  place(list, 6, 27, 88, 82);

  auto* remove = new QPushButton(QStringLiteral("&Remove File"), this);
  SetControlId(remove, 200);
  place(remove, 19, 113, 61, 14);
  auto* line = new QFrame(this);
  SetControlId(line, 103);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(0, du.y(131), width, du.y(2));  // across the whole dialog
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, 1);
  place(ok, 8, 142, 32, 20);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlId(cancel, 2);
  place(cancel, 59, 142, 32, 20);
  for (QPushButton* b : {remove, ok, cancel}) b->setAutoDefault(false);

  connect(remove, &QPushButton::clicked, this, &TChain::Remove);
  connect(ok, &QPushButton::clicked, this, &TChain::Ok);
  connect(cancel, &QPushButton::clicked, this, &TChain::Cancel);
  setFixedSize(width, du.y(172));
}

void TChain::SetupWindow() { CenterDialog(this); }

int TChain::LBAddString(Fnames* record) {
  const int n = list->count();
  for (int i = 0; i < n; ++i)
    if (recordOfRow(list, i) == record) return 0;
  auto* item = new QListWidgetItem(shownName(record));
  item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(record)));
  list->addItem(item);
  Update();
  list->setCurrentRow(list->count() - 1);
  return list->count() - 1;
}

void TChain::Update() {
  list->setUpdatesEnabled(false);
  for (int t = 1; t <= list->count(); ++t)
    list->item(t - 1)->setText(QStringLiteral("%1\t%2").arg(t).arg(shownName(recordOfRow(list, t - 1))));
  list->setUpdatesEnabled(true);
}

void TChain::Remove() {
  const int i = list->currentRow();
  if (i >= 0 && list->item(i)->isSelected()) {
    delete list->takeItem(i);
    if (i < list->count()) list->setCurrentRow(i);
  }
  Update();
}

void TChain::Forget(const Fnames* record) {
  for (int i = list->count() - 1; i >= 0; --i)
    if (recordOfRow(list, i) == record) delete list->takeItem(i);
  Update();
}

void TChain::Ok() {
  const int n = list->count();
  Fnames* first = nullptr;
  for (int i = 0; i < n; ++i) {
    Fnames* rec = recordOfRow(list, i);
    rec->part = static_cast<int16>(i + 1);
    rec->of = static_cast<int16>(n);
    rec->numbersFrom = NumbersHand;
    long options = rec->options;
    // The scanner must not replace these numbers by what it reads.
    SetOptionBit(options, OptAutoChain, 0);
    if (i == 0) {
      SetOptionBit(options, OptFirstFile, 1);
      first = rec;
    }
    rec->options = static_cast<signed char>(options & 0xFF);
    rec->firstFile = first;
  }
  emit ended();
}

void TChain::Cancel() { emit ended(); }

void TChain::reject() {
  // Escape is Cancel: the session ends with the dialog.
  Cancel();
}

void TChain::closeEvent(QCloseEvent* e) {
  // Closing it by the window system is Cancel, so that no session outlives
  // its dialog; the main window destroys it.
  e->ignore();
  Cancel();
}
