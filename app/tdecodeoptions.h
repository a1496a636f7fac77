// "Decoding Options": the overwrite mode and the engine's switches, edited
// in place. OK writes the controls into them; Cancel leaves them.
#pragma once

#include <QDialog>

class QCheckBox;
class QRadioButton;

class TDecodeOptions final : public QDialog {
  Q_OBJECT

 public:
  TDecodeOptions(QWidget* AParent, int ResourceID);
  ~TDecodeOptions() override;

  static const char* GetClassName() { return "bordlg_01"; }

  void Ok();

 private:
  void InitControls() {}
  void CreateFromTemplate();
  void SetupWindow();

  QRadioButton* modes[3] = {};
  QCheckBox* strict = nullptr;
  QCheckBox* mime = nullptr;
  QCheckBox* crc = nullptr;
};
