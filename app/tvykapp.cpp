#include "tvykapp.h"

#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>
#include <cstdio>

#include "check.h"
#include "startfiles.h"
#include "tmainwin.h"
#include "winmisc.h"

namespace {

constexpr Qt::KeyboardModifiers None = Qt::NoModifier;
constexpr Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers Alt = Qt::AltModifier;

// "MainAccel". Ctrl+letter entries are control characters (Shift does not
// change them); Alt+x is the letter x itself, so not with Shift.
const Accelerator MainAccel[] = {
    {Qt::Key_D, Ctrl, true, 500},    {Qt::Key_X, Alt, false, 24340}, {Qt::Key_F7, None, false, 505},
    {Qt::Key_F8, None, false, 502},  {Qt::Key_F9, None, false, 503}, {Qt::Key_C, Ctrl, true, 506},
    {Qt::Key_V, Ctrl, true, 510},    {Qt::Key_O, Ctrl, true, 511},   {Qt::Key_Right, Alt, false, 522},
    {Qt::Key_Left, Alt, false, 523}, {Qt::Key_A, Ctrl, true, 522},   {Qt::Key_R, Ctrl, true, 523},
    {Qt::Key_B, Ctrl, true, 520},    {Qt::Key_G, Ctrl, true, 524},   {0, None, false, 0},
};

}  // namespace

TVykApp::TVykApp(int& argc, char** argv) : QApplication(argc, argv) {
  Q_INIT_RESOURCE(vyk4win);
  setApplicationName(QStringLiteral("Vyk For Windows"));
  setApplicationVersion(QStringLiteral(VYK_VERSION));
  setWindowIcon(QIcon(QStringLiteral(":/icons/vyk4win.xpm")));
  // Lets the desktop match the windows to the program's desktop entry.
  setDesktopFileName(QStringLiteral("vyk4win"));
  messageQueueHook = CheckMessageQueue;
  installEventFilter(this);
}

TVykApp::~TVykApp() {
  messageQueueHook = nullptr;
  delete MainWindow;
}

int TVykApp::Run() {
  InitInstance();
  if (Status != 0) return Status;
  const int rc = exec();
  delete MainWindow;
  MainWindow = nullptr;
  return rc;
}

void TVykApp::InitInstance() {
  InitMainWindow();
  if (MainWindow->Status != 0) {
    std::fputs("vyk4win: the main window could not be made\n", stderr);
    Status = MainWindow->Status;
    return;
  }
  if (!StartFiles.isEmpty()) QueueStartFiles(MainWindow, StartFiles);
  MainWindow->show();
  HAccTable = MainAccel;
}

void TVykApp::InitMainWindow() {
  MainWindow = new TMainWin(nullptr, 100);
}

bool TVykApp::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::WindowActivate:
      if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
        KBHandlerWnd = static_cast<QWidget*>(watched);
      break;
    case QEvent::ShortcutOverride:
      // Claim an accelerator's key before an edit field claims it for itself
      // (Ctrl+A, Ctrl+V...): the key then arrives as a key press, below.
      if (watched->isWidgetType() && HAccTable && !activeModalWidget() && !activePopupWidget() &&
          FindAccelerator(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
      }
      break;
    case QEvent::KeyPress:
      // Keys reach the window object first and then its focus widget; only
      // the latter is the key's real target.
      if (watched->isWidgetType() && !activeModalWidget() && !activePopupWidget() &&
          ProcessAppMsg(watched, static_cast<QKeyEvent*>(e)))
        return true;
      break;
    default:
      break;
  }
  return QApplication::eventFilter(watched, e);
}

bool TVykApp::ProcessAppMsg(QObject* target, QKeyEvent* msg) {
  // Every window of this program is a plain dialog: accelerators first, then
  // the dialog keyboard interface of the window with the key.
  if (KBHandlerWnd) return ProcessAccels(msg) || ProcessMDIAccels(msg) || ProcessDlgMsg(target, msg);
  return ProcessMDIAccels(msg) || ProcessAccels(msg);
}

bool TVykApp::ProcessAccels(QKeyEvent* msg) {
  if (!HAccTable || !MainWindow) return false;
  const Accelerator* a = FindAccelerator(msg);
  if (!a) return false;
  // Whichever window of the program has the key, the command goes to the
  // main window.
  MainWindow->AcceleratorCommand(a->command);
  return true;
}

bool TVykApp::ProcessMDIAccels(QKeyEvent*) {
  return false;
}

bool TVykApp::ProcessDlgMsg(QObject* target, QKeyEvent* msg) {
  // Tab, mnemonics and the default button are the dialogs' own; what is left
  // is moving between the push buttons with the arrow keys.
  auto* button = qobject_cast<QPushButton*>(target);
  if (!button || !KBHandlerWnd || button->window() != KBHandlerWnd) return false;
  if ((msg->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != Qt::NoModifier)
    return false;
  bool forward;
  switch (msg->key()) {
    case Qt::Key_Down:
    case Qt::Key_Right:
      forward = true;
      break;
    case Qt::Key_Up:
    case Qt::Key_Left:
      forward = false;
      break;
    default:
      return false;
  }
  QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                forward ? Qt::NoModifier : Qt::ShiftModifier);
  QCoreApplication::sendEvent(button, &tab);
  return true;
}

const Accelerator* TVykApp::FindAccelerator(const QKeyEvent* msg) const {
  if (!HAccTable) return nullptr;
  const Qt::KeyboardModifiers mods =
      msg->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  for (const Accelerator* a = HAccTable; a->command != 0; ++a) {
    if (msg->key() != a->key) continue;
    const Qt::KeyboardModifiers wanted = a->controlCharacter ? (mods & ~Qt::ShiftModifier) : mods;
    if (wanted == a->modifiers) return a;
  }
  return nullptr;
}
