/*
 * A single-selection QListWidget whose delegate paints each item through RenderItem. RenderItem
 * uses OnDrawItem when it is set and a plain highlight-and-text fallback otherwise. OnClick fires
 * on a left release over an item, and when a navigation key changes ItemIndex.
 */
#include "platform/vcl/ListBox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "platform/vcl/QtText.h"

namespace vcl {
namespace {

class OwnerDrawDelegate final : public QStyledItemDelegate {
 public:
  explicit OwnerDrawDelegate(TListBox* box) : QStyledItemDelegate(box), box_(box) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    // The painter state is saved around the call so that a handler's pen, brush or clip changes do
    // not leak into the next item.
    box_->RenderItem(*painter, index.row(), option.rect, option.state & QStyle::State_Selected);
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), box_->ItemHeight()};
  }

 private:
  TListBox* box_;
};

}  // namespace

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setItemDelegate(new OwnerDrawDelegate(this));  // owned by this list box
  setUniformItemSizes(false);
}

int TListBox::ItemIndex() const {
  const int row = currentRow();
  // A current row that is not selected, as after clearSelection, counts as no selection and gives
  // -1.
  return row >= 0 && currentItem() && currentItem()->isSelected() ? row : -1;
}

void TListBox::SetItemIndex(int index) {
  // Signals are blocked so that setting the index from code emits no selection signals. An
  // out-of-range index clears both the current row and the selection.
  const QSignalBlocker block(this);
  if (index < 0 || index >= count()) {
    setCurrentRow(-1);
    clearSelection();
  } else {
    setCurrentRow(index);
  }
  viewport()->update();
}

AnsiString TListBox::Item(int index) const {
  const QListWidgetItem* it = item(index);
  return it ? FromQ(it->text()) : AnsiString();
}

void TListBox::AddItem(const AnsiString& text) { addItem(ToQ(text)); }

void TListBox::DeleteItem(int index) {
  const QSignalBlocker block(this);
  delete takeItem(index);
}

void TListBox::SetItemHeight(int height) { itemHeight_ = height; }

void TListBox::RenderItem(QPainter& canvas, int index, const QRect& rect, bool selected) const {
  if (index < 0) return;
  if (OnDrawItem) {
    OnDrawItem(canvas, index, rect, DrawState{selected});
    return;
  }
  canvas.fillRect(rect, selected ? palette().highlight() : palette().base());
  canvas.drawText(rect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, item(index)->text());
}

void TListBox::mouseReleaseEvent(QMouseEvent* event) {
  QListWidget::mouseReleaseEvent(event);
  // The base class runs first so that the selection is applied before OnClick reads it. A release
  // on empty space fires nothing.
  if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint()) && OnClick) OnClick();
}

void TListBox::keyPressEvent(QKeyEvent* event) {
  // The index is taken before the base class moves the cursor, so OnClick fires only when
  // navigation actually changed the selection.
  const int before = ItemIndex();
  QListWidget::keyPressEvent(event);
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      if (ItemIndex() != before && OnClick) OnClick();
      break;
    default: break;
  }
}

}  // namespace vcl
