#pragma once
// An item panel's widgets, found by their names, for tests that look at what
// the panel shows.
#include "panels/ItemPanel.h"
#include "support/Parts.h"

namespace testsupport {

struct ItemPanelParts {
  explicit ItemPanelParts(const ItemPanel& panel)
      : iconPicture(FindPart<skin::Picture>(panel, "iconPicture")),
        nameLabel(FindPart<skin::Label>(panel, "nameLabel")),
        versionLabel(FindPart<skin::Label>(panel, "versionLabel")),
        progressLabel(FindPart<skin::Label>(panel, "progressLabel")),
        descriptionLabel(FindPart<skin::Label>(panel, "descriptionLabel")),
        checkBox(FindPart<skin::CheckBox>(panel, "checkBox")) {}

  skin::Picture* iconPicture;
  skin::Label* nameLabel;
  skin::Label* versionLabel;
  skin::Label* progressLabel;
  skin::Label* descriptionLabel;
  skin::CheckBox* checkBox;
};

}  // namespace testsupport
