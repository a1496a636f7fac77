// Keeps the status lines of the last decoding run between runs, so that the
// "Status Of Previous Files" window can show them again.
#pragma once

#include <QStringList>
#include <memory>

// What a list box hands over in a transfer: its lines and its selection.
struct TListBoxData {
  QStringList Strings;
  int SelIndex = -1;  // none
};

class TPrevStatusTransfer final {
 public:
  TPrevStatusTransfer();

  // The lines of the last run, in the order they happened, and the one that
  // was selected. Empty until the first run ends.
  std::unique_ptr<TListBoxData> PrevStatusLB;
};
