// "Decoding Status": the modeless dialog that runs the decoding run over the
// decode queue and shows what it is doing, with the one button that stops it.
// Every status line of the run goes to the attached status window.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include "run.h"

class QLabel;
class QListWidget;
class TPrevStatus;

class TDecoder final : public QDialog, public RunView {
  Q_OBJECT

 public:
  // Decodes the items of the parent's list box `AListBoxId`. Making the
  // dialog readies the engine for a new run.
  TDecoder(QWidget* AParent, int ResourceId, int AListBoxId);
  // Closes the run's files and empties the engine's working list; the
  // records stay with the queue.
  ~TDecoder() override;

  static const char* GetClassName() { return "bordlg_01"; }

  void AttachPrevStatusBox(TPrevStatus* newPrevBox);
  // Adds a line at the end of the status window's list and selects it.
  void AddToPrevStatus(const QString& buf);
  // The whole run; returns when it is over or was stopped.
  void BeginDecoding();
  // 0: leave this output file; -1 or -3: write it to `fullPath`.
  int DoCheck(char* fullPath, int size);
  // Asks the run to stop; the hourglass shows until the dialog goes.
  void Cancel();
  // The user cannot close the dialog: trying to asks the run to stop.
  bool CanClose();

  // The run's view.
  void setField(RunField id, const char* text) override;
  void addStatus(const char* line) override;
  int askFileExists(char* fullPath, int size) override;
  NameAnswer askIllegalName(char* name, int size) override;
  void showError(const char* text, const char* caption) override;
  void createFailed(const char* path, const char* systemError) override;

  int ListBoxId;
  QPointer<TPrevStatus> PrevStatusBox;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  void InitControls() {}
  void CreateFromTemplate();
  void SetupWindow();

  // Puts the texts the run set into the fields.
  void ShowFields();
  // List 111 of the attached status window, or null.
  QListWidget* StatusList() const;

  DecodingRun run;
  QLabel* fields[11] = {};  // the fields 100 to 110
  // The run sets the fields at every step of a search, hundreds of
  // thousands of times round a long queue, and adds a status line for
  // every part; the labels take the latest texts, and the status window
  // selects its last line, when window messages are let through, as fast
  // as the eye can follow.
  char fieldText[11][256] = {};
  unsigned changedFields = 0;  // a bit for each field of fieldText
  bool linesAdded = false;
  bool showPending = false;
  void ShowSoon();
  bool waitCursor = false;
};
