#pragma once
// The download-location settings window: the download root in an editable
// field, the folder picker button and the manual runtime check.
#include <QWidget>

#include "skin/Buttons.h"
#include "skin/Edit.h"
#include "skin/Label.h"

class TForm4 : public QWidget {
 public:
  explicit TForm4(QWidget* owner);

  skin::Label* mlsknlbl2;  // "下载设置"
  skin::Line* mlsknlnln4;
  skin::Label* mlsknlbl1;       // "将下载的程序存放到的路径："
  skin::Edit* mlskndt5;         // the download root
  skin::Button* MlSkinButton1;  // "更改..."
  skin::Label* mlsknlbl3;       // ".net4.5检测"
  skin::Line* mlsknln1;
  skin::Button* MlSkinButton2;  // "手动检测.net4.5是否安装"

  // Event handlers; their work comes with the settings behaviour.
  void FormShow();
  void MlSkinButton1Click();
  void MlSkinButton2Click();
  // May refuse the closing by clearing canClose.
  void FormCloseQuery(bool& canClose);
  void FormClose();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};
