#include "panels/Refresher.h"

#include "core/ApplicationState.h"
#include "panels/ItemPanel.h"

void RefreshButtons(const std::vector<ItemPanel*>& panels) {
  const bool busy = AppState().DownloadBusy;
  for (ItemPanel* panel : panels) {
    if (panel->Unpacking)
      panel->actionButton->setEnabled(false);
    else if (!busy || panel->KeepEnabled)
      panel->actionButton->setEnabled(true);
    else if (!panel->Downloading)
      panel->actionButton->setEnabled(false);
  }
}
