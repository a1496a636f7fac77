/*
 * Builds the About box from top to bottom as framed picture, text lines, rule and OK button, and
 * returns it without showing it, which is left to the caller.
 */
#include "aboutbox.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "winmisc.h"

QDialog* MakeAboutBox(QWidget* parent) {
  auto* dlg = new QDialog(parent);
  dlg->setObjectName(QStringLiteral("AboutBox"));
  // Accepting the dialog with OK deletes it, so a caller must not use the returned pointer after
  // that.
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setModal(false);
  dlg->setWindowTitle(QStringLiteral("About Vyk For Windows"));
  QFont font = dlg->font();
  font.setPointSize(8);
  dlg->setFont(font);
  // The units are built from the font, so its size has to be set before this line; the margins,
  // spacing and button size below all follow from it.
  const DialogUnits du(font);

  auto* layout = new QVBoxLayout(dlg);
  layout->setContentsMargins(du.x(6), du.y(6), du.x(6), du.y(6));
  layout->setSpacing(du.y(4));

  auto* frame = new QFrame(dlg);
  SetControlId(frame, 101);
  frame->setFrameShape(QFrame::Panel);
  frame->setFrameShadow(QFrame::Sunken);
  frame->setLineWidth(2);
  auto* frameLayout = new QHBoxLayout(frame);
  frameLayout->setContentsMargins(4, 4, 4, 4);
  auto* picture = new QLabel(frame);
  SetControlId(picture, 700);
  picture->setPixmap(QPixmap(QStringLiteral(":/bitmaps/1700.xpm")));
  // The label keeps this size whatever the pixmap holds, so the layout does not depend on the
  // picture loading.
  picture->setFixedSize(320, 200);
  frameLayout->addWidget(picture);
  layout->addWidget(frame, 0, Qt::AlignHCenter);

  auto* texts = new QFrame(dlg);
  texts->setFrameShape(QFrame::StyledPanel);
  texts->setFrameShadow(QFrame::Sunken);
  auto* textLayout = new QVBoxLayout(texts);
  for (const char* s :
       {"Vyk For Windows Version 1.00", "Based On The Engine Designed For Vyk Version 2.73"}) {
    auto* label = new QLabel(QString::fromLatin1(s), texts);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    textLayout->addWidget(label);
  }
  layout->addWidget(texts);

  auto* line = new QFrame(dlg);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line);

  auto* ok = new QPushButton(QStringLiteral("OK"), dlg);
  SetControlId(ok, 1);
  ok->setDefault(true);
  ok->setMinimumSize(du.x(32), du.y(20));
  QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  // Holds the dialog at its layout's size hint, so the user cannot resize it.
  dlg->layout()->setSizeConstraint(QLayout::SetFixedSize);
  return dlg;
}
