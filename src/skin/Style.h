#pragma once
// The one look of every window: a flat, light style on the window colour
// (248, 248, 255) with a blue accent. Colours, fonts and hints live here.
#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace skin {

// Colours of the style.
namespace colour {
inline const QColor Window{248, 248, 255};     // window and list background
inline const QColor Surface{255, 255, 255};    // panels, fields
inline const QColor Border{226, 229, 239};     // hairlines around surfaces
inline const QColor Text{31, 35, 41};          // menu text: names, captions
inline const QColor TextDim{100, 100, 100};    // window-frame colour: secondary texts
inline const QColor TextMuted{160, 163, 173};  // disabled texts
inline const QColor Accent{45, 127, 249};      // buttons, ticks, focus
inline const QColor AccentHot{77, 148, 252};
inline const QColor AccentDown{30, 104, 214};
inline const QColor Hot{234, 236, 245};   // hover fill of flat buttons
inline const QColor Down{220, 223, 235};  // pressed fill of flat buttons
inline const QColor Danger{232, 17, 35};  // the close button when hot
inline const QColor DangerDown{196, 43, 28};
inline const QColor Silver{192, 192, 192};    // lines
inline const QColor LinkIdle{226, 226, 226};  // the vendor link
}  // namespace colour

// A font of the given family at a character height in pixels. The Windows
// families map to installed ones (InstallFontSubstitutions).
QFont Font(const QString& family, int pixelHeight, bool bold = false);
// A font given in points at 96 dots per inch, as designed.
QFont FontPt(const QString& family, int points, bool bold = false);

// The families the windows name.
QString YaHei();       // "微软雅黑"
QString YaHeiLight();  // "微软雅黑 Light"
QString Tahoma();      // "Tahoma"

// Maps "微软雅黑" and "微软雅黑 Light" to WenQuanYi Micro Hei (or Noto Sans
// CJK) and Tahoma to a close sans with a CJK fallback. Idempotent.
void InstallFontSubstitutions();

// Hints: a widget's hint text and whether it is shown as a tooltip (a hint
// that is not shown is kept all the same, as a property of the widget).
void SetHint(QWidget* widget, const QString& hint);
QString Hint(const QWidget* widget);
void SetShowHint(QWidget* widget, bool show);

// Fills a widget's palette window/text colours (no auto fill is switched on).
void SetColours(QWidget* widget, const QColor& background, const QColor& text);

// Gives a window's part the name of the member that holds it, so tests and
// tools find it; returns the part.
template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace skin
