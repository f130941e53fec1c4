/*
 * Tests of the skin widgets and the JPEG loading behind them. The scroll bar tests trace which
 * position changes reach OnChange. The scroll box tests check how the inner bar's position moves
 * child widgets and how the lowest child limits it. The image button tests read the face for each
 * state from a three-pixel strip and route a click handler's error to the application handler. The
 * JPEG tests decode the resource pictures from the source tree and check that loading rereads the
 * file every time.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ErrorHandler.h"
#include "platform/formats/Jpeg.h"
#include "skin/Buttons.h"
#include "skin/Pictures.h"
#include "skin/ScrollBar.h"
#include "skin/ScrollBox.h"
#include "support/TempFolder.h"

namespace {

// Reads the whole file as bytes; a missing file gives an empty string.
std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// FENWIX_SOURCE_DIR must be defined by the build so the tests find the resource folder.
const std::filesystem::path kRes = std::filesystem::path(FENWIX_SOURCE_DIR) / "res";

// Trace on range 0..50: 70 becomes 50 (reported); 90 is also 50 (not reported); -5 becomes 0; 30;
// SetMax(20) pulls 30 in to 20; SetMax(905) leaves 20. That gives four reports.
TEST(ScrollBar, PositionsAreClampedAndOnlyRealChangesAreReported) {
  skin::ScrollBar bar(nullptr);
  bar.SetRange(0, 50);
  std::vector<int> changes;
  bar.OnChange = [&] { changes.push_back(bar.Position()); };
  bar.SetPosition(70);  // clamped to the maximum
  bar.SetPosition(90);  // clamped again: unchanged, nothing reported
  bar.SetPosition(-5);
  bar.SetPosition(30);
  bar.SetMax(20);  // a smaller range pulls the position in
  bar.SetMax(905);
  EXPECT_EQ(changes, (std::vector<int>{50, 0, 30, 20}));
  EXPECT_EQ(bar.Position(), 20);
}

// The limit is the lowest child's bottom minus the box height: 95 + 78 = 173, less 100 gives 73.
// The bar's maximum of 185 does not raise it.
TEST(ScrollBox, ContentScrollsByTheInnerBarUpToItsLowestChild) {
  skin::ScrollBox box(nullptr);
  box.resize(300, 100);
  QWidget first(&box), second(&box);
  first.setGeometry(25, 5, 200, 78);
  second.setGeometry(25, 95, 200, 78);
  box.show();
  skin::ScrollBar* inner = box.VertScrollBar();
  inner->SetMax(185);
  EXPECT_EQ(box.ContentLimit(), 173 - 100);
  inner->SetPosition(40);
  EXPECT_EQ(first.y(), 5 - 40);
  EXPECT_EQ(second.y(), 95 - 40);
  inner->SetPosition(185);  // no further than the bottom of the lowest child
  EXPECT_EQ(inner->Position(), 73);
  EXPECT_EQ(second.geometry().bottom() + 1, box.height());
  // At height 400 all 173 pixels fit, the limit drops to 0, and both the position and the children
  // go back.
  box.resize(300, 400);  // all content fits now: back to the top
  EXPECT_EQ(inner->Position(), 0);
  EXPECT_EQ(first.y(), 5);
}

// Children move by the position even before the box is shown.
TEST(ScrollBox, AHiddenBoxMovesItsChildrenAsWell) {
  skin::ScrollBox box(nullptr);
  box.resize(300, 100);
  QWidget child(&box);
  child.setGeometry(25, 95, 200, 78);
  box.VertScrollBar()->SetMax(185);
  box.VertScrollBar()->SetPosition(40);
  EXPECT_EQ(child.y(), 95 - 40);
  box.show();
  box.VertScrollBar()->SetPosition(60);
  EXPECT_EQ(child.y(), 95 - 60);
  // The inner bar is not among the moved children: it stays at y 0.
  EXPECT_EQ(box.VertScrollBar()->y(), 0);  // the inner bar stays where it is
}

// The strip's three pixels are the normal, hot and pressed faces; the centre pixel of the 27-pixel
// button shows which face is drawn.
TEST(ImageButton, FacesFollowTheStateAndAMissingPictureStillClicks) {
  QImage strip(3, 1, QImage::Format_RGB32);
  strip.setPixel(0, 0, qRgb(10, 10, 10));     // normal
  strip.setPixel(1, 0, qRgb(120, 120, 120));  // hot
  strip.setPixel(2, 0, qRgb(250, 250, 250));  // pressed
  skin::ImageButton button(nullptr);
  button.resize(27, 27);
  button.SetPicture(strip);
  auto centre = [&] { return button.grab().toImage().pixel(13, 13); };
  EXPECT_EQ(centre(), qRgb(10, 10, 10));
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(&button, &enter);
  EXPECT_EQ(centre(), qRgb(120, 120, 120));
  button.setDown(true);
  EXPECT_EQ(centre(), qRgb(250, 250, 250));
  button.setDown(false);

  // A failed load leaves no picture, yet clicking still calls OnClick once.
  EXPECT_FALSE(button.LoadPicture(QStringLiteral("/nonexistent/close.png")));
  EXPECT_FALSE(button.HasPicture());
  int clicks = 0;
  button.OnClick = [&] { ++clicks; };
  button.click();
  EXPECT_EQ(clicks, 1);
}

// The exception thrown in OnClick does not escape click(); it reaches the installed handler, which
// is reset afterwards so later tests get the default.
TEST(ImageButton, AnErrorFromTheClickHandlerGoesToTheApplicationHandler) {
  skin::ImageButton button(nullptr);
  std::vector<std::string> classes;
  platform::SetUnhandledErrorHandler([&](const Exception& e) { classes.push_back(e.ClassName()); });
  button.OnClick = [] { throw EJPEG("JPEG error #53"); };
  button.click();
  platform::SetUnhandledErrorHandler(nullptr);
  EXPECT_EQ(classes, std::vector<std::string>{"EJPEG"});
}

// The decoded data holds three bytes per pixel, 171 × 621 × 3, and equals the compiled-in copy.
TEST(Jpeg, DecodesOurPicturesAndRefusesOtherData) {
  const platform::RgbImage column = platform::DecodeJpeg(ReadBytes(kRes / "builtin" / "column.jpg"));
  EXPECT_EQ(column.width, 171);
  EXPECT_EQ(column.height, 621);
  EXPECT_EQ(column.rgb.size(), 171u * 621u * 3u);
  const QImage builtIn = skin::BuiltInColumnPicture();
  EXPECT_EQ(builtIn.size(), QSize(171, 621));
  EXPECT_EQ(skin::ToImage(column), builtIn);  // the compiled-in copy is that picture

  const std::string png = ReadBytes(kRes / "Res" / "close.png");
  // Empty data, a GIF header and a PNG file must each raise EJPEG whose message starts with "JPEG
  // error #".
  for (const std::string& bad : {std::string(), std::string("GIF89a"), png}) {
    try {
      platform::DecodeJpeg(bad);
      // Reached only when decoding did not throw.
      ADD_FAILURE() << "decoded " << bad.size() << " bytes";
    } catch (const EJPEG& e) {
      EXPECT_EQ(e.Message().rfind("JPEG error #", 0), 0u) << e.Message();
    }
  }
}

// Pictures of the same content share their decoding, but the file is what
// counts every time: a replaced file shows its new picture, a removed or
// spoilt one raises as before.
TEST(Jpeg, LoadingFollowsTheFileEachTime) {
  testsupport::TempFolder dir;
  const std::string path = dir.File("icon.jpg");
  auto put = [&](const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  const std::string chart = ReadBytes(kRes / "Res" / "icon" / "chart.jpg");
  const std::string clock = ReadBytes(kRes / "Res" / "icon" / "clock.jpg");

  // Loading the same bytes twice gives equal images; the new bytes of a replaced file must give a
  // different image.
  put(chart);
  const QImage first = skin::LoadJpeg(path);
  EXPECT_EQ(skin::LoadJpeg(path), first);
  put(clock);
  const QImage second = skin::LoadJpeg(path);
  EXPECT_EQ(second, skin::ToImage(platform::DecodeJpeg(clock)));
  EXPECT_NE(second, first);
  // Bad content raises EJPEG, and a removed file raises EFileError, even though this path loaded
  // before.
  put("GIF89a not a jpeg");
  EXPECT_THROW(skin::LoadJpeg(path), EJPEG);
  std::filesystem::remove(path);
  EXPECT_THROW(skin::LoadJpeg(path), EFileError);
}

}  // namespace
