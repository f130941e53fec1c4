#pragma once
// The toolkit's buttons: image buttons drawn from their pictures, the
// skinned push button, the check box and the link button. Each reports a
// click through the toolkit's clicked signal and through OnClick.
#include <QAbstractButton>
#include <QImage>
#include <functional>

namespace skin {

// A button drawn from a picture file. A picture three times as wide as high
// holds the normal, hot and pressed faces side by side; any other picture is
// drawn on a flat hot/pressed fill. Without a picture (missing or unreadable
// file) a plain flat button is drawn; it works all the same.
class ImageButton : public QAbstractButton {
 public:
  explicit ImageButton(QWidget* parent);

  // Loads the picture from a host path; false (and no picture) when it cannot.
  bool LoadPicture(const QString& hostPath);
  void SetPicture(const QImage& picture);
  bool HasPicture() const { return !picture_.isNull(); }
  // The fills used when the picture has a single face (a red one suits close).
  void SetStateFills(const QColor& hot, const QColor& down);

  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  QImage picture_;
  QColor hotFill_, downFill_;
  bool hot_ = false;
};

// The skinned push button: caption, enabled state and click.
class Button : public QAbstractButton {
 public:
  Button(QWidget* parent, const QString& caption);

  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  bool hot_ = false;
};

// The skinned check box: a box with a tick, no caption.
class CheckBox : public QAbstractButton {
 public:
  explicit CheckBox(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  bool hot_ = false;
};

// A link: a caption with a hand cursor that changes colour under the mouse.
// A caption too long for the button is drawn smaller, then elided; the full
// caption is then its tooltip.
class LinkButton : public QAbstractButton {
 public:
  LinkButton(QWidget* parent, const QFont& font, const QColor& idle, const QColor& hover);

  std::function<void()> OnClick;
  bool IsHot() const { return hot_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  QColor idle_, hover_;
  bool hot_ = false;
};

}  // namespace skin
