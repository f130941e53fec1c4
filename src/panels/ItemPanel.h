#pragma once
// The item panel: one per catalogue item, a child of the main window's list.
// It shows the item's icon, name, version, size or progress and a shortened
// description, with the action button and a check box. The version query
// runs on its version timer; the button runs the panel's ItemDownload, whose
// state the panel shows: "下载" until the tool is unpacked, then "打开".
#include <QLabel>
#include <QWidget>
#include <functional>

#include "core/ServiceClient.h"
#include "core/Settings.h"
#include "panels/ItemDownload.h"
#include "platform/Exception.h"
#include "platform/Timer.h"
#include "skin/Buttons.h"
#include "skin/Label.h"
#include "skin/Picture.h"

class CatalogueItem;
class SettingsWindow;

class ItemPanel : public QWidget, private ItemDownload::Host {
 public:
  // settings: the version service's address and the download root, and
  // what a settings window the panel opens changes; activity: the list's
  // download flag.
  ItemPanel(Settings& settings, DownloadActivity& activity, QWidget* parent = nullptr);

  // Shows a catalogue item: its name, version, "0/0", its icon's path, the
  // shortened description with the whole one as hint. The panel asks for
  // the item's version by its key, fetches from its base address and writes
  // the version it learns back into the item, which must outlive the panel.
  void ShowRecord(CatalogueItem& record);
  // The panel's showing in the list: "正在获取版本信息", the icon, the version
  // query armed. A failing icon leaves before the query is armed.
  void ShowItem();
  // The version query: started by the version timer, answered into the
  // version caption, the item's SoftVersion and the archive name, after
  // which the button is enabled.
  void StartVersionQuery();
  // The button's action (ItemDownload::Click): downloads and installs the
  // item's archive ("下载"), or starts the installed program ("打开").
  void RunAction();

  // Told of the settings window the action opens when the item's download
  // folder cannot be made (the main window keeps it as its own).
  std::function<void(SettingsWindow*)> OnSettingsWindowOpened;

  // What the list's refresher drives and tests look at.
  skin::Button* ActionButton() const { return actionButton_; }
  platform::Timer& VersionTimer() { return versionTimer_; }
  ItemDownload& Download() { return download_; }
  const ItemDownload& Download() const { return download_; }
  ServiceRequest& VersionRequest() { return versionRequest_; }
  const CatalogueItem* Record() const { return record_; }
  AnsiString VersionText() const;
  AnsiString ProgressText() const;
  // The archive the button fetches: the version the service named last
  // without its dots, and ".zip"; empty until it has answered. Tests may
  // name one.
  const AnsiString& ArchiveName() const { return zipName_; }
  void SetArchiveName(const AnsiString& name) { zipName_ = name; }

  // Caption and hint helpers: texts are ANSI.
  static void SetCaption(QLabel* label, const AnsiString& text);
  static void SetHint(QWidget* widget, const AnsiString& text);
  static AnsiString Caption(const QLabel* label);
  static AnsiString Hint(const QWidget* widget);
  static AnsiString Caption(const QAbstractButton* button);
  static void SetCaption(QAbstractButton* button, const AnsiString& text);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void CreateWidgets();
  // Decodes the file named by the icon's hint as JPEG into the icon. Raises
  // EFileError (unreadable) or EJPEG (not a JPEG); the placeholder stays. A
  // file that is no regular file inside the icon folder, or too large for an
  // icon, is not read: the placeholder stays and the run log says so once.
  void LoadImage();
  void VersionRequestDone();

  // ItemDownload::Host: the flow shown in this panel's widgets.
  AnsiString ItemName() const override;
  AnsiString RecordKey() const override;
  AnsiString ArchiveVersion() const override { return queriedVersion_; }
  AnsiString ArchiveUrl() const override;
  AnsiString Progress() const override { return ProgressText(); }
  void ShowProgress(const AnsiString& text) override;
  void EnableButton(bool enabled) override;
  void ShowState(DownloadState state) override;
  void QueryVersionAgain() override;
  void AskForDownloadFolder() override;
  void ShowFailureReason(const AnsiString& reason) override;
  void ShowUpdateOffer(const AnsiString& text) override;

  Settings& settings_;
  CatalogueItem* record_ = nullptr;

  skin::Picture* iconPicture_;     // the icon; a placeholder until LoadImage
  skin::Label* nameLabel_;         // name
  skin::Label* versionLabel_;      // version or version-query status
  skin::Label* progressLabel_;     // size, progress, download status
  skin::Label* descriptionLabel_;  // shortened description, full text as hint
  skin::Button* actionButton_;     // "下载", later "打开"; disabled at creation
  skin::CheckBox* checkBox_;
  platform::Timer versionTimer_;  // disabled; starts the version query

  AnsiString zipName_;
  // The version query's reply file name and its client.
  AnsiString replyFile_;
  ServiceRequest versionRequest_;
  // The download, unpack and start flow this panel shows.
  ItemDownload download_;

  bool hot_ = false;
  // The version the service named last; the archive is fetched for it.
  AnsiString queriedVersion_;
};

// The description as the panel shows it: its first 22 characters and "...".
AnsiString ShortDescription(const AnsiString& description);
// The icon path for a catalogue icon name ("png" -> "jpg" everywhere).
AnsiString IconPath(const AnsiString& iconFile);
