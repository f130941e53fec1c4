#pragma once
// The skinned edit field: a flat white field with a hairline border that
// turns to the accent colour while it has the focus.
#include <QLineEdit>

namespace skin {

class Edit : public QLineEdit {
 public:
  Edit(QWidget* parent, const QFont& font);
};

}  // namespace skin
