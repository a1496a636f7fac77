/*
 * Lets tests answer modal dialogs, whose event loops hold up the caller, and prepares input files.
 * Both answering helpers poll for the active modal widget with a zero-interval timer, so they are
 * set up before the action that opens the dialog. The file writers report failure by returning
 * false.
 */
#include "guitest.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>
#include <QWidget>

void answerModal(std::function<void(QWidget*)> answer) {
  auto* timer = new QTimer;
  timer->setInterval(0);
  // Counts ticks without a dialog; the 100000th gives up and drops the answer uncalled.
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, answer, tries] {
    QWidget* w = QApplication::activeModalWidget();
    // A box that never comes must not leave a timer running for ever.
    if (!w && ++*tries < 100000) return;
    timer->stop();
    // The running lambda belongs to this timer's connection, so deletion waits for the event loop.
    timer->deleteLater();
    if (w) answer(w);
  });
  timer->start();
}

bool writeFile(const QString& path, const QByteArray& contents) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(contents) == contents.size();
}

bool writeSettingsOfAnEarlierStart(const QString& path) {
  return writeFile(path, "[Misc]\nFirst Exec=NO\n");
}

bool writeEncoded(const QString& path, const QString& name, int size, int seed, bool base64) {
  QTemporaryFile raw;
  if (!raw.open()) return false;
  QByteArray bytes(size, '\0');
  unsigned x = static_cast<unsigned>(seed) * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    // The low bits of such a generator repeat in short cycles, so bits 16 to 23 are taken.
    c = static_cast<char>(x >> 16);
  }
  raw.write(bytes);
  // Flushes the bytes for uuencode to read; the file itself stays until raw is destroyed.
  raw.close();
  QProcess p;
  p.setStandardOutputFile(path);
  QStringList args;
  if (base64) args << QStringLiteral("-m");
  args << raw.fileName() << name;
  p.start(QStringLiteral("uuencode"), args);
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct ModalScript::State {
  QTimer timer;
  QList<Answer> answers;
  int answered = 0;
  QStringList unexpected;
  // Turns null when the dialog is destroyed, so a new one at the same address still gets its
  // answer.
  QPointer<QWidget> last;
};

ModalScript::ModalScript(QList<Answer> answers) : state(new State) {
  state->answers = std::move(answers);
  state->timer.setInterval(0);
  State* s = state;
  QObject::connect(&s->timer, &QTimer::timeout, [s] {
    QWidget* w = QApplication::activeModalWidget();
    // An answer that has not closed its dialog yet is not answered twice.
    if (!w || (w == s->last && w->isVisible())) return;
    s->last = w;
    if (s->answered < s->answers.size()) {
      const Answer answer = s->answers[s->answered++];
      answer(w);
    } else {
      s->unexpected << w->windowTitle();
      w->close();
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    }
  });
  s->timer.start();
}

ModalScript::~ModalScript() {
  // Takes the timer along, so its lambda cannot run on a dangling pointer.
  delete state;
}

int ModalScript::answered() const {
  return state->answered;
}

QStringList ModalScript::unexpected() const {
  return state->unexpected;
}
