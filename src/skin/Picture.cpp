#include "skin/Picture.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/ErrorHandler.h"

namespace skin {

Picture::Picture(QWidget* parent) : QWidget(parent) {}

void Picture::SetImage(const QImage& image) {
  image_ = image;
  update();
}

void Picture::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSizeF target = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
  // Anchored at the top: what matters in a tall column is its upper part.
  const QRectF place((width() - target.width()) / 2, 0, target.width(), target.height());
  painter.drawImage(place, image_);
}

void Picture::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (OnMouseDown) platform::InvokeGuarded([&] { OnMouseDown(event); });
}

}  // namespace skin
