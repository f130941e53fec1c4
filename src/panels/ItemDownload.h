#pragma once
// An item's download, unpack and start: the action behind its panel's
// button, as a state machine. The panel shows what the flow tells it; the
// refresher and the version query read the flow's state and flags.
#include <cstdint>

#include "core/FileDownload.h"
#include "core/Settings.h"
#include "panels/DownloadActivity.h"
#include "platform/Exception.h"

enum class DownloadState {
  Idle,         // nothing fetched in this run: the button downloads
  Downloading,  // an action fetches the archive (also while it waits to try again)
  Unpacking,    // the archive is unpacked and moved over the tool's folder
  Ready,        // the tool is in place: the button starts it
  Failed,       // the last action gave up: the button downloads again
};

class ItemDownload {
 public:
  // What the flow needs of the panel that shows it.
  class Host {
   public:
    virtual ~Host() = default;
    // The item's name, which names its folders and files.
    virtual AnsiString ItemName() const = 0;
    // The item's key, under which its installed version is remembered.
    virtual AnsiString RecordKey() const = 0;
    // The version the archive is fetched for: what the version service said
    // last; empty until it has answered.
    virtual AnsiString ArchiveVersion() const = 0;
    // Where the archive is fetched from; read anew for every attempt.
    virtual AnsiString ArchiveUrl() const = 0;
    virtual AnsiString Progress() const = 0;
    virtual void ShowProgress(const AnsiString& text) = 0;
    virtual void EnableButton(bool enabled) = 0;
    virtual void ShowState(DownloadState state) = 0;
    // Arms the version query once more.
    virtual void QueryVersionAgain() = 0;
    // Opens the settings window: the item's download folder cannot be made.
    virtual void AskForDownloadFolder() = 0;
    // Why the last action gave up, in plain words; empty when a new one starts.
    virtual void ShowFailureReason(const AnsiString& reason) = 0;
    // An update the button offers ("已安装 <old>，可更新到 <new>"); empty for none.
    virtual void ShowUpdateOffer(const AnsiString& text) = 0;
  };

  // Tools go below the settings' DownloadRoot; activity is the list's
  // download flag, set while this item's transfer runs.
  ItemDownload(Host& host, const Settings& settings, DownloadActivity& activity)
      : host_(host), settings_(settings), activity_(activity) {}
  ItemDownload(const ItemDownload&) = delete;
  ItemDownload& operator=(const ItemDownload&) = delete;

  // The button action: in Idle and Failed it fetches, saves and installs
  // the archive, trying up to kAttempts times a second apart (a reply that
  // does not unpack counts as a failed attempt), and ends Ready or Failed;
  // in Ready it starts the tool. An attempt that ends early leaves its bytes
  // for the next one, which asks for the rest when the host allows it.
  // Runs to its end before returning while messages keep being processed; a
  // click meanwhile on the same button does nothing. Errors are logged and
  // shown, never raised, except EAbort once the program is ending: the
  // transfer or unpack running then is undone and the action ends at once.
  void Click();

  // The version service has named the item's current version. An install
  // of the item remembered from an earlier run whose program is in its
  // folder makes the button start it when it is that version, and offers
  // the download as an update when it is another. Nothing changes while an
  // action runs, or when nothing is remembered or the program is gone.
  void VersionKnown(const AnsiString& version);

  DownloadState State() const { return state_; }
  // Set while an action of this item fetches; the refresher then keeps its
  // button enabled during any download. Cleared by ClearKeepEnabled and
  // whenever Transferring is cleared.
  bool KeepEnabled() const { return keepEnabled_; }
  // Set while an attempt's transfer runs; cleared when the announced size
  // has arrived, when the action gives up and when it ends.
  bool Transferring() const { return transferring_; }
  // A version query started: the refresher no longer keeps the button.
  void ClearKeepEnabled() { keepEnabled_ = false; }

  // The transfer's events: the announced size, then the running count.
  // When the count reaches the size the button and the download flags are
  // released, before the archive is written out and unpacked.
  void OnWorkBegin(int64_t count);
  void OnWork(int64_t count);

  static constexpr int kAttempts = 5;
  // The wait between attempts and before the give-up texts (tests shorten it).
  static inline uint32_t RetryDelay = 1000;

 private:
  enum class Failure { Download, Unpack };

  // The only place the state changes; the panel shows every change.
  void SetState(DownloadState next);
  // The item's download folder exists (or was made); otherwise the user is
  // asked for another download root.
  bool DownloadFolderReady(const AnsiString& root, const AnsiString& name, bool safeName);
  void RunAction(const AnsiString& root, const AnsiString& name, bool safeName);
  void BeginAttempt();
  // One transfer into the archive file; false (logged) when it failed.
  bool Fetch(const AnsiString& archive, bool safeName);
  // The archive unpacked over the tool's folder; false (logged) when not.
  bool Install(const AnsiString& archive, const AnsiString& root, const AnsiString& name);
  void GiveUp(Failure last);
  // Inside a catch block: logs the failure with tag and keeps its message as
  // the reason a give-up shows. EAbort (the program is ending) is raised on.
  void NoteFailure(const char* tag);
  void ReleaseFlags();
  // Starts the unpacked program with its own folder as working folder. A
  // Windows program that cannot start because Wine is missing is logged and
  // told to the user.
  void StartProgram(const AnsiString& root, const AnsiString& name);

  Host& host_;
  const Settings& settings_;
  DownloadActivity& activity_;
  DownloadState state_ = DownloadState::Idle;
  bool keepEnabled_ = false;
  bool transferring_ = false;
  int64_t workMax_ = 0;
  // The bytes an attempt that ended early leaves for the next one.
  DownloadResume resume_;
  AnsiString lastFailure_;
};
