// Draws the program's artwork: the left-column backgrounds, the title-strip
// button faces, the tool icons and the program's own icon for the desktop.
// Usage: fenwix_art <res folder>.
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
// (keep apart)
#include <jpeglib.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <functional>
#include <vector>

namespace {

// Encodes the image through libjpeg's stdio destination and returns false only when the file
// cannot be opened or the final fclose fails; a fatal libjpeg error goes to the standard error
// manager, whose default handler ends the process instead of returning.
bool WriteJpeg(const QImage& source, const QString& path, int quality = 92) {
  // The conversion to packed 8-bit RGB makes every scan line hold exactly width times 3 bytes,
  // which is what input_components = 3 and JCS_RGB tell libjpeg to expect.
  const QImage image = source.convertToFormat(QImage::Format_RGB888);
  FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
  if (!file) return false;
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(image.width());
  info.image_height = static_cast<JDIMENSION>(image.height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space and input_components, so both must be set before it,
  // and the quality must be set after it or the defaults would overwrite it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // libjpeg takes a non-const row pointer but only reads input rows, so the const scan line of
    // the converted copy is passed as it is, one row per call.
    JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // A failed flush when the file is closed also counts as a failed write.
  return std::fclose(file) == 0;
}

// The left column: a deep blue gradient with soft light circles and a few
// fine rings, quiet enough for white text on top.
QImage Column(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The gradient axis runs mostly downward with a slight lean, from the top-left corner to 35% of
  // the width at the bottom edge.
  QLinearGradient base(0, 0, width * 0.35, height);
  base.setColorAt(0, QColor(44, 110, 232));
  base.setColorAt(0.55, QColor(30, 82, 196));
  base.setColorAt(1, QColor(19, 55, 150));
  p.fillRect(image.rect(), base);

  const qreal w = width, h = height;
  // Each glow fades from white at the given alpha in its centre to fully transparent at its
  // radius, so overlapping glows lighten the blue only gently.
  auto glow = [&](QPointF centre, qreal radius, int alpha) {
    QRadialGradient g(centre, radius);
    g.setColorAt(0, QColor(255, 255, 255, alpha));
    g.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
  };
  // The radii scale with the width only, so on the taller 256 x 1100 column the glows cover a
  // smaller share of the height.
  glow(QPointF(w * 0.95, h * 0.05), w * 0.9, 46);
  glow(QPointF(w * 0.05, h * 0.62), w * 0.8, 22);
  glow(QPointF(w * 0.85, h * 0.98), w * 1.1, 30);

  p.setBrush(Qt::NoBrush);
  // Five rings share a centre just past the right edge (x = 1.02 w); each is 0.22 w wider and
  // fainter than the one before, with alpha 26, 22, 18, 14 and 10.
  for (int i = 0; i < 5; ++i) {
    p.setPen(QPen(QColor(255, 255, 255, 26 - i * 4), 1.2));
    const qreal r = w * (0.55 + 0.22 * i);
    p.drawEllipse(QPointF(w * 1.02, h * 0.80), r, r);
  }
  // A gentle wave along the bottom.
  QPainterPath wave;
  // The wave starts at 86% of the height, dips and rises through two control points, then the path
  // is closed along the bottom edge so it fills as a band.
  wave.moveTo(0, h * 0.86);
  wave.cubicTo(w * 0.35, h * 0.82, w * 0.65, h * 0.92, w, h * 0.86);
  wave.lineTo(w, h);
  wave.lineTo(0, h);
  wave.closeSubpath();
  p.fillPath(wave, QColor(10, 36, 110, 70));
  // Thin accent line under the clock block.
  p.fillRect(QRectF(17, 150, 28, 3), QColor(255, 255, 255, 150));
  return image;
}

// Title-strip button faces: normal, hot and pressed, side by side (27 x 27
// each). The glyph draws itself into a 27 x 27 square.
QImage Strip(const std::function<void(QPainter&, const QColor&)>& glyph, bool danger) {
  // Three 27-pixel faces make an 81 x 27 strip, with face 0, 1 and 2 as normal, hot and pressed.
  QImage image(81, 27, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  // The normal face stays transparent so the strip behind shows through; danger turns the hot and
  // pressed fills red and their ink white.
  const QColor fills[3] = {Qt::transparent, danger ? QColor(232, 17, 35) : QColor(228, 231, 242),
                           danger ? QColor(196, 43, 28) : QColor(212, 216, 230)};
  const QColor inks[3] = {QColor(98, 104, 120), danger ? Qt::white : QColor(34, 38, 48),
                          danger ? Qt::white : QColor(20, 24, 32)};
  for (int face = 0; face < 3; ++face) {
    // The save and restore undo the translate and any pen or hint the glyph sets, so MaxGlyph
    // turning antialiasing off does not reach the next face.
    p.save();
    p.translate(face * 27, 0);
    p.fillRect(QRect(0, 0, 27, 27), fills[face]);
    p.setRenderHint(QPainter::Antialiasing);
    glyph(p, inks[face]);
    p.restore();
  }
  return image;
}

// The gear is a 16-step polygon: even steps are tooth tops at radius 6.4 and odd steps are gaps at
// 4.9. Each step adds two points, ±pi/16 around its angle, so neighbouring steps meet at a shared
// angle and form radial flanks.
void GearGlyph(QPainter& p, const QColor& ink) {
  const QPointF c(13.5, 13.5);
  QPainterPath gear;
  const int teeth = 8;
  for (int i = 0; i < teeth * 2; ++i) {
    const qreal angle = M_PI * i / teeth;
    const qreal r = (i % 2 == 0) ? 6.4 : 4.9;
    const qreal half = M_PI / teeth * 0.5;
    const QPointF a = c + QPointF(std::cos(angle - half) * r, std::sin(angle - half) * r);
    const QPointF b = c + QPointF(std::cos(angle + half) * r, std::sin(angle + half) * r);
    if (i == 0)
      gear.moveTo(a);
    else
      gear.lineTo(a);
    gear.lineTo(b);
  }
  gear.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(c, 2.2, 2.2);
  // Subtracting the hole leaves a see-through centre of radius 2.2 instead of painting over it.
  p.fillPath(gear.subtracted(hole), ink);
}

// A 10 x 1.4 bar just below the middle of the 27 square.
void MinGlyph(QPainter& p, const QColor& ink) { p.fillRect(QRectF(8.5, 13, 10, 1.4), ink); }

// With antialiasing off, a 1-pixel pen on integer coordinates keeps the outline crisp; the extra
// line at y 9 thickens the top edge into a title bar.
void MaxGlyph(QPainter& p, const QColor& ink) {
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(ink, 1));
  p.drawRect(QRect(8, 8, 10, 10));
  p.drawLine(8, 9, 18, 9);
}

// The two diagonals cross at 13.5, the centre of the square.
void CloseGlyph(QPainter& p, const QColor& ink) {
  p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(8.5, 8.5), QPointF(18.5, 18.5));
  p.drawLine(QPointF(18.5, 8.5), QPointF(8.5, 18.5));
}

// Tool icons, drawn on a 100-unit square and scaled down.
struct IconDesign {
  const char* name;
  QColor from, to;
  std::function<void(QPainter&)> glyph;
};

QPainterPath RoundedRect(QRectF r, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

// The lambdas capture white and soft by value, so they stay usable after Icons returns.
std::vector<IconDesign> Icons() {
  const QColor white(255, 255, 255);
  const QColor soft(255, 255, 255, 150);
  return {
      {"notes", QColor(66, 133, 244), QColor(33, 94, 214),
       [=](QPainter& p) {
         p.fillPath(RoundedRect(QRectF(30, 22, 40, 56), 5), white);
         // The fourth line is 16 units wide instead of 26, like the end of a paragraph.
         for (int i = 0; i < 4; ++i)
           p.fillRect(QRectF(37, 34 + i * 10, i == 3 ? 16 : 26, 4), QColor(66, 133, 244));
       }},
      {"chart", QColor(52, 199, 120), QColor(22, 150, 90),
       [=](QPainter& p) {
         p.fillPath(RoundedRect(QRectF(26, 52, 12, 24), 2), white);
         p.fillPath(RoundedRect(QRectF(44, 36, 12, 40), 2), white);
         // The tallest bar uses the half-transparent white.
         p.fillPath(RoundedRect(QRectF(62, 24, 12, 52), 2), soft);
       }},
      {"mail", QColor(255, 149, 0), QColor(240, 110, 20),
       [=](QPainter& p) {
         p.fillPath(RoundedRect(QRectF(22, 30, 56, 40), 5), white);
         p.setPen(QPen(QColor(245, 125, 10), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         const QPointF v[] = {{26, 35}, {50, 53}, {74, 35}};
         p.drawPolyline(v, 3);
       }},
      {"photo", QColor(175, 82, 222), QColor(130, 50, 190),
       [=](QPainter& p) {
         p.fillPath(RoundedRect(QRectF(22, 26, 56, 48), 6), white);
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(175, 82, 222));
         p.drawEllipse(QPointF(63, 40), 5, 5);
         QPainterPath hills;
         hills.moveTo(28, 68);
         hills.lineTo(44, 46);
         hills.lineTo(56, 60);
         hills.lineTo(62, 54);
         hills.lineTo(72, 68);
         hills.closeSubpath();
         // The hills use the tile's start colour, so they look cut out of the white card.
         p.fillPath(hills, QColor(175, 82, 222));
       }},
      {"music", QColor(255, 69, 120), QColor(220, 40, 90),
       [=](QPainter& p) {
         p.setPen(Qt::NoPen);
         p.setBrush(white);
         p.drawEllipse(QPointF(38, 68), 9, 7);
         p.drawEllipse(QPointF(66, 62), 9, 7);
         p.fillRect(QRectF(43, 28, 4, 40), white);
         p.fillRect(QRectF(71, 22, 4, 40), white);
         QPainterPath beam;
         beam.moveTo(43, 28);
         beam.lineTo(75, 20);
         beam.lineTo(75, 30);
         beam.lineTo(43, 38);
         beam.closeSubpath();
         p.fillPath(beam, white);
       }},
      {"shield", QColor(0, 184, 170), QColor(0, 140, 140),
       [=](QPainter& p) {
         QPainterPath shield;
         shield.moveTo(50, 20);
         shield.lineTo(74, 29);
         shield.cubicTo(74, 55, 66, 70, 50, 80);
         shield.cubicTo(34, 70, 26, 55, 26, 29);
         shield.closeSubpath();
         p.fillPath(shield, white);
         p.setPen(QPen(QColor(0, 160, 155), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         const QPointF tick[] = {{39, 50}, {47, 58}, {62, 41}};
         p.drawPolyline(tick, 3);
       }},
      {"cloud", QColor(90, 200, 250), QColor(40, 150, 230),
       [=](QPainter& p) {
         QPainterPath cloud;
         cloud.addEllipse(QPointF(40, 54), 14, 14);
         cloud.addEllipse(QPointF(56, 46), 18, 18);
         cloud.addRoundedRect(QRectF(26, 52, 52, 16), 8, 8);
         // QPainterPath fills with the odd-even rule by default, so overlapping shapes would leave
         // holes; simplified merges them into one outline first.
         p.fillPath(cloud.simplified(), white);
         p.setPen(QPen(QColor(40, 150, 230), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         p.drawLine(QPointF(52, 44), QPointF(52, 62));
         const QPointF head[] = {{45, 56}, {52, 63}, {59, 56}};
         p.drawPolyline(head, 3);
       }},
      {"clock", QColor(255, 196, 0), QColor(245, 150, 0),
       [=](QPainter& p) {
         p.setPen(Qt::NoPen);
         p.setBrush(white);
         p.drawEllipse(QPointF(50, 50), 28, 28);
         p.setPen(QPen(QColor(245, 160, 0), 5, Qt::SolidLine, Qt::RoundCap));
         p.drawLine(QPointF(50, 50), QPointF(50, 33));
         p.drawLine(QPointF(50, 50), QPointF(62, 57));
       }},
      {"code", QColor(88, 86, 214), QColor(60, 55, 180),
       [=](QPainter& p) {
         p.setPen(QPen(white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         const QPointF left[] = {{38, 34}, {24, 50}, {38, 66}};
         const QPointF right[] = {{62, 34}, {76, 50}, {62, 66}};
         p.drawPolyline(left, 3);
         p.drawPolyline(right, 3);
         p.setPen(QPen(soft, 5, Qt::SolidLine, Qt::RoundCap));
         p.drawLine(QPointF(55, 30), QPointF(45, 70));
       }},
      {"shop", QColor(255, 99, 71), QColor(230, 60, 50),
       [=](QPainter& p) {
         p.fillPath(RoundedRect(QRectF(27, 38, 46, 40), 5), white);
         p.setPen(QPen(white, 4.5, Qt::SolidLine, Qt::RoundCap));
         p.setBrush(Qt::NoBrush);
         // Arc angles are in sixteenths of a degree: starting at 0 and spanning 180 * 16 draws the
         // upper half, the bag's handle.
         p.drawArc(QRectF(38, 24, 24, 28), 0, 180 * 16);
         p.setPen(QPen(QColor(240, 80, 60), 4, Qt::SolidLine, Qt::RoundCap));
         // Starting at 180 degrees gives the lower half, a curve on the bag's front.
         p.drawArc(QRectF(40, 44, 20, 16), 180 * 16, 180 * 16);
       }},
  };
}

// Paints at 400 pixels with the 100-unit design scaled by 4, then smooth-scales down to side (41
// in main), which gives softer edges than painting small.
QImage Icon(const IconDesign& design, int side) {
  const int big = 400;
  QImage art(big, big, QImage::Format_RGB32);
  art.fill(Qt::white);  // the panel behind the icon is white; JPEG keeps no transparency
  QPainter p(&art);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(big / 100.0, big / 100.0);
  QLinearGradient fill(0, 0, 100, 100);
  fill.setColorAt(0, design.from);
  fill.setColorAt(1, design.to);
  // The tile is inset 4 units with corner radius 22, so its corners show the white fill.
  p.fillPath(RoundedRect(QRectF(4, 4, 92, 92), 22), fill);
  design.glyph(p);
  // The painter is ended so everything is drawn before art is scaled.
  p.end();
  return art.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The program's icon for menus and launchers: the left column's blue as a
// rounded square, with a download arrow into a tray. Drawn at each size (not
// scaled down) so that the small one stays sharp; the corners are transparent.
QImage ProgramIcon(int side) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(side / 100.0, side / 100.0);
  // The same three stops as Column, with the axis shrunk to the 100-unit square.
  QLinearGradient fill(0, 0, 35, 100);
  fill.setColorAt(0, QColor(44, 110, 232));
  fill.setColorAt(0.55, QColor(30, 82, 196));
  fill.setColorAt(1, QColor(19, 55, 150));
  const QPainterPath tile = RoundedRect(QRectF(6, 6, 88, 88), 20);
  p.fillPath(tile, fill);
  // The clip keeps the corner glow inside the tile so the transparent corners stay clear; it is
  // turned off again before the arrow and tray are drawn.
  p.setClipPath(tile);
  QRadialGradient glow(QPointF(90, 8), 80);
  glow.setColorAt(0, QColor(255, 255, 255, 60));
  glow.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(QRectF(0, 0, 100, 100), glow);
  p.setClipping(false);

  const QColor white(255, 255, 255);
  QPainterPath arrow;
  arrow.moveTo(43, 20);
  arrow.lineTo(57, 20);
  arrow.lineTo(57, 46);
  arrow.lineTo(70, 46);
  arrow.lineTo(50, 66);
  arrow.lineTo(30, 46);
  arrow.lineTo(43, 46);
  arrow.closeSubpath();
  p.fillPath(arrow, white);
  // The tray is stroked, not filled, with a 7-unit pen whose round caps soften the ends of its
  // raised sides.
  p.setPen(QPen(white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const QPointF tray[] = {{24, 64}, {24, 78}, {76, 78}, {76, 64}};
  p.drawPolyline(tray, 4);
  return image;
}

}  // namespace

// Renders every picture into the folder given as the only argument. Returns 2 on wrong usage, 1 if
// any write failed, otherwise 0.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fenwix_art <res folder>\n");
    return 2;
  }
  // The offscreen platform lets QGuiApplication start without a display; it has to be set before
  // the application object is created.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QDir root(QString::fromLocal8Bit(argv[1]));
  root.mkpath(QStringLiteral("Res/icon"));
  root.mkpath(QStringLiteral("builtin"));
  // Failures are gathered with &=, so the remaining pictures are still written after one fails.
  bool ok = true;
  // The 171 x 621 column is drawn once and written to two paths.
  const QImage normal = Column(171, 621);
  ok &= WriteJpeg(normal, root.filePath(QStringLiteral("Res/bjt1.jpg")));
  ok &= WriteJpeg(Column(256, 1100), root.filePath(QStringLiteral("Res/bjt2.jpg")));
  ok &= WriteJpeg(normal, root.filePath(QStringLiteral("builtin/column.jpg")));
  ok &= Strip(GearGlyph, false).save(root.filePath(QStringLiteral("Res/set.png")));
  ok &= Strip(MinGlyph, false).save(root.filePath(QStringLiteral("Res/min.png")));
  ok &= Strip(MaxGlyph, false).save(root.filePath(QStringLiteral("Res/max.png")));
  ok &= Strip(CloseGlyph, true).save(root.filePath(QStringLiteral("Res/close.png")));
  // Tool icons are written at 41 pixels with quality 95 instead of the default 92.
  for (const IconDesign& design : Icons())
    ok &= WriteJpeg(Icon(design, 41), root.filePath(QStringLiteral("Res/icon/%1.jpg").arg(design.name)), 95);
  // Each size gets its own hicolor folder; for example, 48 gives icons/hicolor/48x48/apps.
  for (int side : {48, 128, 256}) {
    const QString folder = QStringLiteral("icons/hicolor/%1x%1/apps").arg(side);
    root.mkpath(folder);
    ok &= ProgramIcon(side).save(root.filePath(folder + QStringLiteral("/org.fenwix.fenwix.png")));
  }
  // The message does not say which picture failed, only that at least one did.
  if (!ok) std::fprintf(stderr, "fenwix_art: a picture could not be written\n");
  return ok ? 0 : 1;
}
