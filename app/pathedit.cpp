#include "pathedit.h"

#include <QKeyEvent>

void PathEdit::keyPressEvent(QKeyEvent* e) {
  // A line edit would type the letter of an Alt or Meta chord that no
  // mnemonic took. AltGr arrives here without the Alt modifier, so the
  // characters of a keyboard's third level are still typed.
  if ((e->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) && !e->text().isEmpty() &&
      e->text().at(0).isPrint()) {
    e->ignore();
    return;
  }
  QLineEdit::keyPressEvent(e);
}
