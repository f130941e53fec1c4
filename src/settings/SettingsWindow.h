#pragma once
// The download-location settings window: the download root in an editable
// field, the folder picker button and the manual runtime check.
#include <QWidget>

#include "core/Settings.h"
#include "skin/Buttons.h"
#include "skin/Edit.h"
#include "skin/Label.h"

class SettingsWindow : public QWidget {
 public:
  // The window shows and changes the settings' DownloadRoot.
  SettingsWindow(Settings& settings, QWidget* owner);

  skin::Label* titleLabel;  // "下载设置"
  skin::Line* titleLine;
  skin::Label* pathCaption;     // "将下载的程序存放到的路径："
  skin::Edit* pathEdit;         // the download root
  skin::Button* changeButton;   // "更改..."
  skin::Label* runtimeCaption;  // ".net4.5检测"
  skin::Line* runtimeLine;
  skin::Button* runtimeCheckButton;  // "手动检测.net4.5是否安装"

  // Puts DownloadRoot into the field; a usable root is written to Config.ini
  // and its download folder ensured, an unusable one is only reported.
  void FormShow();
  // "更改...": the folder picker; a pick is refused when it contains
  // "Program Files", otherwise it becomes DownloadRoot and is written.
  void ChangeButtonClick();
  // "手动检测.net4.5是否安装": shows the one remembered prerequisite window
  // (created on first use, owned by this window) on top, without waiting.
  void RuntimeCheckButtonClick();
  // Takes the field's text as DownloadRoot; clears canClose (the window stays
  // open) when it contains "Program Files" or the folder cannot be made.
  void FormCloseQuery(bool& canClose);
  // Nothing beyond the default: closing hides the window.
  void FormClose();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  Settings& settings_;
};
