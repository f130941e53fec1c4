/*
 * Implements four painted QAbstractButton subclasses that share one pattern: enter and leave
 * events set a hot flag and request a repaint, and paintEvent picks its colours from the pressed,
 * hot and enabled state. ImageButton, Button and LinkButton forward the toolkit's clicked signal
 * to their OnClick member through ConnectClick; CheckBox connects none. None of them takes
 * keyboard focus.
 */
#include "skin/Buttons.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include "platform/ErrorHandler.h"
#include "skin/Style.h"

namespace skin {

namespace {

// Program handlers never unwind through the toolkit.
void ConnectClick(QAbstractButton* button, std::function<void()>* handler) {
  // The button is the connection's context, so the connection ends when the button is destroyed.
  // The handler is read through its pointer at click time, so OnClick may be set or replaced after
  // construction, and an empty one is skipped.
  QObject::connect(button, &QAbstractButton::clicked, button, [handler] {
    if (*handler) platform::InvokeGuarded(*handler);
  });
}

QPainterPath Rounded(const QRectF& rect, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

}  // namespace

ImageButton::ImageButton(QWidget* parent)
    : QAbstractButton(parent), hotFill_(colour::Hot), downFill_(colour::Down) {
  ConnectClick(this, &OnClick);
  setFocusPolicy(Qt::NoFocus);
}

bool ImageButton::LoadPicture(const QString& hostPath) {
  QImage image;
  // isNull is checked as well as load's result. On failure the picture is cleared, so a failed
  // reload also removes the previous picture.
  const bool ok = image.load(hostPath) && !image.isNull();
  SetPicture(ok ? image : QImage());
  return ok;
}

void ImageButton::SetPicture(const QImage& picture) {
  picture_ = picture;
  update();
}

void ImageButton::SetStateFills(const QColor& hot, const QColor& down) {
  hotFill_ = hot;
  downFill_ = down;
  update();
}

void ImageButton::enterEvent(QEnterEvent*) {
  hot_ = true;
  update();
}

void ImageButton::leaveEvent(QEvent*) {
  hot_ = false;
  update();
}

void ImageButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Face index: 2 while pressed, 1 while hovered and enabled, 0 otherwise.
  const int face = isDown() ? 2 : (hot_ && isEnabled()) ? 1 : 0;
  // A strip exactly three times as wide as it is tall is read as three square faces. For a 90x30
  // strip, face 1 is the source square at x 30, stretched over the whole button.
  if (!picture_.isNull() && picture_.width() == 3 * picture_.height()) {
    const int w = picture_.height();
    painter.drawImage(QRect(0, 0, width(), height()), picture_, QRect(face * w, 0, w, w));
    return;
  }
  if (face == 1) painter.fillRect(rect(), hotFill_);
  if (face == 2) painter.fillRect(rect(), downFill_);
  if (!picture_.isNull()) {
    // The picture is shrunk to fit and keeps its shape, but it is never enlarged. A 64x32 picture
    // becomes 40x20 on a 40x40 button and stays 64x32 on a 100x100 button; it is then centred.
    const QSize fit = picture_.size().scaled(size(), Qt::KeepAspectRatio).boundedTo(picture_.size());
    painter.drawImage(QRect(QPoint((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit),
                      picture_);
  } else if (face == 0) {
    painter.setPen(colour::Border);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

Button::Button(QWidget* parent, const QString& caption) : QAbstractButton(parent) {
  setText(caption);
  setFont(Font(YaHei(), 13));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  ConnectClick(this, &OnClick);
}

void Button::enterEvent(QEnterEvent*) {
  hot_ = true;
  update();
}

void Button::leaveEvent(QEvent*) {
  hot_ = false;
  update();
}

void Button::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Insetting by half a pixel puts the antialiased outline on pixel centres, so the one-pixel
  // border stays sharp.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor fill = colour::Accent, ink = Qt::white;
  // The disabled state is tested before pressed and hot, so a disabled button never shows the
  // accent colours.
  if (!isEnabled()) {
    fill = QColor(238, 239, 244);
    ink = colour::TextMuted;
  } else if (isDown()) {
    fill = colour::AccentDown;
  } else if (hot_) {
    fill = colour::AccentHot;
  }
  painter.fillPath(Rounded(box, 4), fill);
  if (!isEnabled()) {
    painter.setPen(colour::Border);
    painter.drawPath(Rounded(box, 4));
  }
  painter.setPen(ink);
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter, text());
}

CheckBox::CheckBox(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
}

void CheckBox::enterEvent(QEnterEvent*) {
  hot_ = true;
  update();
}

void CheckBox::leaveEvent(QEvent*) {
  hot_ = false;
  update();
}

void CheckBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The box is a square whose side is the smaller dimension minus 2, centred in the widget; a
  // 20x16 check box draws a 14x14 box at (3, 1).
  const qreal side = std::min(width(), height()) - 2;
  const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
  if (isChecked()) {
    painter.fillPath(Rounded(box, 3), isDown() ? colour::AccentDown
                                      : hot_   ? colour::AccentHot
                                               : colour::Accent);
    QPen tick(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(tick);
    // The tick's points are fractions of the side, so the tick scales with the box.
    const QPointF points[] = {{box.left() + side * 0.24, box.top() + side * 0.52},
                              {box.left() + side * 0.43, box.top() + side * 0.70},
                              {box.left() + side * 0.76, box.top() + side * 0.32}};
    painter.drawPolyline(points, 3);
  } else {
    // An unchecked box is white, or the hot colour while pressed; its hairline border turns to the
    // accent colour under the mouse.
    painter.fillPath(Rounded(box, 3), isDown() ? colour::Hot : Qt::white);
    painter.setPen(QPen(hot_ ? colour::Accent : QColor(190, 194, 206), 1));
    painter.drawPath(Rounded(box.adjusted(0.5, 0.5, -0.5, -0.5), 3));
  }
}

LinkButton::LinkButton(QWidget* parent, const QFont& font, const QColor& idle, const QColor& hover)
    : QAbstractButton(parent), idle_(idle), hover_(hover) {
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  ConnectClick(this, &OnClick);
}

void LinkButton::enterEvent(QEnterEvent*) {
  hot_ = true;
  update();
}

void LinkButton::leaveEvent(QEvent*) {
  hot_ = false;
  update();
}

void LinkButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont face = font();
  // The font may shrink by at most 3 pixels and never below 9: a 14-pixel font goes down to 11, a
  // 10-pixel font only to 9. A font sized in points reports pixelSize -1, so the loop does not run
  // for it.
  const int smallest = std::max(9, face.pixelSize() - 3);
  while (QFontMetrics(face).horizontalAdvance(text()) > width() && face.pixelSize() > smallest)
    face.setPixelSize(face.pixelSize() - 1);
  const QFontMetrics metrics(face);
  const QString shown = metrics.elidedText(text(), Qt::ElideRight, width());
  // The tooltip is set only when the caption was elided. It is changed only when it differs, so
  // repeated paints do not reset it.
  const QString tip = shown == text() ? QString() : text();
  if (toolTip() != tip) setToolTip(tip);
  painter.setFont(face);
  painter.setPen(hot_ ? hover_ : idle_);
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

}  // namespace skin
