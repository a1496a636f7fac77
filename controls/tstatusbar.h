// The status line along the bottom of the main window: menu help for the item
// under the mouse, and the progress texts of the main window's commands.
#pragma once

#include <QString>
#include <QWidget>

class QMenu;
class QPaintEvent;

class TStatusBar final : public QWidget {
  Q_OBJECT

 public:
  // Priorities of DisplayString and DisplayFromStringTable.
  static constexpr int Ordinary = 0;   // refused while a locked text is shown
  static constexpr int Locking = 1;    // shows the text and locks the line
  static constexpr int Unlocking = 2;  // unlocks the line and shows the text

  explicit TStatusBar(QWidget* AParent);

  // Reads the bar's height from its font and finds the parent's menus.
  void SetupWindow();
  static const char* GetClassName() { return "TStatusBar"; }

  // Lays the bar over the band at the bottom of a parent client area of the
  // given size.
  void AdjustSize(unsigned parentWidth, unsigned parentHeight);

  // Shows text `resourceID` of the string table; 0 or an id without a text
  // shows an empty line.
  void DisplayFromStringTable(int resourceID, int locked);
  void DisplayString(const QString& s, int locked);

  // The parent passes on what the menus report: a command item (its id, 0 for
  // a separator or an item without one) or a popup being opened (`popup`), or
  // the menu closing.
  void WMMenuSelect(int itemId, const QMenu* popup, bool closing);

  const QString& CurrentString() const { return currentString; }
  bool IsLocked() const { return StringLocked != 0; }
  int ChildHeight() const { return childHeight; }

  // -1 when the bar has no parent to live in.
  int Status = 0;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString currentString;
  int childHeight = 0;
  const QMenu* hmenuSystem = nullptr;  // no system menu of our own here
  const QMenu* hmenuFile = nullptr;
  const QMenu* hmenuEdit = nullptr;
  int StringLocked = 0;
};
