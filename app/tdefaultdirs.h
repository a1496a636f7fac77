// "Default Directories": the directory the program starts in and the one
// newly listed files are decoded into, edited in place. OK writes them;
// Cancel leaves them.
#pragma once

#include <QDialog>

class QLineEdit;

class TDefaultDirs final : public QDialog {
  Q_OBJECT

 public:
  TDefaultDirs(QWidget* AParent, int ResourceId);
  ~TDefaultDirs() override;

  static const char* GetClassName() { return "bordlg_01"; }

  void Ok();

 private:
  void InitControls() {}
  void CreateFromTemplate();
  void SetupWindow();

  QLineEdit* inputEdit = nullptr;
  QLineEdit* outputEdit = nullptr;
};
