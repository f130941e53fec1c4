#pragma once
// The item panel: one per catalogue item, a child of the main window's list.
// It shows the item's icon, name, version, size or progress and a shortened
// description, with the action button and a check box. The version query
// and the download bind themselves to versionTimer and actionButton->OnClick.
#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "core/ServiceClient.h"
#include "net/async/HttpClient.h"
#include "net/async/SslContext.h"
#include "platform/Exception.h"
#include "platform/Timer.h"
#include "skin/Buttons.h"
#include "skin/Label.h"
#include "skin/Picture.h"

class CatalogueItem;
class SettingsWindow;

class ItemPanel : public QWidget {
 public:
  explicit ItemPanel(QWidget* parent = nullptr);

  skin::Picture* iconPicture;     // the icon; a placeholder until LoadImage
  skin::Label* nameLabel;         // name
  skin::Label* versionLabel;      // version or version-query status
  skin::Label* progressLabel;     // size, progress, download status
  skin::Label* descriptionLabel;  // shortened description, full text as hint
  skin::Button* actionButton;     // "下载", later "打开"; disabled at creation
  skin::CheckBox* checkBox;
  platform::Timer versionTimer;  // disabled; starts the version query

  int32_t RetryCount = 0;
  AnsiString ItemKey;
  AnsiString BaseUrl;
  int32_t WorkMax = 0;
  AnsiString ZipName;
  CatalogueItem* Record = nullptr;
  bool KeepEnabled = false;
  bool Downloading = false;
  // While the archive is unpacked the program is half written: the button
  // stays disabled, whatever the flags above say.
  bool Unpacking = false;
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

  // The button action: downloads, saves and unpacks the item's archive
  // ("下载"), or starts the unpacked program ("打开"). Runs to its end before
  // returning while messages keep being processed; failed downloads are
  // retried four times, one second apart.
  void ActionButtonClick();
  // Told of the settings window the action opens when the item's download
  // folder cannot be made (the main window keeps it as its own).
  std::function<void(SettingsWindow*)> OnSettingsWindowOpened;
  // The wait between attempts and before the give-up texts (tests shorten it).
  static inline uint32_t RetryDelay = 1000;
  // Progress of the running download: the announced size, then the count.
  void OnDownloadBegin(int32_t count);
  void OnDownloadProgress(int32_t count);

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
  // One download attempt into a temporary file beside the archive, renamed
  // over it when the transfer ended normally. Raises on every failure.
  void DownloadArchive(const AnsiString& archive);
  // Starts the unpacked program with its own folder as working folder. A
  // Windows program that cannot start because Wine is missing is logged and
  // told to the user.
  void StartProgram(const AnsiString& root, const AnsiString& name);
  void ClearDownloadFlags();

  bool hot_ = false;
};
