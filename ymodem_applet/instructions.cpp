// The screen table, one row per wizard state, and the buttons that only
// one or two screens show.
#include "ymodem_applet/instructions.h"

namespace {

// A lone button stands in the middle of the three content columns.
constexpr ButtonVisual StartButton{"Start", 3, BUTTON_DEFAULT_ROW};
// Shown but not pressable: the wizard leaves WAIT_PORT by itself once the
// remote's port appears.
constexpr ButtonVisual WaitPortNextButton{"Continue", 4, BUTTON_DEFAULT_ROW, false};
// Takes the same column and row as WaitPortNextButton, so the forward button keeps its place when
// WAIT_PORT gives way to WAIT_START; without the final false it is not marked unpressable.
constexpr ButtonVisual UpdateButton{"Update", 4, BUTTON_DEFAULT_ROW};
// Shared by FAILED and COMPLETED, which both hide the back button, hence the middle column of a
// lone button.
constexpr ButtonVisual UpdateNextRemoteButton{"Update next remote", 3, BUTTON_DEFAULT_ROW};

}  // namespace

// Looks up the texts that stand for a picture by its image name. The table is built on the first
// call and kept for the rest of the program. Its keys are views that own no characters, so the
// image names must outlive it; they are compared by content, so a caller may pass an equal string
// from elsewhere.
PictureText picture_text(std::string_view image_name) {
  static const std::map<std::string_view, PictureText> TEXTS{
      {BRANDED_LOGO, {"Orvanta", "The Orvanta logo."}},
      {IMAGE_WELCOME, {"A remote and a laptop", "A remote beside a laptop that downloads an update for it."}},
      {IMAGE_WARNING, {"Warning", "A warning sign with a clock: the remote's time will be reset."}},
      {IMAGE_DUT_INUP,
       {"Update mode steps", "The remote's menu button, then the steps Menu, Remote, Update and Confirm."}},
      {IMAGE_PLUGIN, {"The remote plugged in", "A remote connected to a laptop with a USB cable."}},
      {IMAGE_WAIT_START,
       {"The remote in update mode",
        "The remote's screen in update mode: a download sign, UPDATE MODE, and Waiting for connection."}},
      {IMAGE_UPDATING, {"Busy", "A turning circle of dots: the update is under way."}},
      {IMAGE_FAILED, {"Update failed", "A remote with a warning on its screen and a red cross."}},
      {IMAGE_COMPLETE, {"Update done", "A thumbs up with a green tick."}},
  };
  const auto found = TEXTS.find(image_name);
  // A picture without a row here gets default-constructed texts instead of an error, so a
  // forgotten row goes unnoticed at run time.
  return found == TEXTS.end() ? PictureText{} : found->second;
}

// Each row gives the text, the picture, an optional value that no screen here sets, the back
// button, the forward button and the title. UPDATING hides both buttons and leaves the title out,
// so that screen offers no button to press during a transfer. The map is const, so operator[]
// cannot be used on it: look states up with at() or find(), and give a new AppState its row here.
const std::map<AppState, ScreenState> ScreenStateDict{
    {AppState::WELCOME, ScreenState(TEXT_WELCOME, IMAGE_WELCOME, std::nullopt, HideButtonState, StartButton,
                                    "Orvanta Firmware Updater\n")},
    {AppState::WARNING,
     ScreenState(TEXT_WARNING, IMAGE_WARNING, std::nullopt, DefaultBackButton, DefaultNextButton, "Important!\n")},
    {AppState::PUT_DUT_INUP,
     ScreenState(TEXT_DUT_INUP, IMAGE_DUT_INUP, std::nullopt, DefaultBackButton, DefaultNextButton,
                 "Activate update mode on the remote, following these steps:\n")},
    {AppState::WAIT_PORT, ScreenState(TEXT_PLUG_IN, IMAGE_PLUGIN, std::nullopt, DefaultBackButton, WaitPortNextButton,
                                      "Connect the remote to computer using a USB-A to USB-C cable\n")},
    {AppState::WAIT_START, ScreenState(TEXT_WAIT_START, IMAGE_WAIT_START, std::nullopt, DefaultBackButton, UpdateButton,
                                       "Please verify remote is in update mode\n")},
    {AppState::UPDATING, ScreenState(TEXT_UPDATING, IMAGE_UPDATING, std::nullopt, HideButtonState, HideButtonState)},
    {AppState::FAILED, ScreenState(TEXT_FAILED, IMAGE_FAILED, std::nullopt, HideButtonState, UpdateNextRemoteButton,
                                   "Whoops! We couldn't complete the update!\n")},
    {AppState::COMPLETED,
     ScreenState(TEXT_SUCCESS, IMAGE_COMPLETE, std::nullopt, HideButtonState, UpdateNextRemoteButton,
                 "The firmware has been successfully transferred to your remote.\n PLEASE WAIT WHILE YOUR "
                 "REMOTE UPDATES.")},
};
