#pragma once
// The once-a-second button-state refresher of the main window.
#include <vector>

#include "panels/DownloadActivity.h"

class ItemPanel;

// With no download anywhere every button is enabled; during a download a
// panel keeps its button when its download's KeepEnabled is set, loses it
// when its download is not Transferring, and is left alone otherwise. A
// panel unpacking its archive always loses it.
void RefreshButtons(const std::vector<ItemPanel*>& panels, const DownloadActivity& activity);
