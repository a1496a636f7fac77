#include "tprevstatus.h"

#include <QCloseEvent>
#include <QListWidget>
#include <algorithm>

#include "tprevstatustransfer.h"
#include "winmisc.h"

namespace {

constexpr int IdStatusList = 111;

// The list is this much narrower and lower than the window's outer size.
constexpr int FrameWidth = 7;
constexpr int FrameHeight = 26;

}  // namespace

TPrevStatus::TPrevStatus(QWidget* AParent, const QString& ATitle)
    // A window of its parent's: the desktop keeps it above the main window
    // (a plain top-level window would be no one's), and it goes with it.
    : QWidget(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle(ATitle);
  move(0, 0);
  resize(500, 110);
  InitControls();
}

TPrevStatus::~TPrevStatus() = default;

void TPrevStatus::InitControls() {
  statusLB = new QListWidget(this);
  SetControlId(statusLB, IdStatusList);
  // Lines stay in the order they were added; the scroll bar is always there,
  // so the list does not change width when it fills up.
  statusLB->setSortingEnabled(false);
  statusLB->setSelectionMode(QAbstractItemView::SingleSelection);
  statusLB->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  statusLB->setUniformItemSizes(true);
  updateListBox();
}

void TPrevStatus::AddSystemMenu() {
  setWindowFlags(windowFlags() | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

void TPrevStatus::TransferData(TransferDirection direction) {
  if (!transferBuffer || !transferEnabled) return;
  TListBoxData& data = *transferBuffer->PrevStatusLB;
  if (direction == TF_GETDATA) {
    data.Strings.clear();
    data.Strings.reserve(statusLB->count());
    for (int i = 0; i < statusLB->count(); ++i) data.Strings << statusLB->item(i)->text();
    data.SelIndex = statusLB->currentRow();
  } else {
    statusLB->clear();
    statusLB->addItems(data.Strings);
    if (data.SelIndex >= 0 && data.SelIndex < statusLB->count()) {
      statusLB->setCurrentRow(data.SelIndex);
      statusLB->scrollToItem(statusLB->item(data.SelIndex));
    }
  }
}

void TPrevStatus::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  updateListBox();
}

void TPrevStatus::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  updateListBox();
}

void TPrevStatus::closeEvent(QCloseEvent* e) {
  if (CanClose())
    e->accept();
  else
    e->ignore();
}

void TPrevStatus::updateListBox() {
  if (!statusLB) return;
  // Measured from the outer size, frame and caption included, so that the
  // list fills the inside of the window.
  const QSize outer = frameGeometry().size();
  statusLB->setGeometry(0, 0, std::max(0, outer.width() - FrameWidth),
                        std::max(0, outer.height() - FrameHeight));
}
