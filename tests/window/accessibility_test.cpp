// What a screen reader finds in the window, read through Qt's accessibility
// interfaces: the window's role and name, the pictures' words, label names
// without their padding, the progress bar and the status line, the reason
// with the focused button, and the log link by keyboard.
#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "tests/window/wizard_fixture.h"
#include "ymodem_applet/engine/log_file.h"
#include "ymodem_applet/engine/logging.h"
#include "ymodem_applet/instructions.h"

namespace window_test {
namespace {

QAccessibleInterface& accessible(QObject& object) {
  QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(&object);
  if (!interface) throw std::logic_error("no accessible interface");
  return *interface;
}

std::string text_of(QObject& object, QAccessible::Text kind) {
  return accessible(object).text(kind).toStdString();
}

// The first object of `role` below `root`, depth first.
QAccessibleInterface* find_role(QAccessibleInterface& root, QAccessible::Role role) {
  for (int i = 0; i < root.childCount(); ++i) {
    QAccessibleInterface* child = root.child(i);
    if (!child) continue;
    if (child->role() == role) return child;
    if (QAccessibleInterface* found = find_role(*child, role)) return found;
  }
  return nullptr;
}

class Accessibility : public WizardTest {
 protected:
  void start_active(std::chrono::milliseconds delay = 200ms) {
    start(delay);
    QApplication::setActiveWindow(wizard->Window());
    pump_until([&] { return wizard->Window()->isActiveWindow(); }, 2s);
  }
  QWidget* focused() const { return wizard->Window()->focusWidget(); }
};

TEST_F(Accessibility, WindowPicturesAndLabelsOnEveryScreen) {
  start();
  QAccessibleInterface& window = accessible(*wizard->Window());
  EXPECT_EQ(window.role(), QAccessible::Window) << "a plain widget reads as a filler";
  EXPECT_EQ(window.text(QAccessible::Name).toStdString(), TEXT_APP);
  EXPECT_EQ(text_of(label("logo"), QAccessible::Name), "Orvanta");
  for (int value = 0; value < static_cast<int>(AppState::END_ENUM); ++value) {
    const auto state = static_cast<AppState>(value);
    SCOPED_TRACE(std::string(name(state)));
    wizard->render_screen(state);
    const ScreenState& screen = ScreenStateDict.at(state);
    const PictureText words = picture_text(screen.ImagePath().value());
    EXPECT_FALSE(words.name.empty());
    EXPECT_EQ(text_of(label("image_panel"), QAccessible::Name), words.name);
    EXPECT_EQ(text_of(label("image_panel"), QAccessible::Description), words.description);
    for (const char* padded : {"header", "instructions"}) {
      const QString words = label(padded).text().simplified();
      if (words.isEmpty()) {
        EXPECT_TRUE(accessible(label(padded)).state().invisible) << padded << " of padding alone is read";
        continue;
      }
      EXPECT_EQ(text_of(label(padded), QAccessible::Name), words.toStdString()) << padded;
    }
  }
  wizard->render_screen(AppState::WAIT_START);
  EXPECT_EQ(text_of(label("instructions"), QAccessible::Name),
            "The screen should be similar to the above image If not, please press back twice to go back two steps.");
}

// A change of the status line reaches a screen reader as a change of the
// label's name (the event itself needs a platform bridge: see the pass
// under a session bus).
TEST_F(Accessibility, ProgressIsABarThatHasTheFocusAndTheStatusIsNamed) {
  start_active();
  wizard->render_screen(AppState::UPDATING);
  QAccessibleInterface* bar = find_role(accessible(*wizard->Window()), QAccessible::ProgressBar);
  ASSERT_NE(bar, nullptr) << "no progress bar in the tree";
  ASSERT_NE(bar->valueInterface(), nullptr);
  EXPECT_TRUE(bar->state().focused) << "the focus stays on a hidden button";
  EXPECT_EQ(bar->text(QAccessible::Name).toStdString(), "Update progress");
  EXPECT_TRUE(accessible(label("status")).state().invisible) << "an empty status line is read";
  report(ProgressEvents::UPDATE_STATE, sending(1, 2));
  report(ProgressEvents::UPDATE_PP, fraction(0.8, 400, 1000));
  EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 400);
  EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), 1000);
  EXPECT_FALSE(accessible(label("status")).state().invisible);
  EXPECT_EQ(text_of(label("status"), QAccessible::Name), "Sending 1 of 2");
}

TEST_F(Accessibility, OnFailedTheFocusedButtonDescribesTheReason) {
  start_active();
  report(ProgressEvents::ABORTED, failed("The receiver cancelled the transfer"));
  ASSERT_EQ(state(), AppState::FAILED);
  ASSERT_EQ(focused(), &button("next_button"));
  const std::string description = text_of(button("next_button"), QAccessible::Description);
  EXPECT_EQ(description.rfind("An unexpected error ended the transfer (The receiver cancelled the transfer)", 0), 0u)
      << description;
  wizard->render_screen(AppState::WARNING);
  EXPECT_EQ(text_of(button("next_button"), QAccessible::Description), "") << "another screen has no reason";
}

// The focus changes a screen reader is told of, while it lives.
class FocusEvents {
 public:
  FocusEvents() {
    _instance = this;
    _previous = QAccessible::installUpdateHandler(&FocusEvents::handle);
  }
  ~FocusEvents() {
    QAccessible::installUpdateHandler(_previous);
    _instance = nullptr;
  }
  std::vector<QObject*> objects;

 private:
  static void handle(QAccessibleEvent* event) {
    if (event->type() == QAccessible::Focus && _instance) _instance->objects.push_back(event->object());
  }
  static inline FocusEvents* _instance = nullptr;
  QAccessible::UpdateHandler _previous = nullptr;
};

// Continue, pressed by key, leads to WAIT_PORT, where it cannot be pressed:
// no button takes the focus on the way, neither the disabled Continue nor
// Back, which the person did not choose; what the screen asks has it.
TEST_F(Accessibility, OnWaitPortNoButtonIsToldAsFocused) {
  start_active();
  go_to(AppState::PUT_DUT_INUP);
  ASSERT_EQ(focused(), &button("next_button"));
  FocusEvents told;
  QTest::keyClick(focused(), Qt::Key_Return);
  ASSERT_EQ(state(), AppState::WAIT_PORT);
  pump_for(100ms);
  for (QObject* object : told.objects) {
    EXPECT_NE(object, &button("back_button")) << "Back was told as focused";
    EXPECT_NE(object, &button("next_button")) << "the disabled Continue was told as focused";
  }
  EXPECT_EQ(focused(), static_cast<QWidget*>(&label("instructions")));
  for (const char* name : {"back_button", "next_button"}) {
    const QAccessible::State told = accessible(button(name)).state();
    EXPECT_FALSE(told.focused) << name << " tells that it has the focus";
  }
}

// Start, which checks the set again, has the focus and carries the reason.
TEST_F(Accessibility, OnWelcomeWithAProblemStartIsFocusedWithTheReason) {
  std::filesystem::remove(directory.path() / "firmwarebins" / "stack.bin");
  start_active();
  ASSERT_TRUE(pump_until([&] { return !text_of(button("next_button"), QAccessible::Description).empty(); }));
  const std::string description = text_of(button("next_button"), QAccessible::Description);
  EXPECT_EQ(description.rfind("No firmware files were found in ", 0), 0u) << description;
  EXPECT_NE(description.find("press Start: the set is checked again."), std::string::npos) << description;
  ASSERT_EQ(focused(), &button("next_button"));
  const std::string spoken = text_of(label("failure_reason"), QAccessible::Name);
  EXPECT_EQ(spoken.rfind("No firmware files were found in ", 0), 0u) << spoken;
  EXPECT_EQ(spoken.find("\u2060"), std::string::npos) << "the path's joiners are read: " << spoken;
}

TEST_F(Accessibility, TheLogLinkOpensByKeyboard) {
  const std::filesystem::path log = directory.path() / "state" / "updater.log";
  log_to_file(log);
  OpenedUrls opened;
  QDesktopServices::setUrlHandler("file", &opened, "open");
  start_active();
  report(ProgressEvents::ABORTED, failed("The receiver cancelled the transfer"));
  ASSERT_EQ(focused(), &button("next_button"));
  QTest::keyClick(focused(), Qt::Key_Tab);
  // The first Tab reaches the reason, which a screen reader reads; the
  // second its link.
  ASSERT_EQ(focused(), &label("failure_reason"));
  QTest::keyClick(focused(), Qt::Key_Tab);
  ASSERT_EQ(label("failure_reason").selectedText().toStdString(), "Details:");
  QTest::keyClick(focused(), Qt::Key_Return);
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(opened.urls.size(), 1u);
  EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(QString::fromStdString(log.string())));
  EXPECT_EQ(state(), AppState::FAILED) << "Enter on the link pressed no button";
}

}  // namespace
}  // namespace window_test
