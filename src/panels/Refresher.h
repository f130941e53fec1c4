#pragma once
// The once-a-second button-state refresher of the main window.
#include <vector>

class ItemPanel;

// With no download anywhere every button is enabled; during a download a
// panel keeps its button when KeepEnabled, loses it when not Downloading,
// and is left alone otherwise. A panel unpacking its archive always loses it.
void RefreshButtons(const std::vector<ItemPanel*>& panels);
