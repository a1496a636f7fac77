// An edit field that turns the letters typed into it into lower case; text
// put in by the program stays as it is. Alt+letter is a dialog's mnemonic,
// never typing: one without a control of its own types nothing.
#pragma once

#include <QLineEdit>

class LowerCaseEdit final : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};
