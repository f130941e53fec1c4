#include "skin/Pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <cstddef>
#include <string>

namespace skin {

extern const unsigned char kBuiltInColumnJpeg[];
extern const std::size_t kBuiltInColumnJpegSize;

QImage ToImage(const platform::RgbImage& picture) {
  QImage image(picture.width, picture.height, QImage::Format_RGB888);
  const size_t rowBytes = static_cast<size_t>(picture.width) * 3;
  for (int y = 0; y < picture.height; ++y)
    std::copy_n(picture.rgb.data() + static_cast<size_t>(y) * rowBytes, rowBytes, image.scanLine(y));
  return image;
}

QImage LoadJpeg(const AnsiString& path) { return ToImage(platform::LoadJpegFile(path)); }

QImage BuiltInColumnPicture() {
  static const QImage picture = ToImage(platform::DecodeJpeg(
      std::string(reinterpret_cast<const char*>(kBuiltInColumnJpeg), kBuiltInColumnJpegSize)));
  return picture;
}

QImage PlaceholderIcon(int side) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = side;
  QPainterPath tile;
  tile.addRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s * 0.22, s * 0.22);
  painter.fillPath(tile, QColor(236, 238, 245));
  painter.setPen(QPen(QColor(214, 218, 230), 1));
  painter.drawPath(tile);
  // A small landscape: sun and hills, the usual sign for "picture".
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(190, 196, 212));
  painter.drawEllipse(QPointF(s * 0.66, s * 0.34), s * 0.08, s * 0.08);
  QPainterPath hills;
  hills.moveTo(s * 0.18, s * 0.74);
  hills.lineTo(s * 0.40, s * 0.46);
  hills.lineTo(s * 0.55, s * 0.62);
  hills.lineTo(s * 0.64, s * 0.54);
  hills.lineTo(s * 0.82, s * 0.74);
  hills.closeSubpath();
  painter.drawPath(hills);
  return image;
}

}  // namespace skin
