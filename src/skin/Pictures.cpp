#include "skin/Pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/Files.h"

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

QImage LoadJpeg(const AnsiString& path) { return DecodeJpegBytes(platform::ReadWholeFile(path)); }

QImage DecodeJpegBytes(std::string bytes) {
  // A long list shows the same few icons many times. The file is read every
  // time (it may have changed, or be gone); a content seen before is not
  // decoded again, and the panels share one copy of its pixels.
  // Only icon-sized pictures are kept, and not too many of them.
  static std::unordered_map<std::string, QImage> decoded;
  constexpr size_t kMaxKept = 256, kMaxFileBytes = 64 << 10;
  constexpr qsizetype kMaxPixels = 128 * 128;
  if (auto found = decoded.find(bytes); found != decoded.end()) return found->second;
  QImage image = ToImage(platform::DecodeJpeg(bytes));
  if (decoded.size() < kMaxKept && bytes.size() <= kMaxFileBytes &&
      static_cast<qsizetype>(image.width()) * image.height() <= kMaxPixels)
    decoded.emplace(std::move(bytes), image);
  return image;
}

QImage BuiltInColumnPicture() {
  static const QImage picture = ToImage(platform::DecodeJpeg(
      std::string(reinterpret_cast<const char*>(kBuiltInColumnJpeg), kBuiltInColumnJpegSize)));
  return picture;
}

QImage PlaceholderIcon(int side) {
  // Drawn once per size; every panel shares it.
  static std::map<int, QImage> drawn;
  if (auto found = drawn.find(side); found != drawn.end()) return found->second;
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
  painter.end();
  drawn.emplace(side, image);
  return image;
}

}  // namespace skin
