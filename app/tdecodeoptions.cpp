/*
 * Edits four global decoding settings through three exclusive radio buttons and three check boxes.
 * The constructor builds the controls first and then loads the globals into them, because loading
 * goes through the pointers that building fills in. Nothing is stored while the user clicks: the
 * OK button copies the controls back and accepts, and Cancel goes straight to reject.
 */
#include "tdecodeoptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "structs.h"
#include "winmisc.h"

namespace {

// The first of three ids in a row: the button of mode i gets 200 + i, so 200, 201 and 202 are
// taken.
constexpr int IdAskForRename = 200;
constexpr int IdStrict = 100;
constexpr int IdMime = 110;
constexpr int IdCrc = 111;

}  // namespace

TDecodeOptions::TDecodeOptions(QWidget* AParent, int /*ResourceID: the template is built in code*/)
    : QDialog(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint) {
  InitControls();
  CreateFromTemplate();
  SetupWindow();
}

TDecodeOptions::~TDecodeOptions() = default;

void TDecodeOptions::CreateFromTemplate() {
  setWindowTitle(QStringLiteral("Decoding Options"));
  QFont font = QApplication::font();
  font.setPointSize(8);
  setFont(font);
  const DialogUnits du(font);
  auto place = [&](QWidget* w, int x, int y, int cx, int cy) { w->setGeometry(du.rect(x, y, cx, cy)); };
  // The controls live in their captioned frame, so that the caption's
  // mnemonic moves the focus into the group.
  auto group = [&](const char* caption, int x, int y, int cx, int cy) {
    auto* g = new QGroupBox(QString::fromLatin1(caption), this);
    place(g, x, y, cx, cy);
    return g;
  };
  auto check = [&](QGroupBox* g, const char* text, int id, int y) {
    auto* c = new QCheckBox(QString::fromLatin1(text), g);
    SetControlId(c, id);
    place(c, 6, y, 150, 10);
    return c;
  };

  QGroupBox* overwrite = group("&Overwrite Options", 6, 4, 100, 56);
  const char* modeTexts[3] = {"Ask For &Rename", "&Always Overwrite", "&Never Overwrite"};
  // The index is the stored value: modes[i] stands for yesonall == i, so the order of the captions
  // must stay in step with that setting. The buttons sit at y 12, 26 and 40 and, sharing one
  // parent, switch each other off.
  for (int i = 0; i < 3; ++i) {
    modes[i] = new QRadioButton(QString::fromLatin1(modeTexts[i]), overwrite);
    SetControlId(modes[i], IdAskForRename + i);
    place(modes[i], 6, 12 + 14 * i, 88, 10);
  }

  QGroupBox* checking = group("Checking Options", 6, 64, 162, 26);
  strict = check(checking, "&Strict checking", IdStrict, 12);
  QGroupBox* detection = group("Auto &Detection Options", 6, 94, 162, 40);
  mime = check(detection, "Auto &MIME detection and decoding", IdMime, 12);
  crc = check(detection, "Auto detection and removal of &CRC Byte", IdCrc, 25);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, 1);
  place(ok, 120, 10, 44, 14);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlId(cancel, 2);
  place(cancel, 120, 30, 44, 14);
  connect(ok, &QPushButton::clicked, this, &TDecodeOptions::Ok);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  setFixedSize(du.x(174), du.y(140));
}

void TDecodeOptions::SetupWindow() {
  CenterDialog(this);
  // A value other than 1 or 2 selects button 0, which also keeps the index inside modes. A stored
  // 5, say, shows as "Ask For Rename", and OK then stores 0.
  const int checked = (yesonall == 1 || yesonall == 2) ? yesonall : 0;
  modes[checked]->setChecked(true);
  strict->setChecked(strictChecking != 0);
  mime->setChecked(mimeDecoding != 0);
  crc->setChecked(detectCRC != 0);
}

void TDecodeOptions::Ok() {
  for (int i = 0; i < 3; ++i) {
    if (modes[i]->isChecked()) {
      yesonall = i;
      break;
    }
  }
  strictChecking = strict->isChecked() ? 1 : 0;
  mimeDecoding = mime->isChecked() ? 1 : 0;
  detectCRC = crc->isChecked() ? 1 : 0;
  accept();
}
