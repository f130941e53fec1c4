#include "panels/ItemPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <set>
#include <string>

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

// "slhtpcl1": the name its error texts carry, as the run log has always shown it.
ItemPanel::ItemPanel(Settings& settings, DownloadActivity& activity, QWidget* parent)
    : QWidget(parent),
      versionRequest("slhtpcl1", VersionReplyCeiling, ReplyFile, logtag::ItemVersionReplyFile,
                     logtag::ItemVersionReply, [this] { VersionRequestDone(); }),
      download(*this, settings, activity),
      settings_(settings) {
  CreateParams();
  // The panel paints every pixel of itself (the corners in the list's
  // colour), so a long list's paints need not look behind each panel.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(762, 78);
  const QString yaHei = skin::YaHei();
  iconPicture = new skin::Picture(this);
  iconPicture->setGeometry(40, 15, 41, 41);
  iconPicture->SetImage(skin::PlaceholderIcon(41));
  nameLabel = new skin::Label(this, skin::FontPt(yaHei, 10, true), skin::colour::Text);
  nameLabel->setGeometry(104, 16, 153, 20);
  versionLabel = new skin::Label(this, skin::FontPt(yaHei, 9), skin::colour::TextDim);
  versionLabel->setGeometry(288, 16, 153, 20);
  progressLabel = new skin::Label(this, skin::FontPt(yaHei, 9), skin::colour::TextDim);
  progressLabel->setGeometry(464, 27, 177, 20);
  descriptionLabel = new skin::Label(this, skin::FontPt(skin::YaHeiLight(), 9), skin::colour::TextDim);
  descriptionLabel->setGeometry(104, 40, 345, 20);
  skin::SetShowHint(descriptionLabel, true);
  actionButton = new skin::Button(this, platform::ToQString(AnsiText("下载")));
  actionButton->setGeometry(657, 23, 84, 30);
  actionButton->setEnabled(false);
  actionButton->OnClick = [this] { ActionButtonClick(); };
  checkBox = new skin::CheckBox(this);
  checkBox->setGeometry(8, 32, 17, 17);
  versionTimer.SetEnabled(false);
  versionTimer.OnTimer = [this] { StartVersionQuery(); };
  UseApplicationAntiFreeze();
}

void ItemPanel::CreateParams() { ExStyle = skin::WS_EX_COMPOSITED; }

void ItemPanel::FormShow() {
  SetCaption(versionLabel, AnsiText("正在获取版本信息"));
  LoadImage();
  versionTimer.SetEnabled(true);
}

void ItemPanel::LoadImage() {
  // The icon's name comes from the catalogue: it may point anywhere.
  constexpr size_t kMaxIconBytes = size_t{4} << 20;
  const AnsiString path = Hint(iconPicture);
  std::string bytes;
  try {
    bytes = platform::ReadFileInside(path, IconFolder(), kMaxIconBytes);
  } catch (const EFileRefused& refused) {
    static std::set<AnsiString> reported;
    if (reported.insert(path).second) WriteLog("Icon not loaded: " + refused.Message());
    return;
  }
  iconPicture->SetImage(skin::DecodeJpegBytes(std::move(bytes)));
}

void ItemPanel::ActionButtonClick() { download.Click(); }

AnsiString ItemPanel::ItemName() const { return Caption(nameLabel); }
AnsiString ItemPanel::ArchiveUrl() const { return BaseUrl + ZipName; }
AnsiString ItemPanel::Progress() const { return Caption(progressLabel); }
void ItemPanel::ShowProgress(const AnsiString& text) { SetCaption(progressLabel, text); }
void ItemPanel::EnableButton(bool enabled) { actionButton->setEnabled(enabled); }

void ItemPanel::ShowState(DownloadState state) {
  // "打开" as soon as the archive is saved; the button stays disabled until
  // the tool is in place, and reads "下载" again when the unpack failed.
  const bool open = state == DownloadState::Unpacking || state == DownloadState::Ready;
  const AnsiString caption = AnsiText(open ? "打开" : "下载");
  if (Caption(actionButton) != caption) SetCaption(actionButton, caption);
}

void ItemPanel::QueryVersionAgain() { versionTimer.SetEnabled(true); }

void ItemPanel::AskForDownloadFolder() {
  SettingsWindow* settings = new SettingsWindow(settings_, nullptr);
  if (OnSettingsWindowOpened) OnSettingsWindowOpened(settings);
  settings->show();
}

void ItemPanel::ShowFailureReason(const AnsiString& reason) {
  // The log's message in one line, shown when the pointer rests on the size.
  QString text = platform::ToQString(reason).simplified();
  progressLabel->setToolTip(text.isEmpty() ? QString() : QStringLiteral("失败原因：") + text);
}

void ItemPanel::ShowUpdateOffer(const AnsiString& text) {
  actionButton->setToolTip(platform::ToQString(text));
}

void ItemPanel::paintEvent(QPaintEvent*) {
  // A white card with a hairline edge on the list's background.
  QPainter painter(this);
  painter.fillRect(rect(), skin::colour::Window);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  painter.fillPath(card, skin::colour::Surface);
  painter.setPen(hot_ ? QColor(190, 206, 238) : skin::colour::Border);
  painter.drawPath(card);
}

void ItemPanel::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ItemPanel::enterEvent(QEnterEvent*) {
  hot_ = true;
  update();
}

void ItemPanel::leaveEvent(QEvent*) {
  hot_ = false;
  update();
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
  button->update();
}
