// "Grouping and Chaining": the modeless dialog of a grouping session. The
// files the user clicks in the main window's lists make up a chain, in
// click order; OK writes the chain into the files' records as parts 1 to n
// of one series, which a decoding run then follows.
#pragma once

#include <QDialog>

#include "structs.h"

class QListWidget;

class TChain final : public QDialog {
  Q_OBJECT

 public:
  TChain(QWidget* AParent, int ResourceId);
  ~TChain() override;

  static const char* GetClassName() { return "bordlg_01"; }

  // Appends the record to the chain unless it is there already; answers the
  // row it was added at, 0 when it was there.
  int LBAddString(Fnames* record);
  // Numbers the chain's rows 1 to n again.
  virtual void Update();
  void Ok();
  void Cancel();
  void Remove();
  // Takes the record out of the chain (its list item is about to free it).
  void Forget(const Fnames* record);

  QListWidget* ChainList() const { return list; }

 signals:
  // The user ended the dialog: the main window ends the session.
  void ended();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  void InitControls() {}
  void CreateFromTemplate();
  void SetupWindow();

  QListWidget* list = nullptr;
};
