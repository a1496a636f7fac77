#include "tmainwin.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "aboutbox.h"
#include "decoder.h"
#include "io.h"
#include "dirlist.h"
#include "firstrunsetup.h"
#include "pathlabel.h"
#include "profile.h"
#include "startfiles.h"
#include "settings.h"
#include "structs.h"
#include "tchangedir.h"
#include "tdecodeoptions.h"
#include "tdecoder.h"
#include "tdefaultdirs.h"
#include "floatmenu.h"
#include "tchain.h"
#include "tdraglistbox.h"
#include "tfileoptions.h"
#include "tprevstatus.h"
#include "tstatusbar.h"
#include "viewer.h"
#include "winmisc.h"

const int listMenuItems[8] = {505, 502, 503, 501, 506, 511, 510, -1};

namespace {

// Control notifications, by the codes the command pre-processing knows.
constexpr int LBN_DBLCLK = 2;
constexpr int LBN_SETFOCUS = 4;   // also the wildcard box losing the focus
constexpr int LBN_KILLFOCUS = 5;  // also the wildcard box's text changing
constexpr int CBN_EDITUPDATE = 6;

constexpr int IdAddToQueue = 100;
constexpr int IdBeginDecoding = 102;
constexpr int IdRemoveFromQueue = 103;
constexpr int IdWildcard = 104;
constexpr int IdInputList = 105;
constexpr int IdQueue = 106;
constexpr int IdCurrentDir = 200;

// Menu bars keep their items to the left; a separator in the bar sends the
// items after it to the right end, where Help belongs.
class HelpAtRightStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_DrawMenuBarSeparator) return 1;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

Fnames* recordOf(const TDragListBox* lb, int index) {
  return static_cast<Fnames*>(lb->GetItemData(index));
}

QString displayName(const char* fname) {
  return QFile::decodeName(fname);
}

// The current directory as the system reports it, or "." when it has none
// any more (it was removed under us): the files are then still found.
std::string currentDirectory() {
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  return ec || cwd.empty() ? std::string(".") : cwd;
}

// A directory string ending in '/', held once for all records.
char* sharedPath(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  char* copy = new char[dir.size() + 1];
  std::memcpy(copy, dir.c_str(), dir.size() + 1);
  return paths.addPath(copy)->path;
}

// Takes a record out of the engine's working list, wherever it is.
void unlinkFromFnames(Fnames* rec) {
  for (ListEntry<Fnames>* e = fnames.first; e; e = e->next) {
    if (e->object == rec) {
      fnames.current = e;
      fnames.removeItem();
      return;
    }
  }
}

}  // namespace

TMainWin::TMainWin(QWidget* AParent, int /*ResourceId: the template is built in code*/)
    : QDialog(AParent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  wildcard = QStringLiteral("*.*");
  QFont dialogFont = QApplication::font();
  dialogFont.setPointSize(10);
  setFont(dialogFont);

  InitControls();
  PrevStatusLB = std::make_unique<TPrevStatusTransfer>();
  HFloatMenu = nullptr;
  Grouping = 0;
  CurGroupingNum = 0;

  DefInputPath[0] = '\0';
  DefOutputPath[0] = '\0';
  firstRun = LoadINI() == 0;
  // After the settings are read and before they are written back, which
  // records that the first start is over.
  if (firstRun) FirstRunSetup();
  if (const char* refused = RefusedDirectory()) {
    QMessageBox::warning(nullptr, QStringLiteral("Vyk For Windows"),
                         QStringLiteral("The default %1 directory of the settings is longer than %2 bytes; it is "
                                        "not used.")
                             .arg(QString::fromLatin1(refused).toLower())
                             .arg(DefPathSize - 1));
  }
  if (!SaveINI()) {
    // Left as it was (read-only, or in a place nobody may write): say so
    // once, as nothing changed in this session will be kept.
    QMessageBox::warning(nullptr, QStringLiteral("Vyk For Windows"),
                         QStringLiteral("The settings file %1 cannot be written; changed settings will not be kept.")
                             .arg(QFile::decodeName(profilePath(iniFileName).c_str())));
  }
  if (DefInputPath[0] != '\0' && chdir(DefInputPath) != 0) {
    // Not reported: the program starts in the directory it was started in.
    // There are no drives to select first.
  }

  CreateFromTemplate();
  SetupWindow();
  // Files dragged from a file manager; the drags between the two lists are
  // the lists' own and use no drag and drop of the desktop.
  setAcceptDrops(true);
}

TMainWin::~TMainWin() {
  // The records belong to the items of both lists.
  for (int id : {IdInputList, IdQueue}) {
    TDragListBox* lb = ListBox(id);
    for (int i = 0; i < lb->count(); ++i) deleteFnames(recordOf(lb, i));
    lb->clear();
  }
}

void TMainWin::InitControls() {
  const QCursor drop = LoadCursor(QStringLiteral("DROP"));
  const QCursor noDrop = LoadCursor(QStringLiteral("NODROP"));
  new TDragListBox(this, IdInputList, drop, noDrop);
  new TDragListBox(this, IdQueue, drop, noDrop);
  StatusBar = new TStatusBar(this);
  if (StatusBar->Status != 0) Status = -1;
}

void TMainWin::CreateFromTemplate() {
  setWindowTitle(QStringLiteral("Vyk For Windows Version 1.00"));
  CreateMenu();
  const DialogUnits du(font());
  const int top = menuBar->sizeHint().height();
  menuBar->setGeometry(0, 0, du.x(296), top);
  auto place = [&](QWidget* w, int x, int y, int cx, int cy) {
    w->setGeometry(du.rect(x, y, cx, cy).translated(0, top));
  };
  auto label = [&](const char* text, int x, int y, int cx, int cy, Qt::Alignment align) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->setAlignment(align | Qt::AlignTop);
    place(l, x, y, cx, cy);
    return l;
  };
  auto button = [&](const char* text, int id, int x, int y, int cx, int cy) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    SetControlId(b, id);
    place(b, x, y, cx, cy);
    connect(b, &QPushButton::clicked, this, [this, id] { WMCommand(id); });
    return b;
  };

  // In the template's order, which is also the Tab order.
  QLabel* wildcardLabel = label("&Wildcards", 100, 29, 33, 8, Qt::AlignLeft);
  wildcardBox = new QComboBox(this);
  SetControlId(wildcardBox, IdWildcard);
  wildcardBox->setEditable(true);
  // The list part stays empty: Enter must not collect the patterns typed.
  wildcardBox->setInsertPolicy(QComboBox::NoInsert);
  const QRect comboRect = du.rect(100, 39, 95, 33).translated(0, top);
  wildcardBox->setGeometry(comboRect.x(), comboRect.y(), comboRect.width(), wildcardBox->sizeHint().height());
  wildcardLabel->setBuddy(wildcardBox);

  QLabel* inputLabel = label("&Input Files:", 4, 6, 40, 8, Qt::AlignLeft);
  TDragListBox* input = ListBox(IdInputList);
  place(input, 4, 18, 86, 177);
  inputLabel->setBuddy(input);
  QPushButton* add = button("Add to Queue --->", IdAddToQueue, 117, 75, 61, 14);
  add->setDefault(true);

  QLabel* queueLabel = label("Decode &Queue:", 205, 6, 58, 8, Qt::AlignLeft);
  TDragListBox* queue = ListBox(IdQueue);
  place(queue, 205, 18, 86, 177);
  queueLabel->setBuddy(queue);
  QPushButton* remove = button("<--- Remove From Queue", IdRemoveFromQueue, 104, 106, 88, 14);
  QPushButton* begin = button("Begin Decoding", IdBeginDecoding, 112, 137, 72, 14);
  label("Current Directory:", 118, 6, 59, 8, Qt::AlignLeft);
  // A long path is cut at its left end, as Change Directory shows it; the
  // tooltip holds it whole.
  currentDir = new PathLabel(this);
  currentDir->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  place(currentDir, 97, 15, 102, 8);
  SetControlId(currentDir, IdCurrentDir);
  // A directory name is shown as it is, never read as markup.
  currentDir->setTextFormat(Qt::PlainText);

  QWidget::setTabOrder(wildcardBox, input);
  QWidget::setTabOrder(input, add);
  QWidget::setTabOrder(add, queue);
  QWidget::setTabOrder(queue, remove);
  QWidget::setTabOrder(remove, begin);

  for (TDragListBox* lb : {input, queue}) {
    lb->installEventFilter(this);
    const int id = ControlId(lb);
    connect(lb, &QListWidget::itemDoubleClicked, this, [this, id] { WMCommand(id, LBN_DBLCLK); });
  }
  wildcardBox->installEventFilter(this);
  wildcardBox->lineEdit()->installEventFilter(this);
  connect(wildcardBox->lineEdit(), &QLineEdit::textEdited, this, [this] {
    WMCommand(IdWildcard, CBN_EDITUPDATE);
    WMCommand(IdWildcard, LBN_KILLFOCUS);
  });

  // Not resizable; the size is the template's client area below the menu.
  setFixedSize(du.x(296), top + du.y(208));
  StatusBar->raise();
}

void TMainWin::CreateMenu() {
  menuBar = new QMenuBar(this);
  auto* style = new HelpAtRightStyle;
  style->setParent(menuBar);
  menuBar->setStyle(style);
  // The menu belongs to this window, also where the desktop would move menu
  // bars elsewhere.
  menuBar->setNativeMenuBar(false);

  auto item = [this](QMenu* popup, int id, const char* text, bool enabled = true) {
    QAction* a = popup->addAction(QString::fromLatin1(text));
    SetControlId(a, id);
    menuItems.insert(id, a);
    menuEnabled.insert(id, enabled);
    a->setEnabled(enabled);
    connect(a, &QAction::triggered, this, [this, id] { WMCommand(id); });
  };
  auto popup = [this](const char* title) {
    QMenu* m = menuBar->addMenu(QString::fromLatin1(title));
    WatchMenu(m);
    return m;
  };

  QMenu* file = popup("&File");
  item(file, 500, "Directory...\tCtrl+D");
  file->addSeparator();
  item(file, 24340, "E&xit\tAlt+X");

  QMenu* edit = popup("&Edit");
  item(edit, 505, "&Toggle On/Off\tF7", false);
  item(edit, 502, "&Select all\tF8", false);
  item(edit, 503, "Select &none\tF9", false);
  item(edit, 501, "&Reverse toggle", false);

  QMenu* decoding = popup("&Decoding");
  item(decoding, 520, "&Begin decoding\tCtrl+B");
  item(decoding, 521, "&Scan highlighted files");
  decoding->addSeparator();
  item(decoding, 522, "&Add to queue\tCtrl+A");
  item(decoding, 523, "&Remove from queue\tCtrl+R");
  decoding->addSeparator();
  item(decoding, 524, "Set &grouping and decode order\tCtrl+G");

  QMenu* view = popup("&View");
  item(view, 510, "Highlighted file...\tCtrl+V");
  item(view, 511, "Highlighted file's options...\tCtrl+O");
  view->addSeparator();
  item(view, 512, "\"Previous status\" window");

  QMenu* options = popup("&Options");
  item(options, 530, "&Decoding...");
  item(options, 532, "D&irectories...");

  menuBar->addSeparator();
  QMenu* help = popup("&Help");
  item(help, 901, "&Index\tF1", false);
  item(help, 902, "&Keyboard", false);
  item(help, 903, "&Commands", false);
  item(help, 904, "&Procedures", false);
  item(help, 905, "&Using help", false);
  help->addSeparator();
  item(help, 590, "&About...");
}

void TMainWin::WatchMenu(QMenu* popup) {
  // What the menus report becomes the status line's menu help: the popup
  // opened, the item under the mouse or the keyboard highlight (grayed items
  // and separators included), and the menu closing.
  connect(popup, &QMenu::aboutToShow, this, [this, popup] { WMMenuSelect(0, popup, false); });
  connect(popup, &QMenu::hovered, this,
          [this](QAction* a) { WMMenuSelect(ControlId(a) > 0 ? ControlId(a) : 0, nullptr, false); });
  connect(popup, &QMenu::aboutToHide, this, [this] { WMMenuSelect(0, nullptr, true); });
  popup->installEventFilter(this);
}

void TMainWin::SetupWindow() {
  CenterDialog(this);
  wildcardBox->setEditText(wildcard);
  UpdateLBoxes();
  StatusBar->SetupWindow();
  StatusBar->AdjustSize(width(), height());
}

TDragListBox* TMainWin::ListBox(int id) const {
  return qobject_cast<TDragListBox*>(ChildWithId(const_cast<TMainWin*>(this), id));
}

QAction* TMainWin::MenuItem(int id) const {
  return menuItems.value(id, nullptr);
}

void TMainWin::EnableMenuItem(int id, bool enabled) {
  if (!menuItems.contains(id)) return;  // 506 has no item: nothing to enable
  menuEnabled[id] = enabled;
  ApplyMenuState(id);
}

void TMainWin::ApplyMenuState(int id) {
  if (QAction* a = MenuItem(id)) a->setEnabled(menuEnabled.value(id) && !RefusedWhileBusy(id));
}

bool TMainWin::RefusedWhileBusy(int id) const {
  if (!EngineBusy()) return false;
  switch (id) {
    case IdAddToQueue:
    case IdBeginDecoding:
    case IdRemoveFromQueue:
    case 500:  // rebuilds the input list
    case 511:  // puts the record into the working list
    case 520:
    case 521:
    case 522:
    case 523:
      return true;
    default:
      return false;
  }
}

void TMainWin::SetEngineBusy(bool busy) {
  engineBusy = std::max(0, engineBusy + (busy ? 1 : -1));
  const bool free = !EngineBusy();
  for (int id : {IdAddToQueue, IdBeginDecoding, IdRemoveFromQueue, IdWildcard})
    if (QWidget* w = ChildWithId(this, id)) w->setEnabled(free);
  for (auto it = menuItems.cbegin(); it != menuItems.cend(); ++it) ApplyMenuState(it.key());
}

TDragListBox* TMainWin::FocusedListBox() const {
  auto* lb = qobject_cast<TDragListBox*>(QApplication::focusWidget());
  if (!lb || lb->parentWidget() != this) return nullptr;
  const int id = ControlId(lb);
  return id == IdInputList || id == IdQueue ? lb : nullptr;
}

void TMainWin::WMCommand(int id, int notifyCode) {
  switch (notifyCode) {
    case LBN_DBLCLK:
      if ((id == IdInputList || id == IdQueue) && !EngineBusy()) OpenFileOptions(id);
      break;
    case LBN_SETFOCUS:
      for (int i = 0; listMenuItems[i] != -1; ++i) EnableMenuItem(listMenuItems[i], true);
      break;
    case LBN_KILLFOCUS:
      for (int i = 0; listMenuItems[i] != -1; ++i) EnableMenuItem(listMenuItems[i], false);
      break;
    case CBN_EDITUPDATE:
      wildcard = wildcardBox->currentText().left(79);
      UpdateLBoxes();
      break;
    default:
      break;
  }
  // Only clicks of the buttons, menu choices and accelerators have handlers.
  if (notifyCode != 0 || RefusedWhileBusy(id)) return;
  switch (id) {
    case IdAddToQueue:
      HandleAddToQue();
      break;
    case IdRemoveFromQueue:
      HandleRemoveFromQue();
      break;
    case IdBeginDecoding:
      HandleBeginDecoding();
      break;
    case 500:
      CMChangeDir();
      break;
    case 501:
      CMReverseToggle();
      break;
    case 502:
      CMSelectAll();
      break;
    case 503:
      CMSelectNone();
      break;
    case 505:
      CMToggleOnOff();
      break;
    case 506:
      CMClearAll();
      break;
    case 510:
      CMViewFile();
      break;
    case 511:
      CMViewOptions();
      break;
    case 512:
      CMViewPrevStatus();
      break;
    case 520:
      CMDecodingBegin();
      break;
    case 521:
      CMDecodingScan();
      break;
    case 522:
      CMDecodingAdd();
      break;
    case 523:
      CMDecodingRemove();
      break;
    case 524:
      CMDecodingGrouping();
      break;
    case 530:
      CMOptionsDecoding();
      break;
    case 532:
      CMOptionsDirectories();
      break;
    case 590:
      CMHelpAbout();
      break;
    case 24340:
      CMExit();
      break;
    default:
      break;
  }
}

void TMainWin::AcceleratorCommand(int id) {
  if (const QAction* a = MenuItem(id); a && !a->isEnabled()) return;
  WMCommand(id);
}

bool TMainWin::event(QEvent* e) {
  if (e->type() == TDropEvent::eventType()) {
    Xfer(static_cast<TDropEvent*>(e)->drop);
    return true;
  }
  if (e->type() == TListClickEvent::eventType()) {
    const auto* c = static_cast<TListClickEvent*>(e);
    switch (c->message) {
      case TListClickEvent::LButtonDown:
        WMLButtonDown(c->keyFlags, c->point);
        break;
      case TListClickEvent::RButtonDown:
        WMRButtonDown(c->keyFlags, c->point);
        break;
      case TListClickEvent::RButtonUp:
        WMRButtonUp(c->keyFlags, c->point);
        break;
    }
    return true;
  }
  return QDialog::event(e);
}

bool TMainWin::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
    // Opening a menu takes the keyboard for a moment without the focus
    // really moving; the list's menu items must stay as they were.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
    if (reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason) {
      const bool in = e->type() == QEvent::FocusIn;
      if (auto* lb = qobject_cast<TDragListBox*>(watched))
        WMCommand(ControlId(lb), in ? LBN_SETFOCUS : LBN_KILLFOCUS);
      else if (!in && (watched == wildcardBox || watched == wildcardBox->lineEdit()))
        WMCommand(IdWildcard, LBN_SETFOCUS);  // the box's kill-focus code is the list's set-focus
    }
  } else if (e->type() == QEvent::MouseMove) {
    if (auto* popup = qobject_cast<QMenu*>(watched)) {
      const auto* me = static_cast<QMouseEvent*>(e);
      if (const QAction* a = popup->actionAt(me->position().toPoint())) {
        WMMenuSelect(ControlId(a) > 0 ? ControlId(a) : 0, nullptr, false);
      } else if (!popup->rect().contains(me->position().toPoint())) {
        // The open popup sees the pointer everywhere. Back on its own title
        // it opens nothing anew, so the title's help must be shown from here.
        const QAction* title = menuBar->actionAt(menuBar->mapFromGlobal(me->globalPosition().toPoint()));
        if (title && title->menu() == popup) WMMenuSelect(0, popup, false);
      }
    }
  }
  return QDialog::eventFilter(watched, e);
}

void TMainWin::WMMenuSelect(int itemId, const QMenu* popup, bool menuClosing) {
  StatusBar->WMMenuSelect(itemId, popup, menuClosing);
}

bool TMainWin::CanClose() {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Are you absolutely positvely sure?\?!!"),
                  QStringLiteral("Exit Vyk For Windows?"), QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::Yes);
  // The question is short and its caption long.
  const int captionRoom = CaptionWidth(box.windowTitle());
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(captionRoom, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                  0, 1, grid->columnCount());
  return box.exec() == QMessageBox::Yes;
}

void TMainWin::CMExit() {
  if (CanClose()) close();
}

void TMainWin::reject() {
  // Escape asks, like the Exit command: the main window is never closed by a
  // key slip.
  CMExit();
}

void TMainWin::closeEvent(QCloseEvent* e) {
  // Closed from the window's own close box or system menu: no question.
  e->accept();
  if (closing) return;
  closing = true;
  NoteApplicationQuitting();
  if (EngineBusy()) {
    // A scan in progress ends at its next line instead of reading its file
    // to the end behind a window that is gone.
    stopDecoding = 1;
    stopRequested = true;
  }
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w->isWindow() && w->isVisible()) w->close();
  QCoreApplication::quit();
}

void TMainWin::mousePressEvent(QMouseEvent* e) {
  unsigned flags = 0;
  if (e->buttons() & Qt::LeftButton) flags |= MK_LBUTTON;
  if (e->buttons() & Qt::RightButton) flags |= MK_RBUTTON;
  if (e->modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (e->modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
  if (e->button() == Qt::LeftButton) WMLButtonDown(flags, e->position().toPoint());
  if (e->button() == Qt::RightButton) WMRButtonDown(flags, e->position().toPoint());
  QDialog::mousePressEvent(e);
}

void TMainWin::mouseReleaseEvent(QMouseEvent* e) {
  unsigned flags = 0;
  if (e->modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (e->modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
  if (e->button() == Qt::RightButton) WMRButtonUp(flags, e->position().toPoint());
  QDialog::mouseReleaseEvent(e);
}

// ------------------------------------------------------------------ drops

bool TMainWin::TakesDrop(QDropEvent* e) const {
  // A drop lists a directory, as Directory... does, so it is taken when that
  // command is: not while a grouping session is on or the engine holds the
  // lists' records, and not behind a modal dialog.
  const QAction* changeDir = MenuItem(500);
  if (!changeDir || !changeDir->isEnabled() || QApplication::activeModalWidget()) return false;
  const QMimeData* data = e->mimeData();
  if (!data || !data->hasUrls()) return false;
  const QList<QUrl> urls = data->urls();
  if (std::none_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); })) return false;
  // The files are only read: a move would have the file manager delete them
  // once they are "here".
  if (e->possibleActions() & Qt::CopyAction) {
    e->setDropAction(Qt::CopyAction);
  } else if (e->possibleActions() & Qt::LinkAction) {
    e->setDropAction(Qt::LinkAction);
  } else {
    return false;
  }
  return true;
}

void TMainWin::dragEnterEvent(QDragEnterEvent* e) {
  if (TakesDrop(e))
    e->accept();
  else
    e->ignore();
}

void TMainWin::dragMoveEvent(QDragMoveEvent* e) {
  if (TakesDrop(e))
    e->accept();
  else
    e->ignore();
}

void TMainWin::dropEvent(QDropEvent* e) {
  if (!TakesDrop(e)) {
    e->ignore();
    return;
  }
  e->accept();
  DropFiles(e->mimeData()->urls());
}

void TMainWin::DropFiles(const QList<QUrl>& urls) {
  // Files are queued as those named on the command line are; the first
  // directory dropped is then listed as Directory... lists one. Anything
  // that is no local file is not ours to open.
  QStringList files;
  QString directory;
  for (const QUrl& u : urls) {
    if (!u.isLocalFile()) continue;
    const QFileInfo info(u.toLocalFile());
    if (info.isDir()) {
      if (directory.isEmpty()) directory = info.absoluteFilePath();
    } else {
      files << info.absoluteFilePath();
    }
  }
  if (!files.isEmpty()) QueueStartFiles(this, files);
  if (!directory.isEmpty() && QDir::setCurrent(directory)) UpdateLBoxes();
}

void TMainWin::CMHelpAbout() {
  QDialog* about = MakeAboutBox(this);
  about->adjustSize();
  CenterDialog(about);
  about->show();
}

// ------------------------------------------------------------------ lists

void TMainWin::UpdateLBoxes() {
  if (EngineBusy()) return;  // the engine holds records of this list
  TDragListBox* input = ListBox(IdInputList);
  TDragListBox* queue = ListBox(IdQueue);
  input->setUpdatesEnabled(false);

  for (int i = 0; i < input->count(); ++i) {
    // A chained record must leave the chain before its item frees it.
    if (ChainingWindow) ChainingWindow->Forget(recordOf(input, i));
    deleteFnames(recordOf(input, i));
  }
  input->clear();

  // Every space-separated piece is a pattern of its own, empty ones too; a
  // file that several pieces match is listed once.
  std::vector<std::string> names;
  for (const QString& piece : wildcard.split(QLatin1Char(' '))) {
    std::vector<std::string> found = listFiles(QFile::encodeName(piece).toStdString());
    names.insert(names.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<QString> texts;
  texts.reserve(names.size());
  for (const std::string& n : names) texts.push_back(QFile::decodeName(QByteArray::fromStdString(n)));
  std::vector<size_t> order(names.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return QString::compare(texts[a], texts[b], Qt::CaseInsensitive) < 0;
  });

  const std::string cwd = currentDirectory();
  char* inpath = sharedPath(cwd);
  char* outpath = sharedPath(DefOutputPath[0] != '\0' ? std::string(DefOutputPath) : cwd);

  for (size_t i : order) {
    auto* rec = new Fnames;
    // The whole real name, case and all: the record must open this file.
    rec->fname = names[i].c_str();
    rec->inpath = inpath;
    rec->outpath = outpath;
    input->addItem(texts[i]);
    input->SetItemData(input->count() - 1, rec);
  }

  // A file already queued is not offered again, whichever directory it came
  // from.
  for (int q = 0; q < queue->count(); ++q) {
    const int found = input->FindStringExact(queue->item(q)->text());
    if (found < 0) continue;
    if (ChainingWindow) ChainingWindow->Forget(recordOf(input, found));
    deleteFnames(recordOf(input, found));
    delete input->takeItem(found);
  }

  input->setUpdatesEnabled(true);
  const QString shown = QFile::decodeName(QByteArray::fromStdString(cwd));
  currentDir->setText(shown);
  currentDir->setToolTip(shown);
}

void TMainWin::Xfer(DROPSTRUCT* drop) {
  if (EngineBusy()) return;
  auto* source = qobject_cast<TDragListBox*>(drop->hSource);
  auto* dest = qobject_cast<TDragListBox*>(drop->hDest);
  // A drop back onto its own list moves nothing, so it is not carried out:
  // the items would be added to the list they are still in, which is safe
  // only as long as equal names keep their order.
  if (!source || !dest || source == dest) return;
  drop->itemCount = source->GetSelIndexes(drop->itemIndexes, 1000);
  for (int t = 0; t < drop->itemCount; ++t) {
    const int from = drop->itemIndexes[t];
    const int to = dest->AddString(source->item(from)->text());
    dest->SetItemData(to, source->GetItemData(from));
  }
  for (int t = 0; t < drop->itemCount; ++t) delete source->takeItem(drop->itemIndexes[t] - t);
}

void TMainWin::HandleAddToQue() {
  DROPSTRUCT drop;
  drop.hSource = ChildWithId(this, IdInputList);
  drop.hDest = ChildWithId(this, IdQueue);
  TDropEvent ev(&drop);
  QCoreApplication::sendEvent(this, &ev);
}

void TMainWin::HandleRemoveFromQue() {
  DROPSTRUCT drop;
  drop.hSource = ChildWithId(this, IdQueue);
  drop.hDest = ChildWithId(this, IdInputList);
  TDropEvent ev(&drop);
  QCoreApplication::sendEvent(this, &ev);
}

void TMainWin::HandleBeginDecoding() {
  if (EngineBusy()) return;
  auto* decoder = new TDecoder(this, 102, IdQueue);
  auto* status = new TPrevStatus(this, QStringLiteral("Status Of Previous Files"));
  status->show();
  decoder->show();
  decoder->AttachPrevStatusBox(status);

  // The run holds the queue's records until it returns; the window stays
  // alive meanwhile, but nothing may free or move them.
  SetEngineBusy(true);
  decoder->BeginDecoding();
  SetEngineBusy(false);

  status->SetTransferBuffer(PrevStatusLB.get());
  status->EnableTransfer();
  status->TransferData(TF_GETDATA);
  delete decoder;
  delete status;
  // A cancelled run must not leave the next scan cancelled too.
  if (!ApplicationQuitting()) stopDecoding = 0;
  stopRequested = false;
  UpdateLBoxes();
}

void TMainWin::CMDecodingBegin() {
  HandleBeginDecoding();
}
void TMainWin::CMDecodingAdd() {
  HandleAddToQue();
}
void TMainWin::CMDecodingRemove() {
  HandleRemoveFromQue();
}

void TMainWin::CMViewPrevStatus() {
  auto* status = new TPrevStatus(this, QStringLiteral("Status Of Previous Files"));
  status->setAttribute(Qt::WA_DeleteOnClose);
  status->SetTransferBuffer(PrevStatusLB.get());
  status->EnableTransfer();
  status->TransferData(TF_SETDATA);
  status->AddSystemMenu();
  status->show();
}

void TMainWin::CMToggleOnOff() {
  TDragListBox* lb = FocusedListBox();
  if (!lb || lb->count() == 0) return;
  QListWidgetItem* it = lb->item(std::max(0, lb->currentRow()));
  it->setSelected(!it->isSelected());
}

void TMainWin::CMSelectAll() {
  if (TDragListBox* lb = FocusedListBox()) lb->selectAll();
}

void TMainWin::CMSelectNone() {
  if (TDragListBox* lb = FocusedListBox()) lb->clearSelection();
}

void TMainWin::CMReverseToggle() {
  TDragListBox* lb = FocusedListBox();
  if (!lb) return;
  for (int i = 0; i < lb->count(); ++i) {
    lb->setCurrentRow(i, QItemSelectionModel::NoUpdate);
    lb->scrollToItem(lb->item(i));
    CMToggleOnOff();
  }
}

void TMainWin::CMClearAll() {}

void TMainWin::CMViewFile() {
  TDragListBox* lb = FocusedListBox();
  if (!lb || lb->count() == 0) return;
  const Fnames* rec = recordOf(lb, std::max(0, lb->currentRow()));
  startViewer(std::string(rec->inpath) + rec->fname);
}

void TMainWin::CMDecodingScan() {
  TDragListBox* lb = FocusedListBox();
  if (!lb || EngineBusy()) return;
  const int n = lb->GetSelCount();
  const int N = lb->count();
  const int savedPointer = pointer;
  int k = 0;
  SetEngineBusy(true);
  for (int t = 0; t < N && !ApplicationQuitting(); ++t) {
    if (!lb->item(t)->isSelected()) continue;
    FInfo info;
    Fnames* rec = recordOf(lb, t);
    const std::string path = std::string(rec->inpath) + rec->fname;
    vykio::Reader* in = vykio::openInput(path.c_str());
    if (!in) {
      SetEngineBusy(false);
      QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Error occured on open"));
      pointer = savedPointer;
      return;
    }
    rec->options |= OptScanning;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    fnames.addItem(rec);
    pointer = fnames.numItems() - 1;
    ++k;
    StatusBar->DisplayString(
        QStringLiteral("Scanning %1 -> File #%2 out of %3").arg(displayName(rec->fname)).arg(k).arg(n),
        TStatusBar::Unlocking);
    scanFile(in, info);
    QGuiApplication::restoreOverrideCursor();
    // Only the record goes; further sections the scanner found stay listed
    // for the engine, chained from the record.
    unlinkFromFnames(rec);
    rec->options &= ~OptScanning;
    vykio::closeInput(in);
  }
  SetEngineBusy(false);
  if (stopRequested) {
    stopDecoding = 0;
    stopRequested = false;
  }
  StatusBar->DisplayString(QStringLiteral("Scanning complete."), TStatusBar::Unlocking);
  pointer = savedPointer;
}

// The commands whose dialogs are built on these entry points.

void TMainWin::OpenFileOptions(int listId) {
  TDragListBox* lb = ListBox(listId);
  if (!lb || lb->count() == 0 || lb->currentRow() < 0) return;
  TFileOptions dlg(this, 103, recordOf(lb, lb->currentRow()), listId);
  dlg.exec();
}

void TMainWin::CMViewOptions() {
  if (TDragListBox* lb = FocusedListBox()) WMCommand(ControlId(lb), LBN_DBLCLK);
}

void TMainWin::CMOptionsDecoding() {
  {
    TDecodeOptions dlg(this, 109);
    dlg.exec();
  }
  // Whichever button ended it.
  SaveINI();
}

void TMainWin::CMOptionsDirectories() {
  {
    TDefaultDirs dlg(this, 108);
    dlg.exec();
  }
  // Whichever button ended it.
  SaveINI();
}

void TMainWin::CMChangeDir() {
  {
    TChangeDir dlg(this, 101);
    dlg.exec();
  }
  // Cancel may have gone back to the start directory: rebuild either way.
  UpdateLBoxes();
}

void TMainWin::CMDecodingGrouping() {
  if (Grouping == 0) {
    ChainingWindow = new TChain(this, 107);
    connect(ChainingWindow, &TChain::ended, this, &TMainWin::WMDecodingGrouping);
    Grouping = 1;
    EnableMenuItem(500, false);
    // The file with the caret of the list that has the focus is the first.
    WMLButtonDown(MK_FROMDRAGLIST, QPoint(-1, -1));
    // Beside the main window, which keeps the keyboard: the clicks that
    // make the chain go to its lists.
    ChainingWindow->setAttribute(Qt::WA_ShowWithoutActivating);
    ChainingWindow->show();
    return;
  }
  Grouping = 0;
  StatusBar->DisplayString(QStringLiteral("Finished grouping session."), TStatusBar::Unlocking);
  if (ChainingWindow) {
    // Later, not now: this may run inside one of the dialog's own handlers.
    ChainingWindow->hide();
    ChainingWindow->deleteLater();
    ChainingWindow = nullptr;
  }
  CurGroupingNum = 0;
  EnableMenuItem(500, true);
}

void TMainWin::WMDecodingGrouping() {
  if (Grouping == 1) CMDecodingGrouping();
}

void TMainWin::WMLButtonDown(unsigned keyFlags, QPoint point) {
  if (Grouping != 1 || !(keyFlags & MK_FROMDRAGLIST) || !ChainingWindow) return;
  // The list the click came from; for the session's start, the one with
  // the focus.
  TDragListBox* lb = nullptr;
  for (int id : {IdInputList, IdQueue})
    if (ListBox(id)->geometry().contains(point)) lb = ListBox(id);
  if (!lb) lb = FocusedListBox();
  if (!lb || lb->count() == 0 || lb->currentRow() < 0) return;
  ChainingWindow->LBAddString(recordOf(lb, lb->currentRow()));
  ++CurGroupingNum;
  StatusBar->DisplayString(
      QStringLiteral("Set file number %1 of this decode group by clicking on it.").arg(CurGroupingNum),
      TStatusBar::Locking);
}

void TMainWin::WMRButtonDown(unsigned /*keyFlags*/, QPoint point) {
  delete HFloatMenu;
  HFloatMenu = MakeFloatMenu(this, [this](int id) { WMCommand(id); });
  WatchMenu(HFloatMenu);
  connect(HFloatMenu, &QObject::destroyed, this, [this](QObject* gone) {
    if (HFloatMenu == gone) HFloatMenu = nullptr;
  });
  // Shown from the event loop, so that the press that opened it has ended.
  QMenu* menu = HFloatMenu;
  const QPoint at = mapToGlobal(point);
  QMetaObject::invokeMethod(
      this, [this, menu, at] {
        if (HFloatMenu == menu) menu->popup(at);
      },
      Qt::QueuedConnection);
}

void TMainWin::WMRButtonUp(unsigned /*keyFlags*/, QPoint /*point*/) {
  // The menu stays open until a choice or a click elsewhere; it is let go
  // when it closes.
}
