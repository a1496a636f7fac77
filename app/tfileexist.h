// "File Already Exists": asked when a run is about to write over a file. One
// answer overwrites, renames, skips or stops, and may change the overwrite
// mode for the rest of this run and for later runs.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QRadioButton;

class TFileExist final : public QDialog {
  Q_OBJECT

 public:
  // `FullPath` is the path asked about, with room for `size` bytes; Yes and
  // No write the edited path back into it.
  TFileExist(QWidget* AParent, int ResourceId, char* FullPath, int size);
  ~TFileExist() override;

  static const char* GetClassName() { return "bordlg_01"; }

  // Reads the path and the overwrite mode back from the controls.
  void UpdateVariables();
  void Yes();
  void No();

  char* fullPath;
  // 2 Cancel (until a button sets it), 6 overwrite, 1 use the edited path,
  // 7 skip.
  int LastButton = 2;

 private:
  void InitControls() {}
  void CreateFromTemplate();
  void SetupWindow();

  int room;
  // The path as the edit field first showed it.
  QString shownPath;
  QLineEdit* pathEdit = nullptr;
  QRadioButton* modes[3] = {};
};
