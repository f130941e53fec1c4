#include "panels/Refresher.h"

#include "core/ApplicationState.h"
#include "panels/ItemPanel.h"

void RefreshButtons(const std::vector<ItemPanel*>& panels) {
  const bool busy = AppState().DownloadBusy;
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
