/*
 * Shows message boxes and the folder picker through Qt, unless a test seam is installed, in which
 * case each call goes to the seam instead and no window appears. The seam is one file-wide pointer
 * set by SetDialogSeam, and both functions check it before doing anything else.
 */
#include "platform/qt/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "platform/CodePage.h"
#include "platform/MessageLoop.h"
#include "platform/Paths.h"
#include "platform/qt/QtText.h"

namespace platform {

namespace {
// Not owned; nullptr means the real dialogs are used.
DialogSeam* installedSeam = nullptr;
}

void SetDialogSeam(DialogSeam* seam) { installedSeam = seam; }

void ShowMessageBox(const AnsiString& text, const AnsiString& caption) {
  // The ending check comes before the seam, so once the program is ending a seam receives no
  // message either.
  if (Ending()) return;  // nobody is there to read it
  if (installedSeam) {
    installedSeam->MessageBox(text, caption);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, ToQString(caption), ToQString(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

std::optional<AnsiString> BrowseForFolder(const AnsiString& title, const AnsiString& startFolder) {
  if (installedSeam) return installedSeam->BrowseForFolder(title, startFolder);
  const QString start = QString::fromStdString(ToHostPath(startFolder));
  QString dir = QFileDialog::getExistingDirectory(QApplication::activeWindow(), ToQString(title), start,
                                                  QFileDialog::ShowDirsOnly);
  // The ending check runs after the picker returns, so a folder chosen while the program ends is
  // dropped; an empty answer means cancelled.
  if (dir.isEmpty() || Ending()) return std::nullopt;
  return FromHostPath(dir.toStdString());
}

}  // namespace platform
