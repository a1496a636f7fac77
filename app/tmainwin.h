// The main window: a dialog holding the input list, the decode queue, the
// wildcard box and the buttons, with the program's menu and status line.
#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QString>
#include <QUrl>
#include <memory>

#include "tprevstatustransfer.h"

class QAction;
class QComboBox;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class TDragListBox;
class TStatusBar;
struct DROPSTRUCT;
struct Fnames;

// The commands enabled and grayed together as the focus enters or leaves a
// list box, ended by -1.
extern const int listMenuItems[8];

class TChain;

class TMainWin final : public QDialog {
  Q_OBJECT

 public:
  TMainWin(QWidget* AParent, int ResourceId);
  ~TMainWin() override;

  static const char* GetClassName() { return "bordlg_01"; }

  // A command from the menu, an accelerator or a control: `notifyCode` is
  // the control's notification (0 for menus, accelerators and buttons).
  void WMCommand(int id, int notifyCode = 0);
  // An accelerator's command: like a menu choice, it does nothing while its
  // menu item is grayed.
  void AcceleratorCommand(int id);

  bool CanClose();
  void CMExit();
  void CMHelpAbout();
  void WMMenuSelect(int itemId, const QMenu* popup, bool closing);

  // The input list and the decode queue.
  void UpdateLBoxes();
  void Xfer(DROPSTRUCT* drop);
  void HandleAddToQue();
  void HandleRemoveFromQue();
  void HandleBeginDecoding();
  void CMToggleOnOff();
  void CMSelectAll();
  void CMSelectNone();
  void CMReverseToggle();
  void CMClearAll();
  void CMViewFile();
  void CMViewPrevStatus();
  void CMDecodingBegin();
  void CMDecodingScan();
  void CMDecodingAdd();
  void CMDecodingRemove();

  // The dialogs of the other commands.
  void CMViewOptions();
  void CMOptionsDecoding();
  void CMOptionsDirectories();
  void CMChangeDir();
  void CMDecodingGrouping();
  // The grouping dialog was ended (OK or Cancel): the session ends.
  void WMDecodingGrouping();

  // Clicks passed on by the drag list boxes (with MK_FROMDRAGLIST in
  // `keyFlags`) or made on the window itself; `point` in this window's
  // coordinates.
  void WMLButtonDown(unsigned keyFlags, QPoint point);
  void WMRButtonDown(unsigned keyFlags, QPoint point);
  void WMRButtonUp(unsigned keyFlags, QPoint point);

  // While the engine works on records of the lists (a scan, a decoding run),
  // the commands that would free, move or hand over such records are refused
  // and shown grayed.
  void SetEngineBusy(bool busy);
  bool EngineBusy() const { return engineBusy > 0; }

  // The menu's enabling of item `id`, as the program sets it; what is shown
  // also reflects the commands refused while the engine is busy.
  void EnableMenuItem(int id, bool enabled);
  QAction* MenuItem(int id) const;
  QMenuBar* Menu() const { return menuBar; }
  TDragListBox* ListBox(int id) const;

  TStatusBar* StatusBar = nullptr;
  // -1 when the window could not be made.
  int Status = 0;
  // True when the settings showed no earlier start: the first-run setup
  // hooks in where the constructor notes it.
  bool firstRun = false;

  QString wildcard;
  // The session's "Grouping and Chaining" dialog; null outside a session.
  TChain* ChainingWindow = nullptr;
  QMenu* HFloatMenu = nullptr;
  int Grouping = 0;
  int CurGroupingNum = 0;
  std::unique_ptr<TPrevStatusTransfer> PrevStatusLB;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  // Files and folders dragged here from a file manager.
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void InitControls();
  void CreateFromTemplate();
  void CreateMenu();
  void SetupWindow();
  void ApplyMenuState(int id);
  bool RefusedWhileBusy(int id) const;
  TDragListBox* FocusedListBox() const;
  void OpenFileOptions(int listId);
  void WatchMenu(QMenu* popup);
  bool TakesDrop(QDropEvent* e) const;
  void DropFiles(const QList<QUrl>& urls);

  QMenuBar* menuBar = nullptr;
  QComboBox* wildcardBox = nullptr;
  QLabel* currentDir = nullptr;
  QHash<int, QAction*> menuItems;
  QHash<int, bool> menuEnabled;
  int engineBusy = 0;
  bool stopRequested = false;
  bool closing = false;
};
