// "Change Directory...": walks through the directories. Its result is the
// program's current directory itself: after OK the one walked to, after
// Cancel the one current when the dialog was made.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QListWidget;

class TChangeDir final : public QDialog {
  Q_OBJECT

 public:
  TChangeDir(QWidget* AParent, int ResourceId);
  ~TChangeDir() override;

  static const char* GetClassName() { return "bordlg_01"; }
  bool CanClose() { return true; }

  // Lists the directory `cwd` names (empty: the current one) and makes it
  // current; what cannot be entered leaves the current directory listed.
  void UpdateWindow();
  // A notification of the directory list (2 double click or Enter, 5 lost
  // the focus).
  void HandleDir(int notifyCode);
  // Back to the directory of the start, then the dialog ends.
  void Cancel();

  void accept() override;
  // Escape and the window's close box are Cancel too.
  void reject() override { Cancel(); }

  // Whole paths, however long: the directory current at construction (empty
  // when it could not be read) and the one to list, then the one listed.
  std::string OrigPath;
  std::string cwd;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void InitControls() {}
  void CreateFromTemplate();
  void SetupWindow();

  QLabel* pathText = nullptr;
  QListWidget* files = nullptr;
  QListWidget* dirs = nullptr;
};
