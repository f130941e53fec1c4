#pragma once
// The download-location settings window: the download root in an editable
// field, the folder picker button and the manual runtime check. Its parts are
// its own; each carries its member's name as object name.
#include <QWidget>

#include "core/Settings.h"
#include "skin/Buttons.h"
#include "skin/Edit.h"
#include "skin/Label.h"

class SettingsWindow : public QWidget {
 public:
  // The window shows and changes the settings' DownloadRoot. Every showing by
  // the program fills the field anew; closing takes the typed folder or,
  // when it is unusable, keeps the window open.
  SettingsWindow(Settings& settings, QWidget* owner);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Puts DownloadRoot into the field; a usable root is written to Config.ini
  // and its download folder ensured, an unusable one is only reported.
  void ShowDownloadRoot();
  // "更改...": the folder picker; a pick is refused when it contains
  // "Program Files", otherwise it becomes DownloadRoot and is written.
  void ChooseFolder();
  // "手动检测.net4.5是否安装": shows the one remembered prerequisite window
  // (created on first use, owned by this window) on top, without waiting.
  void ShowRuntimeCheck();
  // Takes the field's text as DownloadRoot; false (the window stays open)
  // when it contains "Program Files" or the folder cannot be made.
  bool AcceptTypedRoot();

  Settings& settings_;

  skin::Label* titleLabel_;  // "下载设置"
  skin::Line* titleLine_;
  skin::Label* pathCaption_;     // "将下载的程序存放到的路径："
  skin::Edit* pathEdit_;         // the download root
  skin::Button* changeButton_;   // "更改..."
  skin::Label* runtimeCaption_;  // ".net4.5检测"
  skin::Line* runtimeLine_;
  skin::Button* runtimeCheckButton_;  // "手动检测.net4.5是否安装"
};
