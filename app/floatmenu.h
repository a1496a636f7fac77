// The floating menu a right click on the main window opens: seven commands
// of the menu bar, each handled as the command of the same id.
#pragma once

#include <functional>

class QMenu;
class QWidget;

// A new menu owned by `owner` that deletes itself once it closes; a choice
// calls `command` with the item's id.
QMenu* MakeFloatMenu(QWidget* owner, const std::function<void(int)>& command);
