// The window on a screen scaled to 200 %: pictures with a file of twice
// the size beside them are drawn from it at their own size, the others
// from their own file, and the window, taller than the screen, keeps its
// title bar on it.
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

#include "tests/window/wizard_fixture.h"
#include "ymodem_applet/window/window_images.h"
#include "ymodem_applet/window/windowgeometry.h"

namespace window_test {
namespace {

constexpr QRgb SHARP = qRgb(250, 10, 10);

class ScaledScreen : public WizardTest {
 protected:
  ScaledScreen() {
    write_picture("welcomecropped@2x.png", {80, 40});
    write_picture("TransparentLogo@2x.png", {80, 40});
    // Not twice the picture's size: the picture itself is shown.
    write_picture("warning@2x.png", {60, 30});
    std::filesystem::copy_file(test_gif(40, 48), directory.assets() / "ajax-loader-cropped@2x.gif");
  }
  void write_picture(const char* name, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(SHARP);
    ASSERT_TRUE(image.save(QString::fromStdString((directory.assets() / name).string())));
  }
};

struct Shown {
  const char* what;
  double ratio;
  QSize device_pixels;
  std::string picture;  // shown_image()'s name, or "sharp" for the @2x fill
};

void expect_shown(const QLabel& label, const Shown& expected) {
  SCOPED_TRACE(expected.what);
  const QPixmap pixmap = label.pixmap();
  EXPECT_EQ(pixmap.devicePixelRatio(), expected.ratio);
  EXPECT_EQ(pixmap.size(), expected.device_pixels);
  const bool sharp = pixmap.toImage().pixel(0, 0) == SHARP;
  EXPECT_EQ(sharp ? "sharp" : shown_image(label), expected.picture);
}

TEST_F(ScaledScreen, PicturesFromTheirDoubleDensityFilesAtTheirOwnSize) {
  start();
  ASSERT_EQ(wizard->Window()->devicePixelRatio(), 2.0) << "the screen is not scaled";
  expect_shown(label("logo"), {"logo", 2, {80, 40}, "sharp"});
  expect_shown(label("image_panel"), {"welcome", 2, {80, 40}, "sharp"});
  wizard->render_screen(AppState::WARNING);
  expect_shown(label("image_panel"), {"@2x file of the wrong size", 1, {40, 20}, "warning.png"});
  wizard->render_screen(AppState::PUT_DUT_INUP);
  expect_shown(label("image_panel"), {"no @2x file", 1, {40, 20}, "remoteinupc.png"});
  wizard->render_screen(AppState::UPDATING);
  expect_shown(label("image_panel"), {"busy animation", 2, {48, 48}, "frame 0"});
}

// Between 1 and 2 the picture comes at the screen's own pixels; above 2
// the @2x file is the sharpest there is.
TEST_F(ScaledScreen, EachRatioGetsItsOwnPixels) {
  const struct {
    double ratio;
    double pixmap_ratio;
    QSize device_pixels;
  } ratios[]{{1.0, 1.0, {40, 20}}, {1.5, 1.5, {60, 30}}, {2.0, 2.0, {80, 40}}, {3.0, 2.0, {80, 40}}};
  for (const auto& r : ratios) {
    const QPixmap pixmap = displayable_image("welcomecropped.png", r.ratio);
    EXPECT_EQ(pixmap.devicePixelRatio(), r.pixmap_ratio) << r.ratio;
    EXPECT_EQ(pixmap.size(), r.device_pixels) << r.ratio;
    EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(40, 20)) << r.ratio;
  }
}

TEST_F(ScaledScreen, TallerThanTheScreenKeepsItsTitleBarOnIt) {
  start();
  QWidget& window = *wizard->Window();
  const QRect available = window.screen()->availableGeometry();
  ASSERT_LT(available.height(), window.height());
  const WindowGeometry placed = CenterWindowToDisplay(window, 900, 540);
  EXPECT_LT(placed.y, available.top()) << "the placement alone would hide the title bar";
  EXPECT_EQ(window.pos(), QPoint(placed.x, available.top()));
  EXPECT_EQ(window.width(), 900);
}

}  // namespace
}  // namespace window_test
