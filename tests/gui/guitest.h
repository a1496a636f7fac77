// Helpers shared by the GUI tests.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Answers the next modal dialog as a person would: `answer` gets it once it
// is the active modal widget, from a zero-time timer of its event loop.
void answerModal(std::function<void(QWidget*)> answer);

// Writes `size` pseudo-random bytes (from `seed`), encoded by sharutils
// uuencode (with `-m` for base64) under the name `name`, to `path`.
bool writeEncoded(const QString& path, const QString& name, int size, int seed, bool base64 = false);

// Writes a small plain file.
bool writeFile(const QString& path, const QByteArray& contents);

// Settings as a start before this one left them, so that the next start is
// an ordinary one and asks none of the first start's questions.
bool writeSettingsOfAnEarlierStart(const QString& path);

// Answers the modal dialogs of one action in turn, as a person would: each
// answer gets the next dialog once it is the active modal widget, from a
// zero-time timer. A dialog beyond the answers is noted by its title and
// closed unanswered. Lives as long as the object.
class ModalScript final {
 public:
  using Answer = std::function<void(QWidget*)>;
  explicit ModalScript(QList<Answer> answers = {});
  ~ModalScript();
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;

  int answered() const;
  // The titles of the dialogs that came when no answer was left.
  QStringList unexpected() const;

 private:
  struct State;
  State* state;
};
