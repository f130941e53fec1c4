/*
 * Label takes its font, plain-text top-left layout and text colour, set through the palette's
 * WindowText role, and paints no background. Line fills its whole rectangle, so its thickness is
 * whatever height its geometry gives it.
 */
#include "skin/Label.h"

#include <QPainter>

#include "skin/Style.h"

namespace skin {

Label::Label(QWidget* parent, const QFont& font, const QColor& colour, const QString& text)
    : QLabel(text, parent) {
  setFont(font);
  SetColour(colour);
  setAutoFillBackground(false);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Plain text format keeps markup characters in a caption from being read as rich text.
  setTextFormat(Qt::PlainText);
}

void Label::SetColour(const QColor& colour) {
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, colour);
  setPalette(pal);
}

Line::Line(QWidget* parent, const QColor& colour) : QWidget(parent), colour_(colour) {}

void Line::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), colour_);
}

}  // namespace skin
