/*
 * Asks what to do about an output path that already exists and answers through the caller's path
 * buffer, LastButton and the shared overwrite mode yesonall. The constructor builds the controls
 * before it fills them from the buffer and the mode. Yes and No both read the controls back
 * through UpdateVariables and then settle LastButton. Both end in accept, so a caller has to look
 * at LastButton to tell them apart.
 */
#include "tfileexist.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>

#include "pathedit.h"
#include "structs.h"
#include "winmisc.h"

namespace {

constexpr int IdPath = 100;
constexpr int IdAskForRename = 200;

}  // namespace

TFileExist::TFileExist(QWidget* AParent, int /*ResourceId: the template is built in code*/, char* FullPath,
                       int size)
    : QDialog(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      fullPath(FullPath),
      room(size) {
  InitControls();
  CreateFromTemplate();
  SetupWindow();
}

TFileExist::~TFileExist() = default;

void TFileExist::CreateFromTemplate() {
  setWindowTitle(QStringLiteral("File Already Exists"));
  QFont font = QApplication::font();
  font.setPointSize(8);
  setFont(font);
  const DialogUnits du(font);
  auto place = [&](QWidget* w, int x, int y, int cx, int cy) { w->setGeometry(du.rect(x, y, cx, cy)); };
  auto shade = [&](int x, int y, int cx, int cy) {
    auto* f = new QFrame(this);
    f->setFrameShape(cy <= 2 ? QFrame::HLine : QFrame::Panel);
    f->setFrameShadow(QFrame::Sunken);
    place(f, x, y, cx, cy);
  };
  auto label = [&](const char* text, int x, int y, int cx, int cy) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(l, x, y, cx, cy);
    return l;
  };
  auto button = [&](const char* text, int id, int x) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    SetControlId(b, id);
    place(b, x, 101, 44, 14);
    return b;
  };

  // The frames first, so that the controls lie on them.
  shade(4, 4, 233, 34);
  shade(4, 42, 86, 48);
  shade(4, 96, 233, 2);

  QLabel* question =
      label("Vyk wants to create this file, but it already it &exists.  Overwrite?", 10, 8, 221, 10);
  pathEdit = new PathEdit(this);
  SetControlId(pathEdit, IdPath);
  // The limit counts characters but the buffer counts bytes: in UTF-8 an accented letter takes
  // two. LocalBytes makes the final cut to `room`.
  pathEdit->setMaxLength(room - 1);
  place(pathEdit, 10, 20, 221, 13);
  question->setBuddy(pathEdit);

  const char* modeTexts[3] = {"Ask For &Rename", "&Always Overwrite", "&Never Overwrite"};
  for (int i = 0; i < 3; ++i) {
    modes[i] = new QRadioButton(QString::fromLatin1(modeTexts[i]), this);
    // Ids 200 to 202 follow the order of modeTexts, and so does the mode: index 0, 1 or 2 is the
    // value of yesonall.
    SetControlId(modes[i], IdAskForRename + i);
    place(modes[i], 10, 46 + 14 * i, 76, 12);
  }
  label("--> To RENAME this file, rename it in the EDIT BOX and click the YES button.", 96, 46, 139, 20);
  label("--> To STOP decoding, click CANCEL.", 96, 72, 139, 10);

  QPushButton* yes = button("Yes", 6, 40);
  QPushButton* no = button("No", 7, 98);
  QPushButton* cancel = button("Cancel", 2, 156);
  yes->setDefault(true);
  connect(yes, &QPushButton::clicked, this, &TFileExist::Yes);
  connect(no, &QPushButton::clicked, this, &TFileExist::No);
  // Cancel only ends the dialog: LastButton stays 2 and the mode is not read.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  setFixedSize(du.x(241), du.y(119));
}

void TFileExist::SetupWindow() {
  CenterDialog(this);
  shownPath = QFile::decodeName(fullPath);
  pathEdit->setText(shownPath);
  // A mode other than 1 or 2 shows as the first button, so modes is not indexed out of range.
  const int checked = (yesonall == 1 || yesonall == 2) ? yesonall : 0;
  modes[checked]->setChecked(true);
  pathEdit->setFocus();
}

void TFileExist::UpdateVariables() {
  const QString text = pathEdit->text();
  // Letter case makes another file here, so only the very path asked about
  // means "overwrite"; any other is checked again by the run.
  if (text == shownPath) {
    LastButton = 6;
  } else {
    // The copy takes the terminating zero along, so the text itself may fill at most room - 1
    // bytes.
    const QByteArray bytes = LocalBytes(text, room);
    std::memcpy(fullPath, bytes.constData(), static_cast<size_t>(bytes.size()) + 1);
  }
  for (int i = 0; i < 3; ++i) {
    if (modes[i]->isChecked()) {
      yesonall = i;
      break;
    }
  }
}

void TFileExist::Yes() {
  UpdateVariables();
  // An untouched path has already given 6; a changed one, say a.txt made b.txt, leaves the initial
  // 2, which becomes 1.
  if (LastButton != 6) LastButton = 1;
  accept();
}

void TFileExist::No() {
  UpdateVariables();
  // Replaces the 6 an untouched path has just produced; the chosen mode and an edited path are
  // kept all the same.
  LastButton = 7;
  accept();
}
