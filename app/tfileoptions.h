// "File Options": shows and edits the settings of one input file's record:
// output directory and name, overwriting, its place in a series, part
// numbers, the kind of encoding and the two automatic detections. "Scan
// File" scans the file at once and shows what the scan found.
#pragma once

#include <QDialog>

#include "structs.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class TDragListBox;

class TFileOptions final : public QDialog {
  Q_OBJECT

 public:
  // `fname` is the record of an item of the main window's list `SListBoxId`
  // (105 or 106); it is put into the engine's work list while the dialog
  // lives, and taken out again, never freed, when it goes.
  TFileOptions(QWidget* AParent, int ResourceId, Fnames* fname, int SListBoxId);
  ~TFileOptions() override;

  static const char* GetClassName() { return "bordlg_01"; }

  // Enables the groups of controls from the check boxes and radio buttons.
  void UpdateControls();
  void Ok();
  void HandleChangeDir();
  void HandleScanFile();
  void HandleEditFile();

  int16 filePointer;
  int16 SourceListBoxId;

 private:
  void InitControls() {}
  void CreateFromTemplate();
  void SetupWindow();
  Fnames* Record();
  TDragListBox* SourceList() const;
  // The control's text as a signed 16-bit number; false when it is none.
  bool ReadNumber(int id, int16& value) const;

  // The text the name field showed, to tell whether the user changed it.
  QString shownName;
  class QButtonGroup* typeGroup = nullptr;
};

// Groups of controls enabled and disabled together, each ended by -1.
extern const int16 listChainItems[];
extern const int16 listDecodeType[];
extern const int16 listOutputInfo[];
