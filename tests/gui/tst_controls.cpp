// The status bar, the drag list box and the small window helpers, each in a
// bare parent window of its own.
#define QTEST_QPA_MOUSE_HANDLING
#include <QCoreApplication>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QtTest>
#include <vector>

#include "tdraglistbox.h"
#include "tstatusbar.h"
#include "winmisc.h"

namespace {

// A parent that keeps what its drag list boxes tell it.
class RecordingParent final : public QWidget {
 public:
  // The row numbers are copied into a vector of their own, because the event handler only gets a
  // pointer to the DROPSTRUCT and the tests look at the drop long after the event is gone.
  struct Drop {
    QWidget* source;
    QWidget* dest;
    std::vector<int> indexes;
  };
  std::vector<Drop> drops;
  // The three click vectors grow together, one entry each per click event, so the same index in
  // all of them describes the same click.
  std::vector<TListClickEvent::Message> clickKinds;
  std::vector<unsigned> clickFlags;
  std::vector<QPoint> clickPoints;

 protected:
  // The event types are compared at run time through eventType(). Both kinds are recorded and
  // answered with true, which ends their handling here; everything else has to reach
  // QWidget::event() or the window would stop painting and taking input.
  bool event(QEvent* e) override {
    if (e->type() == TDropEvent::eventType()) {
      const DROPSTRUCT* d = static_cast<TDropEvent*>(e)->drop;
      // itemIndexes and itemCount are read as a half-open range, so a count of 0 would give an
      // empty vector.
      drops.push_back(
          {d->hSource, d->hDest, std::vector<int>(d->itemIndexes, d->itemIndexes + d->itemCount)});
      return true;
    }
    if (e->type() == TListClickEvent::eventType()) {
      const auto* c = static_cast<TListClickEvent*>(e);
      clickKinds.push_back(c->message);
      clickFlags.push_back(c->keyFlags);
      clickPoints.push_back(c->point);
      return true;
    }
    return QWidget::event(e);
  }
};

// With no override cursor set the result is (-1, -1), which equals neither of the hot spots below,
// so a missing cursor can't pass for one of them.
QPoint hotSpotNow() {
  const QCursor* c = QGuiApplication::overrideCursor();
  return c ? c->hotSpot() : QPoint(-1, -1);
}

const QPoint kDropHotSpot(5, 9);
const QPoint kNoDropHotSpot(15, 16);

}  // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it, so every
// test starts with a fresh parent and empty records. A slot ending in _data supplies the rows for
// the slot of the same name.
class ControlsTest : public QObject {
  Q_OBJECT

 private:
  // init() makes these anew for each test. The parent owns the other four, so they are valid only
  // until cleanup() deletes it.
  RecordingParent* parent = nullptr;
  TDragListBox* source = nullptr;
  TDragListBox* dest = nullptr;
  QListWidget* plainList = nullptr;
  QPushButton* button = nullptr;

  // The rectangle is in viewport coordinates, which is why the tests send their mouse events to
  // viewport() and not to the list box itself.
  QPoint itemCentre(QListWidget* lb, int row) { return lb->visualItemRect(lb->item(row)).center(); }
  // A point of `target`'s viewport in the source viewport's coordinates, where
  // a drag's moves arrive.
  QPoint over(QWidget* target, QPoint at = QPoint(20, 20)) {
    // A scroll area is measured from its viewport, inside the frame; a plain widget such as the
    // button is measured from its own corner.
    QWidget* w = qobject_cast<QAbstractScrollArea*>(target)
                     ? static_cast<QAbstractScrollArea*>(target)->viewport()
                     : target;
    // The two widgets are siblings, so the point goes by way of global coordinates. With equal
    // frames, (20, 20) in `dest` becomes (210, 20) here, as the lists stand at x = 200 and x = 10.
    return source->viewport()->mapFromGlobal(w->mapToGlobal(at));
  }

 private slots:
  // Registers the resource collection before the first test; Qt needs this explicit call when
  // resources are linked in from a static library.
  void initTestCase() { Q_INIT_RESOURCE(vyk4win); }

  void init() {
    parent = new RecordingParent;
    parent->setGeometry(50, 50, 600, 300);
    source = new TDragListBox(parent, 105, LoadCursor("DROP"), LoadCursor("NODROP"));
    source->setGeometry(10, 10, 150, 200);
    dest = new TDragListBox(parent, 106, LoadCursor("DROP"), LoadCursor("NODROP"));
    dest->setGeometry(200, 10, 150, 200);
    plainList = new QListWidget(parent);
    plainList->setGeometry(400, 10, 150, 200);
    button = new QPushButton(QStringLiteral("button"), parent);
    button->setGeometry(10, 240, 100, 30);
    // AddString() sorts, so the rows become four, one, three, two. Row 1, which the drag test
    // picks up, is "one".
    for (const char* s : {"one", "two", "three", "four"}) source->AddString(QString::fromLatin1(s));
    parent->show();
    // The tests map points between widgets and the screen, which needs a window that is really up.
    QVERIFY(QTest::qWaitForWindowExposed(parent));
  }

  void cleanup() {
    // Takes the four child widgets with it. The loop after it pops override cursors that a test
    // failing in mid-drag left behind; otherwise the next test's hotSpotNow() would see them.
    delete parent;
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  }

  void cursorsCarryTheirHotSpots() {
    const QCursor drop = LoadCursor("DROP");
    const QCursor noDrop = LoadCursor("NODROP");
    QCOMPARE(drop.shape(), Qt::BitmapCursor);
    QCOMPARE(drop.hotSpot(), kDropHotSpot);
    QCOMPARE(noDrop.hotSpot(), kNoDropHotSpot);
    QCOMPARE(drop.bitmap().size(), QSize(32, 32));
    QCOMPARE(noDrop.mask().size(), QSize(32, 32));
  }

  void addStringKeepsCaseInsensitiveOrder() {
    TDragListBox lb(nullptr, 1, QCursor(), QCursor());
    QList<int> landed;
    for (const char* s : {"beta", "Alpha", "gamma", "ALPHA2", "alpha"})
      landed << lb.AddString(QString::fromLatin1(s));
    QStringList texts;
    for (int i = 0; i < lb.count(); ++i) texts << lb.item(i)->text();
    QCOMPARE(texts, QStringList({"Alpha", "alpha", "ALPHA2", "beta", "gamma"}));
    // "beta" lands at 0, "Alpha" before it at 0, "gamma" at 2 and "ALPHA2" at 1. "alpha" equals
    // "Alpha" apart from case and goes behind it, at 1. Each number is the row at the time of
    // insertion, not the final one.
    QCOMPARE(landed, QList<int>({0, 0, 2, 1, 1}));
    QCOMPARE(lb.FindStringExact(QStringLiteral("GAMMA")), 4);
    // Rows 0 and 1 both match when case is ignored. The answer 1 shows that the search begins at
    // the given row itself.
    QCOMPARE(lb.FindStringExact(QStringLiteral("alpha"), 1), 1);
    QCOMPARE(lb.FindStringExact(QStringLiteral("alph")), -1);
  }

  void onlyDragListBoxesAnswerTheDropQuery() {
    // The event carries a pointer to `answer`, which a drag list box fills with 'K'. Other widgets
    // leave it at 0, and that is how a drag tells where it may drop. `source` answers too, so a
    // list can receive its own items.
    for (QWidget* w : std::initializer_list<QWidget*>{dest, source, plainList, button, parent}) {
      char answer = 0;
      TDropQueryEvent q(&answer);
      QCoreApplication::sendEvent(w, &q);
      QCOMPARE(answer, qobject_cast<TDragListBox*>(w) ? 'K' : '\0');
    }
  }

  void dragOntoTheOtherListDrops() {
    QWidget* vp = source->viewport();
    // The press both highlights row 1 and starts the drag. All later moves go to the source
    // viewport, wherever the pointer is, as they do while a button is held down.
    QTest::mousePress(vp, Qt::LeftButton, {}, itemCentre(source, 1));
    QCOMPARE(source->GetSelCount(), 1);
    QTest::mouseMove(vp, over(dest));
    QCOMPARE(hotSpotNow(), kDropHotSpot);
    QTest::mouseMove(vp, over(button, QPoint(5, 5)));
    QCOMPARE(hotSpotNow(), kNoDropHotSpot);
    QTest::mouseMove(vp, over(plainList));
    QCOMPARE(hotSpotNow(), kNoDropHotSpot);
    QTest::mouseMove(vp, over(parent, QPoint(180, 280)));  // the window's background
    QCOMPARE(hotSpotNow(), kNoDropHotSpot);
    // Coming back from refused places shows that a refusal holds only while the pointer is there.
    QTest::mouseMove(vp, over(dest));
    QCOMPARE(hotSpotNow(), kDropHotSpot);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, over(dest));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(parent->drops.size(), size_t(1));
    QCOMPARE(parent->drops[0].source, source);
    QCOMPARE(parent->drops[0].dest, dest);
    QCOMPARE(parent->drops[0].indexes, std::vector<int>({1}));
  }

  void dropOutsideTheProgramIsRefused() {
    QWidget* vp = source->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, itemCentre(source, 0));
    // A point of the screen beside the window: the desktop.
    const QPoint desktop = vp->mapFromGlobal(parent->geometry().bottomRight() + QPoint(60, 60));
    // With the geometry from init() the point is (709, 409) on the screen. On a smaller screen it
    // would lie outside, and the test would no longer be about the desktop, so this is checked
    // first.
    QVERIFY(parent->screen()->geometry().contains(vp->mapToGlobal(desktop)));
    QTest::mouseMove(vp, desktop);
    QCOMPARE(hotSpotNow(), kNoDropHotSpot);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, desktop);
    QVERIFY(parent->drops.empty());
  }

  void dragOutAndBackDropsOnTheSourceItself() {
    QWidget* vp = source->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, itemCentre(source, 2));
    QTest::mouseMove(vp, over(dest));
    QTest::mouseMove(vp, itemCentre(source, 2));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);  // the list's own cursor again
    QTest::mouseRelease(vp, Qt::LeftButton, {}, itemCentre(source, 2));
    QCOMPARE(parent->drops.size(), size_t(1));
    QCOMPARE(parent->drops[0].source, source);
    // Source and destination are the same widget here; the parent is still told, and telling the
    // two cases apart is left to it.
    QCOMPARE(parent->drops[0].dest, source);
  }

  // An empty selection makes even a list that answers the drop query show the no-drop cursor, and
  // the release then sends no drop event.
  void nothingHighlightedNothingDropped() {
    QWidget* vp = source->viewport();
    // A press below the last item clears the highlighting.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(20, vp->height() - 5));
    QCOMPARE(source->GetSelCount(), 0);
    QTest::mouseMove(vp, over(dest));
    QCOMPARE(hotSpotNow(), kNoDropHotSpot);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, over(dest));
    QVERIFY(parent->drops.empty());
  }

  void clicksArePassedOnInTheParentsCoordinates() {
    QWidget* vp = source->viewport();
    // x is a plain 10 so that the check further down can compare the reported offset with a known
    // number instead of only with another mapTo() result.
    const QPoint at(10, itemCentre(source, 0).y());
    // Highlighted beforehand so that a selection count of 1 at the end proves the left press
    // cleared it.
    source->item(3)->setSelected(true);
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
    QTest::mousePress(vp, Qt::RightButton, {}, itemCentre(source, 2));
    QTest::mouseRelease(vp, Qt::RightButton, {}, itemCentre(source, 2));
    // Two presses and two releases give only three messages: the left button reports its press
    // alone, the right button both press and release.
    QCOMPARE(parent->clickKinds,
             std::vector<TListClickEvent::Message>(
                 {TListClickEvent::LButtonDown, TListClickEvent::RButtonDown, TListClickEvent::RButtonUp}));
    QCOMPARE(parent->clickFlags[0], MK_LBUTTON | MK_FROMDRAGLIST);
    // Only the left press carries MK_FROMDRAGLIST. Index 1 is the right button's press, since the
    // left release leaves no entry.
    QCOMPARE(parent->clickFlags[1], MK_RBUTTON);
    QCOMPARE(parent->clickPoints[0], vp->mapTo(parent, at));
    QCOMPARE(parent->clickPoints[0].x() - vp->mapTo(parent, QPoint(0, 0)).x(), 10);
    QCOMPARE(parent->clickPoints[1], vp->mapTo(parent, itemCentre(source, 2)));
    // The left click highlighted its item alone; the right click changed
    // nothing.
    QCOMPARE(source->GetSelCount(), 1);
    QVERIFY(source->item(0)->isSelected());
    QVERIFY(parent->drops.empty());
  }

  // The rows pin down four priorities: 0 is refused while the bar is locked, 1 shows and locks, 2
  // shows and unlocks, 3 shows and leaves the lock as it is. In {1, 3, 0}, "t0" locks, "t1" shows
  // all the same and "t2" is refused.
  void statusBarPriorities_data() {
    QTest::addColumn<QList<int>>("priorities");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("locked");
    // Texts "t0", "t1", ... are shown in turn with the given priorities.
    QTest::newRow("ordinary") << QList<int>{0, 0} << "t1" << false;
    QTest::newRow("lock refuses ordinary") << QList<int>{1, 0} << "t0" << true;
    QTest::newRow("unlock shows and frees") << QList<int>{1, 2, 0} << "t2" << false;
    QTest::newRow("priority 3 shows, lock stays") << QList<int>{1, 3, 0} << "t1" << true;
    QTest::newRow("relock") << QList<int>{1, 1, 0} << "t1" << true;
  }

  void statusBarPriorities() {
    QFETCH(QList<int>, priorities);
    QFETCH(QString, shown);
    QFETCH(bool, locked);
    // A bar on the stack leaves its parent's child list when it is destroyed, so cleanup() doesn't
    // delete it a second time.
    TStatusBar bar(parent);
    for (int i = 0; i < priorities.size(); ++i)
      bar.DisplayString(QStringLiteral("t%1").arg(i), priorities[i]);
    QCOMPARE(bar.CurrentString(), shown);
    QCOMPARE(bar.IsLocked(), locked);
  }

  void statusBarMenuHelp() {
    QMenuBar menus(parent);
    QMenu* file = menus.addMenu(QStringLiteral("&File"));
    QMenu* edit = menus.addMenu(QStringLiteral("&Edit"));
    QMenu* decoding = menus.addMenu(QStringLiteral("&Decoding"));
    TStatusBar bar(parent);
    bar.SetupWindow();
    struct Case {
      int id;
      const QMenu* popup;
      bool closing;
      const char* text;
    } cases[] = {
        {0, file, false, "File management commands (open, save, etc.)"},
        {0, edit, false, "Edit commands (Undo, Cut, Copy, etc.)"},
        {0, decoding, false, ""},
        {24340, nullptr, false, "Exit Vyk For Windows"},
        {524, nullptr, false,
         "Group and number files manually to tell decoder how to recombine split(multi-part) files"},
        {590, nullptr, false, ""},
        {0, nullptr, false, ""},
        {523, nullptr, true, ""},
    };
    // Each case first puts "before" in the bar, so an expected empty text means that it was really
    // cleared and not that nothing happened.
    for (const Case& c : cases) {
      bar.DisplayString(QStringLiteral("before"), TStatusBar::Ordinary);
      bar.WMMenuSelect(c.id, c.popup, c.closing);
      QCOMPARE(bar.CurrentString(), QString::fromLatin1(c.text));
    }
    // A locking text outlasts both the help for a menu item and the clearing when the menu closes.
    bar.DisplayString(QStringLiteral("kept"), TStatusBar::Locking);
    bar.WMMenuSelect(502, nullptr, false);
    bar.WMMenuSelect(0, nullptr, true);
    QCOMPARE(bar.CurrentString(), QStringLiteral("kept"));
  }

  void statusBarHeightAndLook() {
    auto* bar = new TStatusBar(parent);
    // A font 16 pixels high gives a band of 21.
    QFont f = bar->font();
    // Tries pixel sizes 8 to 20 until the font's height is 16. Height and pixel size differ from
    // font to font, so the test is skipped where no size fits.
    for (int px = 8; px <= 20 && QFontMetrics(f).height() != 16; ++px) f.setPixelSize(px);
    if (QFontMetrics(f).height() != 16) QSKIP("no font of 16 pixels here");
    bar->setFont(f);
    bar->SetupWindow();
    QCOMPARE(bar->ChildHeight(), 21);
    bar->AdjustSize(parent->width(), parent->height());
    // For a parent of 600 by 300 this is the rectangle (0, 279, 600, 21): full width, at the lower
    // edge.
    QCOMPARE(bar->geometry(), QRect(0, parent->height() - 21, parent->width(), 21));
    // An empty text keeps letters away from the pixel in the middle that is checked below.
    bar->DisplayString(QString(), TStatusBar::Ordinary);
    const QImage img = bar->grab().toImage();
    // The size comes from the image and not from the widget, because a grab is made in device
    // pixels and can be larger on a scaled screen.
    const int w = img.width(), h = img.height();
    QCOMPARE(img.pixelColor(0, 0), QColor(Qt::white));
    QCOMPARE(img.pixelColor(1, 1), QColor(64, 64, 64));
    QCOMPARE(img.pixelColor(w / 2, 1), QColor(64, 64, 64));
    QCOMPARE(img.pixelColor(w / 2, h / 2), QColor(192, 192, 192));
    QCOMPARE(img.pixelColor(w - 1, h / 2), QColor(Qt::white));
    QCOMPARE(img.pixelColor(w / 2, h - 1), QColor(Qt::white));
    QCOMPARE(TStatusBar(nullptr).Status, -1);
  }

  void centerDialogOnAWindowLargerThanTheScreen() {
    QWidget big;
    const QSize screen = big.screen()->geometry().size();
    // The excess is odd in both directions on purpose: -201 / 2 is -100 and -103 / 2 is -51 in
    // C++, while rounding down would give -101 and -52.
    big.resize(screen.width() + 201, screen.height() + 103);
    CenterDialog(&big);
    QCOMPARE(big.pos(), QPoint(-100, -51));  // half the excess, toward zero
    QWidget small;
    small.resize(100, 60);
    CenterDialog(&small);
    QCOMPARE(small.pos(), QPoint((screen.width() - 100) / 2, (screen.height() - 60) / 2));
  }

  void checkMessageQueueLetsEventsThrough() {
    bool delivered = false;
    QTimer::singleShot(0, [&] { delivered = true; });
    // With the switch off, even a thousand calls must not run the waiting timer, though each still
    // returns 1.
    CheckQueueEnabled = 0;
    for (int i = 0; i < 1000; ++i) QCOMPARE(CheckMessageQueue(), 1);
    QVERIFY(!delivered);
    CheckQueueEnabled = 1;
    QElapsedTimer waited;
    // The limit of 5000 ms ends the loop if the pump never delivers the timer, so the test fails
    // instead of hanging.
    waited.start();
    // The pump looks at the clock now and then; keep calling it as the
    // engine does, once per line.
    while (!delivered && waited.elapsed() < 5000) QCOMPARE(CheckMessageQueue(), 1);
    QVERIFY(delivered);
  }
};

QTEST_MAIN(ControlsTest)
#include "tst_controls.moc"
