// Keeps the status lines of the last decoding run between runs, so that the
// "Status Of Previous Files" window can show them again.
#pragma once

#include <QStringList>

class TPrevStatusTransfer final {
 public:
  TPrevStatusTransfer();

  // The lines of the last run, in the order they happened, and the one that
  // was selected (-1 for none). Empty until the first run ends.
  QStringList PrevStatusLB;
  int selection = -1;
};
