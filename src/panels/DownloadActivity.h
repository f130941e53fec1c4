#pragma once
// Whether a download is under way in the list: one flag for all the panels
// of a main window, set when any of them starts a transfer and cleared when
// any of them ends one, so with two overlapping downloads the first to end
// clears it. The main window owns it; its panels and the button refresher
// share it.
class DownloadActivity {
 public:
  bool Busy() const { return busy_; }
  void SetBusy(bool busy) { busy_ = busy; }

 private:
  bool busy_ = false;
};
