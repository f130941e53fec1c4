#include "panels/Refresher.h"

#include "app/Common.h"
#include "panels/Unit2.h"

void RefreshButtons(const std::vector<TForm2*>& panels) {
  const bool busy = AppState().DownloadBusy;
  for (TForm2* panel : panels) {
    if (panel->Unpacking)
      panel->MlSkinButton1->setEnabled(false);
    else if (!busy || panel->KeepEnabled)
      panel->MlSkinButton1->setEnabled(true);
    else if (!panel->Downloading)
      panel->MlSkinButton1->setEnabled(false);
  }
}
