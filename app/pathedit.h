// An edit field for a path: what is typed stays as it is typed, letter case
// and all (lower-casing a path names another directory here). Alt+letter is
// a dialog's mnemonic, never typing: one without a control of its own types
// nothing.
#pragma once

#include <QLineEdit>

class PathEdit final : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};
