// "Status Of Previous Files": a small sizable window holding nothing but the
// status lines of a decoding run, as they happen or as the last run left them.
#pragma once

#include <QString>
#include <QWidget>

class QListWidget;
class TPrevStatusTransfer;

// Directions of TransferData.
enum TransferDirection { TF_GETDATA, TF_SETDATA };

class TPrevStatus final : public QWidget {
  Q_OBJECT

 public:
  TPrevStatus(QWidget* AParent, const QString& ATitle);
  ~TPrevStatus() override;

  static const char* GetClassName() { return "bordlg_01"; }
  // The window may always be closed.
  bool CanClose() { return true; }

  // The record the lines are copied to or from; the window does not own it.
  void SetTransferBuffer(TPrevStatusTransfer* buffer) { transferBuffer = buffer; }
  void EnableTransfer() { transferEnabled = true; }
  // TF_GETDATA copies the list into the buffer, TF_SETDATA the buffer into
  // the list; nothing happens without a buffer or with transfer off.
  void TransferData(TransferDirection direction);

  // The view command's window gets a system menu, so that it can be closed.
  void AddSystemMenu();

  QListWidget* statusLB = nullptr;

 protected:
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void InitControls();
  void updateListBox();

  TPrevStatusTransfer* transferBuffer = nullptr;
  bool transferEnabled = false;
};
