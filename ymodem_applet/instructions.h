// What the wizard says and shows: the instruction texts, the image file
// names, the window's fixed title, icon, logo and button colour, and the
// screen table that maps each wizard state to its screen.
#pragma once

#include <map>
#include <string_view>

#include "ymodem_applet/appenum.h"
#include "ymodem_applet/screenconstants.h"

// The leading and trailing line breaks, and the lines holding one space,
// are blank lines that frame the instruction under the image.
inline constexpr std::string_view TEXT_WELCOME =
    "\nFollow instructions on screen\n Please have a data-capable USB-A to USB-C cable ready. \n DO NOT "
    "PLUG IN REMOTE UNTIL INSTRUCTED, IF YOU HAVE PLUGGED IN YOUR REMOTE, PLEASE DISCONNECT\n\n";
inline constexpr std::string_view TEXT_WARNING =
    "\nBy performing this update, your Orvanta remote time will be reset. \n You will need to set the "
    "time after the update. \n\n\n";
inline constexpr std::string_view TEXT_DUT_INUP = "\nMenu > Remote > Update > Confirm \n And press continue. \n\n\n";
inline constexpr std::string_view TEXT_PLUG_IN = "\nThe app will auto detect the connection \n \n \n \n";
// TEXT_PLUG_IN once WAIT_PORT has waited a while: a remote plugged in
// before that screen counts as present, until it is plugged in again.
inline constexpr std::string_view TEXT_PLUG_IN_AGAIN =
    "\nThe app will auto detect the connection \n If the remote is already plugged in, unplug the cable and plug it "
    "in again. \n \n \n";
inline constexpr std::string_view TEXT_WAIT_START =
    "\nThe screen should be similar to the above image\n If not, please press back twice to go back two "
    "steps.\n\n\n";
inline constexpr std::string_view TEXT_UPDATING =
    "\nTransferring firmware to the remote. \n Please wait a moment. \n \n\n";
inline constexpr std::string_view TEXT_SUCCESS =
    "\nYou may unplug the remote. The remote will appear frozen for about 90s while it updates. \n The "
    "screen will flash a few times. \n Once completed, confirm the version is 1.8.0 and set time.\n\n";
inline constexpr std::string_view TEXT_FAILED =
    "\nPlease wait for remote to return to main \n menu before trying again!\n \n\n";

// The status line while the remote has not answered for a while; the
// sender goes on waiting and trying.
inline constexpr std::string_view TEXT_NOT_ANSWERING = "The remote is not answering yet. Still waiting for it…";

inline constexpr std::string_view IMAGE_WELCOME = "welcomecropped.png";
inline constexpr std::string_view IMAGE_WARNING = "warning.png";
inline constexpr std::string_view IMAGE_DUT_INUP = "remoteinupc.png";
inline constexpr std::string_view IMAGE_PLUGIN = "remote_plug_laptop.png";
inline constexpr std::string_view IMAGE_WAIT_START = "updatescreen.png";
// The one animated image: the busy animation plays its frames.
inline constexpr std::string_view IMAGE_UPDATING = "ajax-loader-cropped.gif";
inline constexpr std::string_view IMAGE_FAILED = "updatefailed.png";
inline constexpr std::string_view IMAGE_COMPLETE = "thumbsup.png";

inline constexpr std::string_view TEXT_APP = "Orvanta Update Tool";
inline constexpr std::string_view FAV_ICON = "non_branded_icon.png";
inline constexpr std::string_view BRANDED_LOGO = "TransparentLogo.png";
inline constexpr std::string_view BUTTON_COLOUR = "#a9a9a9";

// What a picture shows, for a screen reader: a short name and a sentence.
struct PictureText {
  std::string_view name;
  std::string_view description;
};
// The words of each picture of the window, the logo's included; a picture
// not in the table gets empty ones.
PictureText picture_text(std::string_view image_name);

// One screen for every state from WELCOME to COMPLETED; END_ENUM has none.
extern const std::map<AppState, ScreenState> ScreenStateDict;
