/*
 * Fills a popup menu from a fixed table and reports the chosen entry's id through the caller's
 * function, leaving the showing of the menu to the caller.
 */
#include "floatmenu.h"

#include <QAction>
#include <QMenu>

#include "winmisc.h"

QMenu* MakeFloatMenu(QWidget* owner, const std::function<void(int)>& command) {
  auto* menu = new QMenu(owner);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  struct Item {
    int id;
    const char* text;
  };
  // Id 0: a separator.
  static const Item items[] = {{520, "Begin decoding"}, {522, "Add to queue"},        {523, "Remove from queue"},
                               {0, nullptr},            {510, "View file"},           {511, "View file's options"},
                               {0, nullptr},            {524, "Set grouping and decode order"}};
  for (const Item& it : items) {
    if (it.id == 0) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(QString::fromLatin1(it.text));
    SetControlId(a, it.id);
    // The id and the function are captured by value, because the queued call runs after this
    // function has returned and its parameters are gone.
    const int id = it.id;
    // After the menu has closed, as a menu bar command arrives.
    QObject::connect(a, &QAction::triggered, owner, [command, id] { command(id); }, Qt::QueuedConnection);
  }
  return menu;
}
