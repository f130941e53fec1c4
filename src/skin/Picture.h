#pragma once
// A picture that covers its whole area (scaled to fill, centred across and
// anchored at the top, cropped where the proportions differ). Presses are reported through OnMouseDown.
#include <QImage>
#include <QWidget>
#include <functional>

namespace skin {

class Picture : public QWidget {
 public:
  explicit Picture(QWidget* parent);

  void SetImage(const QImage& image);
  const QImage& Image() const { return image_; }

  std::function<void(QMouseEvent*)> OnMouseDown;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QImage image_;
};

}  // namespace skin
