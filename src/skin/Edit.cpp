/*
 * Styles the line edit with a style sheet built from the skin colours: a white field with a grey
 * hairline border that turns to the hot accent under the mouse and to the accent colour while
 * focused. The accent colour also fills the selection.
 */
#include "skin/Edit.h"

#include "skin/Style.h"

namespace skin {

Edit::Edit(QWidget* parent, const QFont& font) : QLineEdit(parent) {
  setFont(font);
  setStyleSheet(QStringLiteral("QLineEdit { background: #ffffff; color: %1; border: 1px solid %2;"
                               " border-radius: 3px; padding: 0 6px; selection-background-color: %3; }"
                               "QLineEdit:hover { border-color: %4; }"
                               "QLineEdit:focus { border-color: %3; }")
                    .arg(colour::Text.name(), QColor(206, 210, 222).name(), colour::Accent.name(),
                         colour::AccentHot.name()));
}

}  // namespace skin
