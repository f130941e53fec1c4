#pragma once
// The item panel: one per catalogue item, a child of the main window's list.
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <cstdint>

#include "platform/Exception.h"
#include "platform/Timer.h"

class sysObject;

class TForm2 : public QWidget {
public:
  explicit TForm2(QWidget* parent = nullptr);

  QLabel* img1;
  QLabel* sysnamec;
  QLabel* vision;
  QLabel* Sizes;
  QLabel* describe;
  QPushButton* MlSkinButton1;
  platform::Timer tmr1;

  int32_t RetryCount = 0;
  AnsiString ItemKey;
  AnsiString BaseUrl;
  int32_t WorkMax = 0;
  AnsiString ZipName;
  sysObject* SysObj = nullptr;
  bool KeepEnabled = false;
  bool Downloading = false;
  AnsiString ReplyFile;

  // Sets the version caption, loads the icon and arms the version timer.
  void FormShow();

  // Caption helpers: texts are ANSI.
  static void SetCaption(QLabel* label, const AnsiString& text);
  static void SetHint(QWidget* widget, const AnsiString& text);
  static AnsiString Caption(const QLabel* label);
  static AnsiString Hint(const QWidget* widget);
};
