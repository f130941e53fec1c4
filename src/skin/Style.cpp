/*
 * Supplies the shared fonts and small widget helpers of the style. The first Font call installs
 * font substitutions once per process, mapping the Windows family names to whichever listed
 * families are installed, and every font is then built at a pixel size with full hinting and
 * antialiasing. FontPt converts points to pixels at 96 dots per inch before calling Font. Hints
 * are kept in a dynamic widget property and copied to the tooltip only while a second property is
 * true, so SetHint and SetShowHint work in either order.
 */
#include "skin/Style.h"

#include <QFontDatabase>
#include <QVariant>
#include <QWidget>

namespace skin {

namespace {
const char* const kHintProperty = "skinHint";
const char* const kShowHintProperty = "skinShowHint";

// Keeps the wanted families that are installed, compared without regard to case and in wanted
// order. When none is installed the whole wanted list comes back, so a substitution never gets an
// empty list.
QStringList Available(const QStringList& wanted) {
  const QStringList installed = QFontDatabase::families();
  QStringList found;
  for (const QString& family : wanted)
    if (installed.contains(family, Qt::CaseInsensitive)) found << family;
  return found.isEmpty() ? wanted : found;
}
}  // namespace

QString YaHei() { return QString::fromUtf8("微软雅黑"); }
QString YaHeiLight() { return QString::fromUtf8("微软雅黑 Light"); }
QString Tahoma() { return QStringLiteral("Tahoma"); }

void InstallFontSubstitutions() {
  // A function-local flag, so every later call, including the one at the start of each Font call,
  // returns at once.
  static bool installed = false;
  if (installed) return;
  installed = true;
  const QStringList cjk =
      Available({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
  QFont::insertSubstitutions(YaHei(), cjk);
  QFont::insertSubstitutions(YaHeiLight(), cjk);
  // Tahoma falls back to a Latin sans first and then to the CJK families, so Chinese text in a
  // Tahoma font still has somewhere to look for glyphs.
  QStringList sans = Available({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
  sans << cjk;
  QFont::insertSubstitutions(Tahoma(), sans);
}

QFont Font(const QString& family, int pixelHeight, bool bold) {
  InstallFontSubstitutions();
  QFont font(family);
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferFullHinting);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

QFont FontPt(const QString& family, int points, bool bold) {
  // Adding 36, half of 72, makes the integer division round to the nearest pixel: 8 points give
  // (768 + 36) / 72 = 11 pixels, where 10.67 would otherwise be cut to 10.
  return Font(family, (points * 96 + 36) / 72, bold);
}

void SetHint(QWidget* widget, const QString& hint) {
  widget->setProperty(kHintProperty, hint);
  // A new hint replaces the tooltip only while showing is on; otherwise it is only stored.
  if (widget->property(kShowHintProperty).toBool()) widget->setToolTip(hint);
}

QString Hint(const QWidget* widget) { return widget->property(kHintProperty).toString(); }

void SetShowHint(QWidget* widget, bool show) {
  widget->setProperty(kShowHintProperty, show);
  // Switching off clears the tooltip, and switching on puts back the stored hint.
  widget->setToolTip(show ? Hint(widget) : QString());
}

void SetColours(QWidget* widget, const QColor& background, const QColor& text) {
  QPalette pal = widget->palette();
  pal.setColor(QPalette::Window, background);
  pal.setColor(QPalette::WindowText, text);
  pal.setColor(QPalette::Text, text);
  pal.setColor(QPalette::ButtonText, text);
  widget->setPalette(pal);
}

}  // namespace skin
