/*
 * Drives a decoding run over the records in the parent's list box and shows its progress.
 * BeginDecoding collects the records and hands them to the run, which reports and asks back
 * through the RunView methods. Field texts and status lines do not move the display on arrival:
 * they are noted, and one queued ShowFields call brings the labels and the list's selection up to
 * date. Questions and error messages call ShowFields first, so that the labels match what is
 * asked. Cancel, Escape and the close box just ask the run to stop; the dialog stays open.
 */
#include "tdecoder.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <cstring>
#include <vector>

#include "structs.h"
#include "tdraglistbox.h"
#include "tfileexist.h"
#include "tprevstatus.h"
#include "winmisc.h"

namespace {

// Subtracted from a field's id to give its index in fields and fieldText and its bit in
// changedFields.
constexpr int IdFirstField = FieldCurrentStatus;
constexpr int IdStatusList = 111;
constexpr int IdCancel = 2;

}  // namespace

TDecoder::TDecoder(QWidget* AParent, int /*ResourceId: the template is built in code*/, int AListBoxId)
    : QDialog(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      ListBoxId(AListBoxId),
      run(*this) {
  setModal(false);
  setCursor(Qt::ArrowCursor);
  InitControls();
  CreateFromTemplate();
  SetupWindow();
}

// Qt keeps override cursors on a stack: the one Cancel pushed has to be popped here, or the whole
// application would keep the hourglass.
TDecoder::~TDecoder() {
  if (waitCursor) QGuiApplication::restoreOverrideCursor();
}

void TDecoder::CreateFromTemplate() {
  setWindowTitle(QStringLiteral("Decoding Status"));
  QFont font = QApplication::font();
  font.setPointSize(8);
  setFont(font);
  const DialogUnits du(font);
  auto place = [&](QWidget* w, int x, int y, int cx, int cy) { w->setGeometry(du.rect(x, y, cx, cy)); };
  auto label = [&](const char* text, int x, int y, int cx) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    place(l, x, y, cx, 8);
    return l;
  };
  auto field = [&](int id, int x, int y, int cx) {
    auto* f = new QLabel(this);
    SetControlId(f, id);
    // Names come from the disk and from the input files: never markup.
    f->setTextFormat(Qt::PlainText);
    place(f, x, y, cx, 8);
    // ShowFields uses these pointers without a null test, so each of the eleven ids needs its
    // field() call below.
    fields[id - IdFirstField] = f;
  };

  // The frames first, so that the texts lie on them.
  auto* shaded = new QFrame(this);
  shaded->setFrameShape(QFrame::Panel);
  shaded->setFrameShadow(QFrame::Sunken);
  place(shaded, 6, 5, 188, 18);
  place(new QGroupBox(QStringLiteral(" Files"), this), 6, 27, 188, 78);
  place(new QGroupBox(QStringLiteral("Status"), this), 6, 108, 188, 43);

  label("Current Status:", 12, 10, 60);
  field(FieldCurrentStatus, 74, 10, 114);

  label("Output File:", 12, 39, 60);
  field(FieldOutputFile, 12, 49, 176);
  label("Part 1 located in:", 12, 61, 64);
  field(FieldPartOneIn, 78, 61, 110);
  field(FieldAction, 12, 73, 64);
  field(FieldInputFile, 78, 73, 110);
  label("Part:", 12, 89, 20);
  field(FieldPart, 34, 89, 26);
  label("Of:", 64, 89, 14);
  field(FieldOf, 80, 89, 26);
  label("Type:", 112, 89, 22);
  field(FieldType, 136, 89, 52);

  label("File Number:", 12, 120, 64);
  field(FieldFileNumber, 80, 120, 40);
  label("Total Files:", 12, 130, 64);
  field(FieldTotalFiles, 80, 130, 40);
  label("Files To Search:", 12, 140, 64);
  field(FieldFilesToSearch, 80, 140, 40);

  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlId(cancel, IdCancel);
  place(cancel, 75, 155, 50, 14);
  connect(cancel, &QPushButton::clicked, this, &TDecoder::Cancel);

  setFixedSize(du.x(200), du.y(173));
}

void TDecoder::SetupWindow() {
  CenterDialog(this);
}

void TDecoder::AttachPrevStatusBox(TPrevStatus* newPrevBox) {
  PrevStatusBox = newPrevBox;
}

// Looks the list up by its object name, "111", at each call. PrevStatusBox is a QPointer and turns
// null when the status window is destroyed, so callers must expect null; AddToPrevStatus then
// drops the line.
QListWidget* TDecoder::StatusList() const {
  return PrevStatusBox ? PrevStatusBox->findChild<QListWidget*>(QString::number(IdStatusList)) : nullptr;
}

void TDecoder::AddToPrevStatus(const QString& buf) {
  QListWidget* lb = StatusList();
  if (!lb) return;
  lb->addItem(buf);
  linesAdded = true;
  ShowSoon();
}

void TDecoder::BeginDecoding() {
  std::vector<Fnames*> queue;
  // With no such list box in the parent the queue stays empty, and the run is started with no
  // records. The pointers are gathered before the run begins, so rows added to the list later are
  // not in this queue.
  if (auto* lb = qobject_cast<TDragListBox*>(ChildWithId(parentWidget(), ListBoxId))) {
    queue.reserve(static_cast<size_t>(lb->count()));
    for (int i = 0; i < lb->count(); ++i) queue.push_back(static_cast<Fnames*>(lb->GetItemData(i)));
  }
  run.run(queue);
  // Shows the last texts at once instead of waiting for a queued call.
  ShowFields();
}

int TDecoder::DoCheck(char* fullPath, int size) {
  return run.DoCheck(fullPath, size);
}

void TDecoder::Cancel() {
  // A second Cancel must not push a second cursor, as the destructor pops just one; the request to
  // stop is passed on each time.
  if (!waitCursor) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    waitCursor = true;
  }
  run.cancel();
}

bool TDecoder::CanClose() {
  Cancel();
  return false;
}

void TDecoder::closeEvent(QCloseEvent* e) {
  if (CanClose())
    e->accept();
  else
    e->ignore();
}

void TDecoder::reject() {
  // Escape is the Cancel button.
  Cancel();
}

void TDecoder::setField(RunField id, const char* text) {
  if (id < FieldCurrentStatus || id > FieldFilesToSearch) return;
  const int i = id - IdFirstField;
  char* kept = fieldText[i];
  // An unchanged text sets no bit and queues no update.
  if (std::strcmp(kept, text) == 0) return;
  // Keeps at most 255 bytes of a longer text, which leaves room for the terminating null in the
  // 256-byte slot.
  const size_t n = strnlen(text, sizeof fieldText[i] - 1);
  std::memcpy(kept, text, n);
  kept[n] = '\0';
  // Index 3, for example, sets the bit of value 8, which tells ShowFields to refresh fields[3]
  // alone.
  changedFields |= 1u << i;
  ShowSoon();
}

void TDecoder::ShowSoon() {
  // One queued call serves all changes made before it is delivered, so a fast run does not flood
  // the event queue.
  if (showPending) return;
  showPending = true;
  QMetaObject::invokeMethod(this, &TDecoder::ShowFields, Qt::QueuedConnection);
}

void TDecoder::ShowFields() {
  // Cleared so that the next change can queue a new call. After a direct call an older queued one
  // may still arrive; if nothing changed since, it finds no bits set and leaves the labels alone.
  showPending = false;
  for (int i = 0; i < 11; ++i)
    if (changedFields & (1u << i)) fields[i]->setText(QFile::decodeName(fieldText[i]));
  changedFields = 0;
  if (linesAdded) {
    linesAdded = false;
    if (QListWidget* lb = StatusList(); lb && lb->count() > 0) {
      lb->setCurrentRow(lb->count() - 1);
      lb->scrollToItem(lb->item(lb->count() - 1));
    }
  }
}

void TDecoder::addStatus(const char* line) {
  AddToPrevStatus(QFile::decodeName(line));
}

int TDecoder::askFileExists(char* fullPath, int size) {
  // Nobody is left to answer once the program is ending: stop the run.
  if (ApplicationQuitting()) return AnswerStop;
  ShowFields();
  TFileExist dlg(this, 105, fullPath, size);
  dlg.exec();
  return dlg.LastButton;
}

NameAnswer TDecoder::askIllegalName(char* name, int size) {
  if (ApplicationQuitting()) return NameAnswer::GiveUp;
  ShowFields();
  QInputDialog dlg(this);
  dlg.setWindowTitle(QStringLiteral("Illegal file name"));
  dlg.setLabelText(QStringLiteral("This filename is illegal.  Please rename it."));
  dlg.setTextValue(QFile::decodeName(name));
  // This limit counts characters while size counts bytes, so a name with multi-byte characters can
  // pass it and still be too long; that is why size goes to LocalBytes as well.
  if (auto* edit = dlg.findChild<QLineEdit*>()) edit->setMaxLength(size - 1);
  // Cancel skips this encoded file; the question does not come back.
  if (dlg.exec() != QDialog::Accepted) return NameAnswer::Skip;
  const QByteArray bytes = LocalBytes(dlg.textValue(), size);
  // The extra byte is the terminating null, so the name itself must be at most size - 1 bytes.
  std::memcpy(name, bytes.constData(), static_cast<size_t>(bytes.size()) + 1);
  return NameAnswer::Renamed;
}

void TDecoder::showError(const char* text, const char* caption) {
  ShowFields();
  QMessageBox::warning(this, QString::fromLatin1(caption), QString::fromLatin1(text));
}

void TDecoder::createFailed(const char* path, const char* systemError) {
  ShowFields();
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"),
                  QFile::decodeName(path) + QStringLiteral(": ") + QString::fromLocal8Bit(systemError),
                  QMessageBox::Ok, this);
  // A path is shown as it is, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
