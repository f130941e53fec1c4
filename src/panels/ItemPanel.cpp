/*
 * A catalogue item's row in the list: the constructor builds the icon, labels, action button and
 * check box at fixed positions, and ShowRecord fills them from a CatalogueItem. The panel is the
 * ItemDownload's Host, so the download flow reads and writes its state through these widgets, for
 * example the progress text held in the progress label. ShowRecord must come before ShowItem,
 * because LoadImage reads the icon path that ShowRecord stored as the icon's hint. The version
 * timer starts out disabled; ShowItem or QueryVersionAgain arms it, and its tick starts the
 * version query.
 */
#include "panels/ItemPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <set>
#include <string>

#include "catalogue/CatalogueItem.h"
#include "core/AntiFreeze.h"
#include "core/LogTags.h"
#include "core/RunLog.h"
#include "core/WorkingFiles.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/qt/QtText.h"
#include "settings/SettingsWindow.h"
#include "skin/Pictures.h"
#include "skin/Style.h"

using platform::AnsiText;

// Members are built in their declaration order, so replyFile_ already exists when versionRequest_
// receives it, and download_ is built last.
ItemPanel::ItemPanel(Settings& settings, DownloadActivity& activity, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      versionRequest_(logtag::ItemVersionClient, VersionReplyCeiling, replyFile_,
                      logtag::ItemVersionReplyFile, logtag::ItemVersionReply,
                      [this] { VersionRequestDone(); }),
      download_(*this, settings, activity) {
  // The panel paints every pixel of itself (the corners in the list's
  // colour), so a long list's paints need not look behind each panel.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Every child geometry below fits this 762 by 78 area; for example, the button runs from x 657
  // to 741.
  resize(762, 78);
  CreateWidgets();
  versionTimer_.SetEnabled(false);
  // StartVersionQuery disables the timer again, so each arming gives exactly one query.
  versionTimer_.OnTimer = [this] { StartVersionQuery(); };
  UseApplicationAntiFreeze();
}

void ItemPanel::CreateWidgets() {
  const QString yaHei = skin::YaHei();
  iconPicture_ = skin::Named(new skin::Picture(this), "iconPicture");
  iconPicture_->setGeometry(40, 15, 41, 41);
  iconPicture_->SetImage(skin::PlaceholderIcon(41));
  nameLabel_ =
      skin::Named(new skin::Label(this, skin::FontPt(yaHei, 10, true), skin::colour::Text), "nameLabel");
  nameLabel_->setGeometry(104, 16, 153, 20);
  versionLabel_ =
      skin::Named(new skin::Label(this, skin::FontPt(yaHei, 9), skin::colour::TextDim), "versionLabel");
  versionLabel_->setGeometry(288, 16, 153, 20);
  progressLabel_ =
      skin::Named(new skin::Label(this, skin::FontPt(yaHei, 9), skin::colour::TextDim), "progressLabel");
  progressLabel_->setGeometry(464, 27, 177, 20);
  descriptionLabel_ = skin::Named(
      new skin::Label(this, skin::FontPt(skin::YaHeiLight(), 9), skin::colour::TextDim), "descriptionLabel");
  descriptionLabel_->setGeometry(104, 40, 345, 20);
  // The label shows only the shortened text, so the hint is the one place where the whole
  // description can be read.
  skin::SetShowHint(descriptionLabel_, true);
  actionButton_ = skin::Named(new skin::Button(this, platform::ToQString(AnsiText("下载"))), "actionButton");
  actionButton_->setGeometry(657, 23, 84, 30);
  // The button stays disabled until a version reply names an archive for it to fetch.
  actionButton_->setEnabled(false);
  actionButton_->OnClick = [this] { RunAction(); };
  checkBox_ = skin::Named(new skin::CheckBox(this), "checkBox");
  checkBox_->setGeometry(8, 32, 17, 17);
}

void ItemPanel::ShowRecord(CatalogueItem& record) {
  SetCaption(nameLabel_, record.SoftName);
  SetCaption(versionLabel_, record.SoftVersion);
  SetCaption(progressLabel_, "0/0");
  // The icon's path is kept as the picture's hint; LoadImage reads it back from there.
  SetHint(iconPicture_, IconPath(record.IconFile));
  SetCaption(descriptionLabel_, ShortDescription(record.Description));
  SetHint(descriptionLabel_, record.Description);
  // Only the pointer is kept, and it is stored last; RecordKey and ArchiveUrl return empty parts
  // while it is still null.
  record_ = &record;
}

void ItemPanel::ShowItem() {
  SetCaption(versionLabel_, AnsiText("正在获取版本信息"));
  LoadImage();
  versionTimer_.SetEnabled(true);
}

void ItemPanel::LoadImage() {
  // The icon's name comes from the catalogue: it may point anywhere.
  constexpr size_t kMaxIconBytes = size_t{4} << 20;
  const AnsiString path = Hint(iconPicture_);
  std::string bytes;
  try {
    // Only EFileRefused is caught here; any other exception reaches ShowItem, which then leaves
    // before arming the version timer.
    bytes = platform::ReadFileInside(path, IconFolder(), kMaxIconBytes);
  } catch (const EFileRefused& refused) {
    // Once a run per name, for all panels: a list built again would
    // otherwise repeat every line.
    static std::set<AnsiString> reported;
    // The set is shared by all panels for the whole run, and insert's second is true only the
    // first time a path is seen.
    if (reported.insert(path).second) WriteLog("Icon not loaded: " + refused.Message());
    return;
  }
  iconPicture_->SetImage(skin::DecodeJpegBytes(std::move(bytes)));
}

void ItemPanel::RunAction() { download_.Click(); }

AnsiString ItemPanel::VersionText() const { return Caption(versionLabel_); }
AnsiString ItemPanel::ProgressText() const { return Caption(progressLabel_); }

AnsiString ItemPanel::ItemName() const { return Caption(nameLabel_); }
AnsiString ItemPanel::RecordKey() const { return record_ ? record_->SoftKey : AnsiString(); }
AnsiString ItemPanel::ArchiveUrl() const {
  // The base address and the archive name are simply joined: a base of "B" and "1234.zip" give
  // "B1234.zip"; before any reply the result is the base alone.
  return (record_ ? record_->SoftBaseUrl : AnsiString()) + zipName_;
}
void ItemPanel::ShowProgress(const AnsiString& text) { SetCaption(progressLabel_, text); }
void ItemPanel::EnableButton(bool enabled) { actionButton_->setEnabled(enabled); }

void ItemPanel::ShowState(DownloadState state) {
  // "打开" as soon as the archive is saved; the button stays disabled until
  // the tool is in place, and reads "下载" again when the unpack failed.
  const bool open = state == DownloadState::Unpacking || state == DownloadState::Ready;
  const AnsiString caption = AnsiText(open ? "打开" : "下载");
  // Setting the caption also repaints the button, so the text is written only when it changes.
  if (Caption(actionButton_) != caption) SetCaption(actionButton_, caption);
}

void ItemPanel::QueryVersionAgain() { versionTimer_.SetEnabled(true); }

void ItemPanel::AskForDownloadFolder() {
  // The window has no parent, so it opens as a top-level window; the handler, when one is set,
  // receives it before it is shown.
  SettingsWindow* settings = new SettingsWindow(settings_, nullptr);
  if (OnSettingsWindowOpened) OnSettingsWindowOpened(settings);
  settings->show();
}

void ItemPanel::ShowFailureReason(const AnsiString& reason) {
  // The log's message in one line, shown when the pointer rests on the size.
  QString text = platform::ToQString(reason).simplified();
  // simplified() turns runs of whitespace, line breaks included, into single spaces: "a\n  b"
  // becomes "失败原因：a b". An empty reason clears the tooltip.
  progressLabel_->setToolTip(text.isEmpty() ? QString() : QStringLiteral("失败原因：") + text);
}

void ItemPanel::ShowUpdateOffer(const AnsiString& text) {
  actionButton_->setToolTip(platform::ToQString(text));
}

void ItemPanel::paintEvent(QPaintEvent*) {
  // A white card with a hairline edge on the list's background.
  QPainter painter(this);
  // The whole rectangle is filled first, so the pixels outside the rounded corners are painted
  // too, as WA_OpaquePaintEvent requires.
  painter.fillRect(rect(), skin::colour::Window);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  // The half-pixel inset puts the one-pixel pen on pixel centres, which keeps the edge a crisp
  // hairline.
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  painter.fillPath(card, skin::colour::Surface);
  painter.setPen(hot_ ? QColor(190, 206, 238) : skin::colour::Border);
  painter.drawPath(card);
}

// The press is accepted here, so it does not reach the list behind the panel.
void ItemPanel::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ItemPanel::enterEvent(QEnterEvent*) {
  hot_ = true;
  update();
}

void ItemPanel::leaveEvent(QEvent*) {
  hot_ = false;
  update();
}

AnsiString ShortDescription(const AnsiString& description) {
  std::u16string wide = platform::AnsiToUtf16(description);
  // The cut counts UTF-16 units, not ANSI bytes, so it never falls inside a two-byte character. A
  // 30-character text keeps its first 22 characters; a 5-character text keeps all 5, and both get
  // "...".
  if (wide.size() > 22) wide.resize(22);
  return platform::Utf16ToAnsi(wide) + "...";
}

AnsiString IconPath(const AnsiString& iconFile) {
  AnsiString name = iconFile;
  // pos moves past each replacement, and every "png" is replaced, not only the extension:
  // "png_tool.png" becomes "jpg_tool.jpg".
  for (size_t pos = 0; (pos = name.find("png", pos)) != AnsiString::npos; pos += 3)
    name.replace(pos, 3, "jpg");
  return IconFolder() + "\\" + name;
}

void ItemPanel::SetCaption(QLabel* label, const AnsiString& text) {
  label->setText(platform::ToQString(text));
}
void ItemPanel::SetHint(QWidget* widget, const AnsiString& text) {
  skin::SetHint(widget, platform::ToQString(text));
}
AnsiString ItemPanel::Caption(const QLabel* label) { return platform::FromQString(label->text()); }
AnsiString ItemPanel::Hint(const QWidget* widget) { return platform::FromQString(skin::Hint(widget)); }
AnsiString ItemPanel::Caption(const QAbstractButton* button) { return platform::FromQString(button->text()); }
void ItemPanel::SetCaption(QAbstractButton* button, const AnsiString& text) {
  button->setText(platform::ToQString(text));
  // The button is repainted explicitly after its text changes.
  button->update();
}
