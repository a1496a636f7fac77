// The application object: makes the main window and passes every key first
// through the accelerator table, then through the dialog keyboard interface.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QStringList>

class QKeyEvent;
class TMainWin;

// One entry of an accelerator table.
struct Accelerator {
  int key;                          // Qt::Key
  Qt::KeyboardModifiers modifiers;  // exactly these of Shift, Ctrl and Alt
  bool controlCharacter;            // Ctrl+letter: Shift makes no difference
  int command;
};

class TVykApp final : public QApplication {
  Q_OBJECT

 public:
  TVykApp(int& argc, char** argv);
  ~TVykApp() override;

  // Makes and shows the main window, then runs until it is closed.
  int Run();
  void InitInstance();
  void InitMainWindow();

  // Each answers true when it consumed the key.
  bool ProcessAppMsg(QObject* target, QKeyEvent* msg);
  bool ProcessDlgMsg(QObject* target, QKeyEvent* msg);
  bool ProcessAccels(QKeyEvent* msg);
  bool ProcessMDIAccels(QKeyEvent* msg);

  // Files to start with in the decode queue (absolute paths).
  QStringList StartFiles;
  TMainWin* MainWindow = nullptr;
  // The accelerator table "MainAccel", loaded once the main window exists.
  const Accelerator* HAccTable = nullptr;
  // The window whose dialog keyboard interface is active.
  QPointer<QWidget> KBHandlerWnd;
  int Status = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  const Accelerator* FindAccelerator(const QKeyEvent* msg) const;
};
