#pragma once

#include <QListWidget>
#include <functional>

#include "platform/Cp1251.h"

namespace vcl {

// The owner-drawn list box. OnClick fires on every click on an item (the
// selected one too) and when the arrow keys move the selection; setting
// ItemIndex from code fires nothing. OnDrawItem paints each item.
class TListBox : public QListWidget {
  Q_OBJECT
 public:
  struct DrawState {
    bool selected = false;
  };
  using DrawItemHandler = std::function<void(QPainter& canvas, int index, const QRect& rect, DrawState state)>;

  explicit TListBox(QWidget* parent = nullptr);

  int ItemIndex() const;
  void SetItemIndex(int index);
  int Count() const { return count(); }
  AnsiString Item(int index) const;
  void AddItem(const AnsiString& text);
  void DeleteItem(int index);

  void SetItemHeight(int height);
  int ItemHeight() const { return itemHeight_; }

  std::function<void()> OnClick;
  DrawItemHandler OnDrawItem;

  // Paints item `index` as the list box would, onto `image` (tests).
  void RenderItem(QPainter& canvas, int index, const QRect& rect, bool selected) const;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int itemHeight_ = 18;
};

}  // namespace vcl
