/*
 * Lets the user edit the two default directories held in the global buffers DefInputPath and
 * DefOutputPath. The constructor builds the edits and then fills them from the buffers. OK encodes
 * both texts, checks both lengths, and only then copies them back and trims a trailing slash. A
 * refused text leaves the dialog open with the buffers as they were, and Cancel does not touch
 * them.
 */
#include "tdefaultdirs.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <cstring>

#include "pathedit.h"
#include "settings.h"
#include "winmisc.h"

namespace {

constexpr int IdInput = 100;
constexpr int IdOutput = 101;

}  // namespace

TDefaultDirs::TDefaultDirs(QWidget* AParent, int /*ResourceId: the template is built in code*/)
    : QDialog(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint) {
  InitControls();
  CreateFromTemplate();
  SetupWindow();
}

TDefaultDirs::~TDefaultDirs() = default;

void TDefaultDirs::CreateFromTemplate() {
  setWindowTitle(QStringLiteral("Default Directories"));
  QFont font = QApplication::font();
  font.setPointSize(8);
  setFont(font);
  const DialogUnits du(font);
  auto place = [&](QWidget* w, int x, int y, int cx, int cy) { w->setGeometry(du.rect(x, y, cx, cy)); };
  auto edit = [&](const char* caption, int id, int y) {
    auto* label = new QLabel(QString::fromLatin1(caption), this);
    place(label, 10, y, 150, 9);
    auto* e = new PathEdit(this);
    SetControlId(e, id);
    // Counts characters, whereas the buffer holds bytes, so Ok has to check the encoded length
    // again.
    e->setMaxLength(DefPathSize - 1);
    place(e, 10, y + 10, 180, 12);
    // The buddy link makes the caption's mnemonic, such as Alt+I, move the focus into this edit.
    label->setBuddy(e);
    return e;
  };

  // The frame first, so that the controls lie on it.
  auto* shade = new QFrame(this);
  shade->setFrameShape(QFrame::Panel);
  shade->setFrameShadow(QFrame::Sunken);
  place(shade, 4, 4, 192, 56);

  inputEdit = edit("Startup &Input Directory:", IdInput, 8);
  outputEdit = edit("Default &Output Directory:", IdOutput, 32);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, 1);
  place(ok, 50, 66, 44, 14);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlId(cancel, 2);
  place(cancel, 106, 66, 44, 14);
  connect(ok, &QPushButton::clicked, this, &TDefaultDirs::Ok);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  setFixedSize(du.x(200), du.y(86));
}

void TDefaultDirs::SetupWindow() {
  CenterDialog(this);
  inputEdit->setText(QFile::decodeName(DefInputPath));
  outputEdit->setText(QFile::decodeName(DefOutputPath));
}

void TDefaultDirs::Ok() {
  const QByteArray input = QFile::encodeName(inputEdit->text());
  const QByteArray output = QFile::encodeName(outputEdit->text());
  // Cut short, a directory would name another one: one that does not fit is
  // refused, and neither is stored.
  for (QLineEdit* e : {inputEdit, outputEdit}) {
    // In UTF-8 an accented letter takes two bytes, so a text within the edit's limit can still be
    // too long here. The loop passes both edits before the first copy below, and a refusal puts
    // the focus on the edit at fault.
    if (QFile::encodeName(e->text()).size() <= DefPathSize - 1) continue;
    QMessageBox::warning(this, QStringLiteral("Default Directories"),
                         QStringLiteral("A directory may be at most %1 bytes long.").arg(DefPathSize - 1));
    e->setFocus();
    return;
  }
  // The extra byte copies the terminating null; the check above guarantees that it fits.
  std::memcpy(DefInputPath, input.constData(), static_cast<size_t>(input.size()) + 1);
  std::memcpy(DefOutputPath, output.constData(), static_cast<size_t>(output.size()) + 1);
  // Stored without the trailing '/', except the root, which without it
  // would be no directory at all.
  for (char* path : {DefInputPath, DefOutputPath}) {
    const size_t n = std::strlen(path);
    // "/home/" has length 6 and becomes "/home". "/" has length 1 and stays, and an empty path is
    // left alone too, so path[n - 1] is not read before the start of the buffer.
    if (n > 1 && path[n - 1] == '/') path[n - 1] = '\0';
  }
  accept();
}
