/*
 * Sets each panel's button from its download's state and the list-wide activity flag. Unpacking is
 * tested first, so neither an idle list nor KeepEnabled can enable the button of a panel whose
 * tool is half written.
 */
#include "panels/Refresher.h"

#include "panels/ItemPanel.h"

void RefreshButtons(const std::vector<ItemPanel*>& panels, const DownloadActivity& activity) {
  const bool busy = activity.Busy();
  for (ItemPanel* panel : panels) {
    const ItemDownload& download = panel->Download();
    if (download.State() == DownloadState::Unpacking)
      panel->ActionButton()->setEnabled(false);
    else if (!busy || download.KeepEnabled())
      panel->ActionButton()->setEnabled(true);
    else if (!download.Transferring())
      panel->ActionButton()->setEnabled(false);
  }
}
