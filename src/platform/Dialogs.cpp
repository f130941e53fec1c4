/*
 * Shows message boxes and folder pickers with Qt, unless SetDialogSeam has installed a seam; then
 * each call goes to the seam instead and no Qt dialog opens. Texts reach Qt through ToQString, and
 * a chosen folder comes back from Qt's UTF-8 converted to the ANSI code page.
 */
#include "platform/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "platform/CodePage.h"
#include "platform/QtText.h"

namespace platform {

namespace {
DialogSeam* installedSeam = nullptr;
}

void SetDialogSeam(DialogSeam* seam) { installedSeam = seam; }

void ShowMessageBox(const AnsiString& text, const AnsiString& caption) {
  if (installedSeam) {
    installedSeam->MessageBox(text, caption);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, ToQString(caption), ToQString(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

std::optional<AnsiString> BrowseForFolder(const AnsiString& title) {
  if (installedSeam) return installedSeam->BrowseForFolder(title);
  QString dir = QFileDialog::getExistingDirectory(QApplication::activeWindow(), ToQString(title), QString(),
                                                  QFileDialog::ShowDirsOnly);
  // Qt returns an empty string when the dialog is cancelled, which is reported as no folder.
  if (dir.isEmpty()) return std::nullopt;
  return Utf8ToAnsi(dir.toStdString());
}

}  // namespace platform
