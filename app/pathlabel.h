// The path of a directory shown on one line: a long one loses its start,
// so that the directory walked into stays in sight. text() is still the
// whole path, and so is the tooltip the caller gives it.
#pragma once

#include <QLabel>
#include <QPainter>

class PathLabel final : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect r = contentsRect();
    p.drawText(r, static_cast<int>(alignment()), fontMetrics().elidedText(text(), Qt::ElideLeft, r.width()));
  }
};
