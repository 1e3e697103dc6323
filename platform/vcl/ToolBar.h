#pragma once

#include <QColor>
#include <QFrame>

namespace vcl {

// The tool bar drawn with a gradient: from white at the top to a light grey at
// the bottom, over a darker line along its lower edge. The buttons are its
// children, laid out by the owner.
class TToolBar : public QFrame {
  Q_OBJECT
 public:
  static constexpr QColor kGradientTop{255, 255, 255};
  static constexpr QColor kGradientBottom{216, 216, 212};
  static constexpr QColor kLowerEdge{160, 160, 160};

  explicit TToolBar(QWidget* parent = nullptr) : QFrame(parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vcl
