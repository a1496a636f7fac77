#include "guitest.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>
#include <QWidget>

void answerModal(std::function<void(QWidget*)> answer) {
  auto* timer = new QTimer;
  timer->setInterval(0);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, answer, tries] {
    QWidget* w = QApplication::activeModalWidget();
    // A box that never comes must not leave a timer running for ever.
    if (!w && ++*tries < 100000) return;
    timer->stop();
    timer->deleteLater();
    if (w) answer(w);
  });
  timer->start();
}

bool writeFile(const QString& path, const QByteArray& contents) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(contents) == contents.size();
}

bool writeEncoded(const QString& path, const QString& name, int size, int seed, bool base64) {
  QTemporaryFile raw;
  if (!raw.open()) return false;
  QByteArray bytes(size, '\0');
  unsigned x = static_cast<unsigned>(seed) * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  raw.write(bytes);
  raw.close();
  QProcess p;
  p.setStandardOutputFile(path);
  QStringList args;
  if (base64) args << QStringLiteral("-m");
  args << raw.fileName() << name;
  p.start(QStringLiteral("uuencode"), args);
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
