// The busy animation: which frames the ticks show, how a stop and a
// restart behave, and that no frame replaces a result screen's image.
#include <QLabel>

#include "tests/window/wizard_fixture.h"
#include "ymodem_applet/window/busyanimation.h"

namespace window_test {
namespace {

int frame_shown(const QLabel& panel) {
  const std::string shown = shown_image(panel);
  if (shown.rfind("frame ", 0) != 0) return -1;
  return std::stoi(shown.substr(6));
}

// Ticks are called directly here, so no timer runs and the order is exact.
TEST(BusyAnimationTicks, CycleThroughTheFirst36Frames) {
  const struct {
    int frames;
    const char* what;
  } gifs[]{
      {40, "frames from 36 on are never shown"},
      {36, "exactly as many frames as the cycle"},
      {10, "a short GIF holds its last frame until the wrap"},
  };
  for (const auto& gif : gifs) {
    SCOPED_TRACE(gif.what);
    QLabel panel;
    BusyAnimation animation(panel);
    animation.start(test_gif(gif.frames));
    std::vector<int> shown{frame_shown(panel)};
    GifFrames frames(test_gif(gif.frames));
    for (int tick = 1; tick < 80; ++tick) {
      animation.load_next_gif(frames);
      shown.push_back(frame_shown(panel));
    }
    for (int tick = 0; tick < 80; ++tick) {
      EXPECT_EQ(shown[tick], std::min(tick % MAX_GIF_FRAME, gif.frames - 1)) << "tick " << tick;
    }
  }
}

TEST(BusyAnimationTicks, RunByThemselvesUntilStopped) {
  QLabel panel;
  BusyAnimation animation(panel);
  animation.start(test_gif(40));
  ASSERT_TRUE(pump_until([&] { return frame_shown(panel) >= 3; }, 5s));
  animation.stop();
  const int last = frame_shown(panel);
  pump_for(250ms);
  EXPECT_EQ(frame_shown(panel), last);
}

TEST(BusyAnimationTicks, RestartCarriesOnFromTheNextFrame) {
  const struct {
    int ticks_before_stop;
    int first_of_next_run;
  } runs[]{{4, 5}, {35, 0}};
  for (const auto& run : runs) {
    QLabel panel;
    BusyAnimation animation(panel);
    GifFrames frames(test_gif(40));
    animation.start(test_gif(40));
    for (int tick = 0; tick < run.ticks_before_stop; ++tick) animation.load_next_gif(frames);
    animation.stop();
    animation.start(test_gif(40));
    EXPECT_EQ(frame_shown(panel), run.first_of_next_run) << run.ticks_before_stop;
  }
}

// A restart while the stopped run's tick is still pending must not leave two
// chains of ticks running, which would play the animation twice as fast.
TEST(BusyAnimationTicks, QuickRestartKeepsOneChain) {
  QLabel panel;
  BusyAnimation animation(panel);
  animation.start(test_gif(40));
  animation.stop();
  animation.start(test_gif(40));
  const int first = frame_shown(panel);
  pump_for(500ms);
  const int advanced = (frame_shown(panel) - first + MAX_GIF_FRAME) % MAX_GIF_FRAME;
  // One chain gives about 10 ticks in 500 ms, two about 20.
  EXPECT_GE(advanced, 1);
  EXPECT_LE(advanced, 14);
}

class WindowAnimation : public WizardTest {};

TEST_F(WindowAnimation, ResultScreenKeepsItsImage) {
  const struct {
    ProgressEvents event;
    AppState result;
    const char* image;
  } results[]{
      {ProgressEvents::SUCCESS, AppState::COMPLETED, "thumbsup.png"},
      {ProgressEvents::ABORTED, AppState::FAILED, "updatefailed.png"},
  };
  for (const auto& result : results) {
    SCOPED_TRACE(result.image);
    start();
    wizard->render_screen(AppState::UPDATING);
    ASSERT_TRUE(pump_until([&] { return frame_shown(label("image_panel")) >= 2; }, 5s));
    report(result.event, result.event == ProgressEvents::SUCCESS ? finished() : failed("Timed out"));
    EXPECT_EQ(state(), result.result);
    pump_for(300ms);
    EXPECT_EQ(shown(), result.image);
    wizard.reset();
  }
}

TEST_F(WindowAnimation, SecondRunResumesTheFrameIndex) {
  start();
  wizard->render_screen(AppState::UPDATING);
  EXPECT_EQ(shown(), "frame 0");
  ASSERT_TRUE(pump_until([&] { return frame_shown(label("image_panel")) >= 3; }, 5s));
  const int last = frame_shown(label("image_panel"));
  report(ProgressEvents::SUCCESS, finished());
  ASSERT_EQ(shown(), "thumbsup.png");
  wizard->render_screen(AppState::UPDATING);
  EXPECT_EQ(shown(), "frame " + std::to_string(last + 1));
}

}  // namespace
}  // namespace window_test
