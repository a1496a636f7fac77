/*
 * Edits one file record through a dialog whose controls are found by numeric id. The constructor
 * appends the record to the shared work list fnames, where this code and the scanner reach it by
 * index, and the destructor takes it out. SetupWindow copies the record into the controls,
 * UpdateControls grays those that do not apply, and Ok copies the controls back. A scan changes
 * the record itself, after which SetupWindow runs again to show the result.
 */
#include "tfileoptions.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "binhex.h"
#include "check.h"
#include "decoder.h"
#include "io.h"
#include "qp.h"
#include "tchangedir.h"
#include "tdraglistbox.h"
#include "viewer.h"
#include "winmisc.h"

const int16 listChainItems[] = {300, 301, 103, 104, 105, -1};
// Order matters: position plus one is the record's type, so 310 is type 1 and 313 is type 4. yEnc,
// QP and BinHex are not in the list and have to be handled by their own ids wherever it is walked.
const int16 listDecodeType[] = {310, 311, 312, 313, -1};
const int16 listOutputInfo[] = {101, 102, 200, 500, -1};

namespace {

constexpr int PathRoom = 4096;
constexpr int IdYenc = 314;
// A named quoted-printable MIME part, below yEnc.
constexpr int IdQp = 315;
// BinHex, below the quoted-printable button.
constexpr int IdBinHex = 316;

// An edit field that turns the letters typed into it into upper case, as
// the name field does; text put in by the program stays as it is.
class UpperCaseEdit final : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  // A key event's text cannot be changed in place, so a copy with the upper-case text goes to the
  // line edit instead. Keys that upper-casing does not change, such as digits and arrows, and Alt
  // or Ctrl combinations pass as they came, which keeps shortcuts working.
  void keyPressEvent(QKeyEvent* e) override {
    const QString upper = e->text().toUpper();
    if (upper == e->text() || (e->modifiers() & (Qt::AltModifier | Qt::ControlModifier)))
      return QLineEdit::keyPressEvent(e);
    QKeyEvent typed(e->type(), e->key(), e->modifiers(), upper, e->isAutoRepeat(), e->count());
    QLineEdit::keyPressEvent(&typed);
    // The line edit marks the copy, not the original; without this a key it leaves unused would
    // not go on to the dialog.
    e->setAccepted(typed.isAccepted());
  }
};

std::string currentDirectory() {
  char buf[PathRoom];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

}  // namespace

TFileOptions::TFileOptions(QWidget* AParent, int /*ResourceId: the template is built in code*/, Fnames* fname,
                           int SListBoxId)
    : QDialog(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  InitControls();
  fnames.addItem(fname);
  // The record was added at the end, so with three already listed it has index 3. SetupWindow
  // needs this index and the list id, which is why both are set before it runs.
  filePointer = static_cast<int16>(fnames.numItems() - 1);
  SourceListBoxId = static_cast<int16>(SListBoxId);
  CreateFromTemplate();
  SetupWindow();
}

TFileOptions::~TFileOptions() {
  // Indexing is done for its side effect: it makes the record the current entry, the one
  // removeItem takes out. The index must still fit, so no entry ahead of it may leave the list
  // while the dialog is open.
  fnames[filePointer];
  fnames.removeItem();
}

Fnames* TFileOptions::Record() { return fnames[filePointer]; }

// Climbs the parents until one has a list with the stored id. The result is null if none does;
// SetupWindow then offers just AUTO, and Ok stores the link for AUTO.
TDragListBox* TFileOptions::SourceList() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* lb = qobject_cast<TDragListBox*>(ChildWithId(w, SourceListBoxId))) return lb;
  return nullptr;
}

void TFileOptions::CreateFromTemplate() {
  setWindowTitle(QStringLiteral("File Options"));
  QFont font = QApplication::font();
  font.setPointSize(8);
  setFont(font);
  const DialogUnits du(font);
  auto place = [&](QWidget* w, int x, int y, int cx, int cy) { w->setGeometry(du.rect(x, y, cx, cy)); };
  auto frame = [&](const char* title, int x, int y, int cx, int cy) {
    auto* g = new QGroupBox(QString::fromLatin1(title), this);
    place(g, x, y, cx, cy);
    return g;
  };
  auto label = [&](const char* text, int x, int y, int cx, int cy) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    place(l, x, y, cx, cy);
    return l;
  };
  auto shown = [&](int id, int x, int y, int cx) {
    auto* l = new QLabel(this);
    SetControlId(l, id);
    l->setTextFormat(Qt::PlainText);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    place(l, x, y, cx, 11);
    return l;
  };
  auto edit = [&](QLineEdit* e, int id, int x, int y, int cx) {
    SetControlId(e, id);
    place(e, x, y, cx, 12);
    return e;
  };
  auto check = [&](const char* text, int id, int x, int y, int cx) {
    auto* c = new QCheckBox(QString::fromLatin1(text), this);
    SetControlId(c, id);
    place(c, x, y, cx, 10);
    return c;
  };
  // The radio buttons lie on their frames but are the dialog's own
  // controls; each group is exclusive by itself.
  auto radio = [&](QButtonGroup* group, const char* text, int id, int x, int y, int cx) {
    auto* r = new QRadioButton(QString::fromLatin1(text), this);
    SetControlId(r, id);
    place(r, x, y, cx, 10);
    group->addButton(r);
    return r;
  };
  auto button = [&](const char* text, int id, int x, int y, int cx) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    SetControlId(b, id);
    place(b, x, y, cx, 14);
    return b;
  };

  // The input file: what it is and what the scanner made of it.
  frame("", 4, 2, 292, 50);
  label("Path To Input File", 10, 8, 70, 10);
  shown(600, 84, 8, 206);
  label("Input File Name", 10, 21, 70, 10);
  shown(601, 84, 21, 120);
  label("Instance #", 208, 21, 38, 10);
  shown(602, 248, 21, 42);
  label("Status:", 10, 34, 70, 10);
  shown(100, 84, 34, 60);

  // The output file.
  frame("", 4, 54, 292, 50);
  label("Output &Destination", 10, 59, 70, 12)->setBuddy(edit(new QLineEdit(this), 101, 84, 59, 160));
  button("&Change...", 500, 248, 58, 42);
  label("Ouput &File Name", 10, 74, 70, 12)->setBuddy(edit(new UpperCaseEdit(this), 102, 84, 74, 80));
  check("Can Overwrite File If Already Exists", 200, 10, 89, 160);

  // The file's place in a series.
  QGroupBox* chain = frame("Chaining &Information", 4, 106, 160, 96);
  auto* series = new QButtonGroup(this);
  radio(series, "First File In Series", 300, 10, 118, 100);
  radio(series, "File In Series", 301, 10, 130, 100);
  label("First File", 10, 144, 36, 12);
  auto* first = new QComboBox(this);
  SetControlId(first, 103);
  first->setEditable(false);
  place(first, 48, 143, 110, 13);
  label("&Part", 10, 160, 20, 12)->setBuddy(edit(new QLineEdit(this), 104, 32, 160, 40));
  label("&Of", 82, 160, 14, 12)->setBuddy(edit(new QLineEdit(this), 105, 98, 160, 40));
  check("Auto Detect Chaining Info", 210, 10, 180, 140);
  // Focus given to the frame goes to the first radio button. That button is found by id, so it has
  // to exist by now.
  chain->setFocusProxy(ChildWithId(this, 300));

  // The kind of encoding.
  QGroupBox* type = frame("&Type Of Decoding", 168, 106, 128, 96);
  typeGroup = new QButtonGroup(this);
  const char* types[4] = {"UUDecode", "XXDecode", "MIME", "None"};
  for (int i = 0; i < 4; ++i) radio(typeGroup, types[i], listDecodeType[i], 174, 118 + 11 * i, 60);
  // yEnc, the type the program added to the four, beside them.
  radio(typeGroup, "yEnc", IdYenc, 236, 118, 56);
  // "Quoted-Printable" is wider than the column beside the four; the tip
  // says it whole.
  radio(typeGroup, "QP", IdQp, 236, 129, 56)->setToolTip(QStringLiteral("Quoted-printable MIME attachment"));
  radio(typeGroup, "BinHex", IdBinHex, 236, 140, 56);
  type->setFocusProxy(ChildWithId(this, 310));
  check("Auto Detect Type", 220, 174, 162, 100);
  auto* note = label("Note: To skip this file, make Decoding Type \"None\" and uncheck \"Auto Detect Type\".", 174,
                     173, 118, 27);
  note->setWordWrap(true);
  note->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  place(line, 0, 206, 300, 2);
  QPushButton* scanBtn = button("&Scan File", 501, 8, 212, 50);
  QPushButton* editBtn = button("&Edit File", 502, 64, 212, 50);
  QPushButton* ok = button("OK", 1, 178, 212, 54);
  QPushButton* cancel = button("Cancel", 2, 238, 212, 54);
  ok->setDefault(true);
  for (QPushButton* b : {scanBtn, editBtn}) b->setAutoDefault(false);

  connect(qobject_cast<QPushButton*>(ChildWithId(this, 500)), &QPushButton::clicked, this,
          &TFileOptions::HandleChangeDir);
  connect(scanBtn, &QPushButton::clicked, this, &TFileOptions::HandleScanFile);
  connect(editBtn, &QPushButton::clicked, this, &TFileOptions::HandleEditFile);
  connect(ok, &QPushButton::clicked, this, &TFileOptions::Ok);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Every click on a button, check box or radio button sets the enabling of
  // the groups anew, before its own action.
  for (QAbstractButton* b : findChildren<QAbstractButton*>())
    if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b))
      connect(b, &QAbstractButton::clicked, this, &TFileOptions::UpdateControls);

  setFixedSize(du.x(300), du.y(232));
}

// Runs at the start and again after a scan, so it has to clear old state and not count on fresh
// controls. Text typed but not yet confirmed with OK gives way to the record's values.
void TFileOptions::SetupWindow() {
  CenterDialog(this);
  Fnames* rec = Record();
  auto text = [&](int id, const QString& s) {
    if (auto* l = qobject_cast<QLabel*>(ChildWithId(this, id)))
      l->setText(s);
    else if (auto* e = qobject_cast<QLineEdit*>(ChildWithId(this, id)))
      e->setText(s);
  };
  auto setCheck = [&](int id, bool on) {
    if (auto* b = qobject_cast<QAbstractButton*>(ChildWithId(this, id))) b->setChecked(on);
  };
  text(600, QFile::decodeName(rec->inpath ? rec->inpath : ""));
  text(601, QFile::decodeName(rec->fname));
  text(602, QStringLiteral("????"));
  text(100, rec->scanstatus == 0   ? QStringLiteral("Unscanned")
            : rec->scanstatus == 1 ? QStringLiteral("Scanned")
                                   : QStringLiteral("?????"));
  text(101, QFile::decodeName(rec->outpath ? rec->outpath : ""));
  shownName = QFile::decodeName(rec->outFname);
  text(102, shownName);
  setCheck(200, rec->options & OptOverwrite);
  setCheck(300, rec->options & OptFirstFile);
  setCheck(301, !(rec->options & OptFirstFile));

  auto* first = qobject_cast<QComboBox*>(ChildWithId(this, 103));
  first->clear();
  first->addItem(QStringLiteral("AUTO"));
  int chosen = 0;
  if (TDragListBox* lb = SourceList()) {
    for (int i = 0; i < lb->count(); ++i) {
      // Entry 0 is AUTO, so list row 2 becomes entry 3. A link that matches no row leaves AUTO
      // chosen.
      if (lb->GetItemData(i) == rec->firstFile) chosen = i + 1;
      first->addItem(lb->item(i)->text());
    }
  }
  first->setCurrentIndex(chosen);

  text(104, QString::number(rec->part));
  text(105, QString::number(rec->of));
  setCheck(210, rec->options & OptAutoChain);
  // Exactly the button of the record's type; none for a type not yet known.
  typeGroup->setExclusive(false);
  // A "begin-base64" section is base64: MIME.
  const int shownType = rec->type == 6 ? 3 : rec->type;
  for (int t = 1; t <= 4; ++t) setCheck(listDecodeType[t - 1], shownType == t);
  setCheck(IdYenc, rec->type == 5);
  setCheck(IdQp, rec->type == qp::Type);
  setCheck(IdBinHex, rec->type == binhex::Type);
  typeGroup->setExclusive(true);
  setCheck(220, rec->options & OptAutoType);
  // Setting a box from code sends no clicked signal, so the graying has to be brought up to date
  // here.
  UpdateControls();
}

// Works from what the buttons show, grayed or not: with auto chaining on, First File In Series is
// grayed, yet its checked state still decides whether the output fields are open.
void TFileOptions::UpdateControls() {
  auto state = [&](int id) {
    const auto* b = qobject_cast<QAbstractButton*>(ChildWithId(this, id));
    return b && b->isChecked();
  };
  auto enable = [&](const int16* ids, bool on) {
    for (; *ids != -1; ++ids)
      if (QWidget* w = ChildWithId(this, *ids)) w->setEnabled(on);
  };
  enable(listChainItems, !state(210));
  enable(listDecodeType, !state(220));
  for (const int id : {IdYenc, IdQp, IdBinHex})
    if (QWidget* w = ChildWithId(this, id)) w->setEnabled(!state(220));
  enable(listOutputInfo, state(300));
}

// Blanks around the number are allowed, so " 12 " gives 12; an empty field, "abc" or 40000 gives
// false. The value is then 0, and Ok stores it in the record before it reports the error.
bool TFileOptions::ReadNumber(int id, int16& value) const {
  const QString s = qobject_cast<QLineEdit*>(ChildWithId(const_cast<TFileOptions*>(this), id))->text().trimmed();
  bool ok = false;
  const int n = s.toInt(&ok, 10);
  if (!ok || n < -32768 || n > 32767) {
    value = 0;
    return false;
  }
  value = static_cast<int16>(n);
  return true;
}

// Reads the controls into the record one after another. A bad part or of number shows an error and
// keeps the dialog open; by then the directory, name and first-file link are already stored, while
// the flags are gathered in a local copy and written just before accept.
void TFileOptions::Ok() {
  Fnames* rec = Record();
  long options = rec->options;
  auto state = [&](int id) -> char {
    const auto* b = qobject_cast<QAbstractButton*>(ChildWithId(this, id));
    return b && b->isChecked() ? 1 : 0;
  };

  // The directory as typed, kept whole (a directory longer than a path can
  // be here is cut at a character boundary, never past its buffer).
  const QByteArray dir = LocalBytes(qobject_cast<QLineEdit*>(ChildWithId(this, 101))->text(), PathRoom);
  // The buffer is handed over to paths, so it is not freed here. The record takes the pointer from
  // the entry that comes back, as records share their directory strings.
  auto* copy = new char[static_cast<size_t>(dir.size()) + 1];
  std::memcpy(copy, dir.constData(), static_cast<size_t>(dir.size()) + 1);
  rec->outpath = paths.addPath(copy)->path;

  const QString name = qobject_cast<QLineEdit*>(ChildWithId(this, 102))->text();
  const QByteArray nameBytes = LocalBytes(name, sizeof rec->outFname);
  std::memcpy(rec->outFname, nameBytes.constData(), static_cast<size_t>(nameBytes.size()) + 1);
  // A name the user typed wins over the whole name a MIME header gave.
  if (name != shownName) rec->mimeName.clear();

  SetOptionBit(options, OptOverwrite, state(200));
  SetOptionBit(options, OptFirstFile, state(300));

  // "AUTO" stores a link that matches no record and is never followed.
  const int k = qobject_cast<QComboBox*>(ChildWithId(this, 103))->currentIndex();
  TDragListBox* lb = SourceList();
  // Takes one off for the AUTO entry, so entry 3 is list row 2. The all-ones pointer equals no
  // row's record, so SetupWindow shows AUTO for it again.
  rec->firstFile = (k >= 1 && lb && k - 1 < lb->count()) ? static_cast<Fnames*>(lb->GetItemData(k - 1))
                                                         : reinterpret_cast<Fnames*>(~std::uintptr_t{0});

  int16 number = 0;
  const bool partOk = ReadNumber(104, number);
  rec->part = number;
  if (!partOk) {
    QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Error in PART info"));
    return;
  }
  const bool ofOk = ReadNumber(105, number);
  rec->of = number;
  if (!ofOk) {
    QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Error in OF info"));
    return;
  }
  SetOptionBit(options, OptAutoChain, state(210));
  for (int t = 1; t <= 4; ++t)
    if (state(listDecodeType[t - 1])) rec->type = static_cast<signed char>(t);
  // One exclusive group holds all the type buttons, so at most one test succeeds; with none
  // checked the record keeps its type.
  if (state(IdYenc)) rec->type = 5;
  if (state(IdQp)) rec->type = qp::Type;
  if (state(IdBinHex)) rec->type = binhex::Type;
  SetOptionBit(options, OptAutoType, state(220));
  // Widening to long copies a set top bit into all the higher bits; the mask leaves just the eight
  // that are stored.
  rec->options = static_cast<signed char>(options & 0xFF);
  accept();
}

// The process's current directory carries the path to TChangeDir and back: it is set to the typed
// directory, the dialog may move it, and the result is read into the field. Typed /data/out/ is
// entered as /data/out, and a choice of /data/new comes back as /data/new/. The record itself is
// not changed until Ok.
void TFileOptions::HandleChangeDir() {
  const std::string saved = currentDirectory();
  QByteArray typed = QFile::encodeName(qobject_cast<QLineEdit*>(ChildWithId(this, 101))->text());
  if (!typed.isEmpty()) {
    // A lone slash has to stay, since cutting it would leave an empty path instead of the root.
    if (typed.size() > 1 && typed.endsWith('/')) typed.chop(1);
    // A directory that cannot be entered: the dialog starts where we are.
    if (chdir(typed.constData()) != 0) {
    }
  }
  {
    TChangeDir dlg(this, 101);
    dlg.exec();
  }
  std::string now = currentDirectory();
  if (!now.empty() && now.back() != '/') now += '/';
  qobject_cast<QLineEdit*>(ChildWithId(this, 101))->setText(QFile::decodeName(now.c_str()));
  // The program's current directory is the same before and after.
  if (!saved.empty() && chdir(saved.c_str()) != 0) {
  }
}

// Joins directory and name as they stand, so inpath has to end in a slash; with a null inpath the
// bare name is passed on.
void TFileOptions::HandleEditFile() {
  const Fnames* rec = Record();
  startViewer(std::string(rec->inpath ? rec->inpath : "") + rec->fname);
}

void TFileOptions::HandleScanFile() {
  FInfo info;
  Fnames* rec = Record();
  const std::string path = std::string(rec->inpath ? rec->inpath : "") + rec->fname;
  // scanFile gets no record as an argument; this shared index into fnames tells it which one is
  // meant, so it has to be set before the call.
  pointer = filePointer;
  // A failed open returns before the scanning flag, the wait cursor and the queue switch are
  // touched, so there is nothing to undo.
  vykio::Reader* f = vykio::openInput(path.c_str());
  if (!f) {
    QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Error occured on open"));
    return;
  }
  rec->options = static_cast<signed char>(rec->options | OptScanning);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Nothing is let through while the scanner reads: the dialog's own
  // controls must not act on the record in the middle of the scan.
  CheckQueueEnabled = 0;
  scanFile(f, info);
  CheckQueueEnabled = 1;
  QApplication::restoreOverrideCursor();
  // Exclusive or clears the bit only because it was set before the scan; if it were already clear
  // here, this would set it.
  rec->options = static_cast<signed char>(rec->options ^ OptScanning);
  vykio::closeInput(f);
  SetupWindow();
}
