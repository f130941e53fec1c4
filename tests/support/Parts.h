#pragma once
// A window's part found by its object name: the windows keep their widgets
// to themselves and name them, and tests reach them this way.
#include <QString>
#include <QWidget>
#include <stdexcept>
#include <string>

namespace testsupport {

// The child of `window` named `name` (searched at every depth), which must
// be a Part; raises otherwise, which fails the test.
template <typename Part>
Part* FindPart(const QWidget& window, const char* name) {
  // dynamic_cast, not qobject_cast: the skin's widgets carry no meta-object
  // of their own.
  auto* part = dynamic_cast<Part*>(window.findChild<QWidget*>(QString::fromLatin1(name)));
  if (!part) throw std::logic_error(std::string("the window has no part named ") + name + " of that type");
  return part;
}

}  // namespace testsupport
