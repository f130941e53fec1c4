#pragma once
// The item panel: one per catalogue item, a child of the main window's list.
// It shows the item's icon, name, version, size or progress and a shortened
// description, with the action button and a check box. The version query
// and the download bind themselves to tmr1 and MlSkinButton1->OnClick.
#include <QLabel>
#include <QWidget>
#include <cstdint>

#include "catalogue/ServiceClient.h"
#include "net/async/HttpClient.h"
#include "net/async/SslContext.h"
#include "net/blocking/BlkAntiFreeze.h"
#include "platform/Exception.h"
#include "platform/Timer.h"
#include "skin/Buttons.h"
#include "skin/Label.h"
#include "skin/Picture.h"

class sysObject;

class TForm2 : public QWidget {
 public:
  explicit TForm2(QWidget* parent = nullptr);

  skin::Picture* img1;          // the icon; a placeholder until LoadImage
  skin::Label* sysnamec;        // name
  skin::Label* vision;          // version or version-query status
  skin::Label* Sizes;           // size, progress, download status
  skin::Label* describe;        // shortened description, full text as hint
  skin::Button* MlSkinButton1;  // "下载", later "打开"; disabled at creation
  skin::CheckBox* ChB;
  platform::Timer tmr1;                             // disabled; starts the version query
  net::TSslContext slcntxt1;                        // the version query's TLS context
  net::TSslHttpClient slhtpcl1;                     // the version query's client
  ReplyDocument VersionReply{VersionReplyCeiling};  // this panel's own reply
  TBlkAntiFreeze blkntfrz1;                         // pumps messages while a download waits

  int32_t RetryCount = 0;
  AnsiString ItemKey;
  AnsiString BaseUrl;
  int32_t WorkMax = 0;
  AnsiString ZipName;
  sysObject* SysObj = nullptr;
  bool KeepEnabled = false;
  bool Downloading = false;
  // While the archive is unpacked the program is half written: the button
  // stays disabled, whatever the flags above say.
  bool Unpacking = false;
  AnsiString ReplyFile;

  // The extended window style asked for at creation (CreateParams).
  unsigned ExStyle = 0;

  // Sets ExStyle to exactly WS_EX_COMPOSITED.
  void CreateParams();
  // Sets the version caption to "正在获取版本信息", loads the icon and arms
  // tmr1. A failing LoadImage leaves before tmr1 is armed.
  void FormShow();
  // Decodes the file named by img1's hint as JPEG into img1. Raises
  // EFileError (unreadable) or EJPEG (not a JPEG); the placeholder stays.
  void LoadImage();

  // The version query: started by tmr1, answered into vision, SysObj's
  // SoftVersion and ZipName, after which the button is enabled.
  void tmr1Timer();
  void slhtpcl1DocBegin();
  void slhtpcl1DocEnd();
  void slhtpcl1RequestDone();

  // The button action: downloads, saves and unpacks the item's archive
  // ("下载"), or starts the unpacked program ("打开"). Runs to its end before
  // returning while messages keep being processed; failed downloads are
  // retried four times, one second apart.
  void MlSkinButton1Click();
  // The wait between attempts and before the give-up texts (tests shorten it).
  static inline uint32_t RetryDelay = 1000;
  // Progress of the running download: the announced size, then the count.
  void blkhtp2WorkBegin(int32_t count);
  void blkhtp2Work(int32_t count);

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
  void StartProgram(const AnsiString& root, const AnsiString& name);
  void ClearDownloadFlags();

  bool hot_ = false;
};
