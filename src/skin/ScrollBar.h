#pragma once
// The skinned vertical scroll bar: a flat track with a thumb, no arrows.
// Positions are always clamped to Min..Max (and to Limit, when one is set);
// OnChange follows every change of the position, by the user or by the
// program, and never a clamped move that left the position where it was.
// Wheel events are left to the window.
#include <QWidget>
#include <functional>

namespace skin {

class ScrollBar : public QWidget {
 public:
  explicit ScrollBar(QWidget* parent);

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  int SmallChange() const { return smallChange_; }
  int LargeChange() const { return largeChange_; }

  // Sets the range; the position is clamped into it (OnChange if it moved).
  void SetRange(int min, int max);
  void SetMax(int max) { SetRange(min_, max); }
  // Clamps and sets the position; OnChange when it changed.
  void SetPosition(int position);
  void SetSmallChange(int step) { smallChange_ = step; }
  void SetLargeChange(int step) { largeChange_ = step; }
  // An upper limit below Max that the position may not pass (a scroll box
  // takes it from its content). Empty: Max is the limit.
  void SetLimit(std::function<int()> limit);
  // Clamps the position again (after the limit changed).
  void Reclamp() { SetPosition(position_); }

  std::function<void()> OnChange;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  int UpperBound() const;
  QRect ThumbRect() const;
  int PositionAt(int thumbTop) const;

  int min_ = 0, max_ = 100, position_ = 0;
  int smallChange_ = 1, largeChange_ = 1;
  std::function<int()> limit_;
  bool hot_ = false;
  int dragOffset_ = -1;  // where in the thumb the drag started; -1: none
};

}  // namespace skin
