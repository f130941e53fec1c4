#include "panels/Refresher.h"

#include "panels/ItemPanel.h"

void RefreshButtons(const std::vector<ItemPanel*>& panels, const DownloadActivity& activity) {
  const bool busy = activity.Busy();
  for (ItemPanel* panel : panels) {
    const ItemDownload& download = panel->download;
    if (download.State() == DownloadState::Unpacking)
      panel->actionButton->setEnabled(false);
    else if (!busy || download.KeepEnabled())
      panel->actionButton->setEnabled(true);
    else if (!download.Transferring())
      panel->actionButton->setEnabled(false);
  }
}
