#pragma once
// The item panel: one per catalogue item, a child of the main window's list.
// It shows the item's icon, name, version, size or progress and a shortened
// description, with the action button and a check box. The version query
// runs on versionTimer; the button runs the panel's ItemDownload, whose
// state the panel shows: "下载" until the tool is unpacked, then "打开".
#include <QLabel>
#include <QWidget>
#include <functional>

#include "core/ServiceClient.h"
#include "core/Settings.h"
#include "net/async/HttpClient.h"
#include "net/async/SslContext.h"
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

  skin::Picture* iconPicture;     // the icon; a placeholder until LoadImage
  skin::Label* nameLabel;         // name
  skin::Label* versionLabel;      // version or version-query status
  skin::Label* progressLabel;     // size, progress, download status
  skin::Label* descriptionLabel;  // shortened description, full text as hint
  skin::Button* actionButton;     // "下载", later "打开"; disabled at creation
  skin::CheckBox* checkBox;
  platform::Timer versionTimer;  // disabled; starts the version query

  AnsiString ItemKey;
  AnsiString BaseUrl;
  AnsiString ZipName;
  CatalogueItem* Record = nullptr;
  AnsiString ReplyFile;
  // The version query's client and this panel's own reply, named into ReplyFile.
  ServiceRequest versionRequest;

  // The extended window style asked for at creation (CreateParams).
  unsigned ExStyle = 0;

  // Sets ExStyle to exactly WS_EX_COMPOSITED.
  void CreateParams();
  // Sets the version caption to "正在获取版本信息", loads the icon and arms
  // versionTimer. A failing LoadImage leaves before versionTimer is armed.
  void FormShow();
  // Decodes the file named by iconPicture's hint as JPEG into iconPicture. Raises
  // EFileError (unreadable) or EJPEG (not a JPEG); the placeholder stays. A
  // file that is no regular file inside the icon folder, or too large for an
  // icon, is not read: the placeholder stays and the run log says so once.
  void LoadImage();

  // The version query: started by versionTimer, answered into versionLabel, Record's
  // SoftVersion and ZipName, after which the button is enabled.
  void StartVersionQuery();
  void VersionRequestDone();

  // The button action (ItemDownload::Click): downloads and installs the
  // item's archive ("下载"), or starts the installed program ("打开").
  void ActionButtonClick();
  // Told of the settings window the action opens when the item's download
  // folder cannot be made (the main window keeps it as its own).
  std::function<void(SettingsWindow*)> OnSettingsWindowOpened;
  // The download, unpack and start flow this panel shows.
  ItemDownload download;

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
  // ItemDownload::Host: the flow shown in this panel's widgets.
  AnsiString ItemName() const override;
  AnsiString RecordKey() const override { return ItemKey; }
  AnsiString ArchiveVersion() const override { return queriedVersion_; }
  AnsiString ArchiveUrl() const override;
  AnsiString Progress() const override;
  void ShowProgress(const AnsiString& text) override;
  void EnableButton(bool enabled) override;
  void ShowState(DownloadState state) override;
  void QueryVersionAgain() override;
  void AskForDownloadFolder() override;
  void ShowFailureReason(const AnsiString& reason) override;
  void ShowUpdateOffer(const AnsiString& text) override;

  Settings& settings_;
  bool hot_ = false;
  // The version the service named last; the archive is fetched for it.
  AnsiString queriedVersion_;
};
