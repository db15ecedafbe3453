// The light palette with dark-blue accents, the fonts and the button style.
// Fusion is the one built-in style that draws with the palette alone on
// every platform, so the look is the same on Windows and Linux.
#include "ymodem_applet/window/theme.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QString>
#include <QStyleFactory>

#include "ymodem_applet/instructions.h"
#include "ymodem_applet/engine/qtext.h"

namespace {

QColor colour(std::string_view name) { return QColor(to_qstring(name)); }

QPalette light_palette() {
  const QColor ink("#1A2233");
  QPalette palette;
  // White, so that the busy animation's white background blends in.
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, ink);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, QColor("#EEF2F8"));
  palette.setColor(QPalette::Text, ink);
  palette.setColor(QPalette::Button, QColor("#E4E8EF"));
  palette.setColor(QPalette::ButtonText, ink);
  palette.setColor(QPalette::Highlight, colour(theme::ACCENT));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, colour(theme::ACCENT));
  palette.setColor(QPalette::ToolTipBase, Qt::white);
  palette.setColor(QPalette::ToolTipText, ink);
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, colour(theme::TEXT_DISABLED));
  }
  return palette;
}

}  // namespace

void apply_light_dark_blue_theme() {
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setPalette(light_palette());
}

QFont make_font(const FontRequest& request) {
  const QString family = to_qstring(request.family);
  QFont font(family);
  font.setPixelSize(request.pixel_size);
  // Looked up in the list of families itself: QFontDatabase::hasFamily
  // also resolves aliases through the font configuration, which costs a
  // millisecond for each name, and the names asked for here are no aliases.
  const QStringList families = QFontDatabase::families();
  const auto installed = [&](const QString& name) { return families.contains(name, Qt::CaseInsensitive); };
  const qsizetype space = family.lastIndexOf(' ');
  if (!installed(family) && space > 0 && installed(family.left(space))) {
    font.setFamily(family.left(space));
    font.setStyleName(family.mid(space + 1));
  }
  return font;
}

QString button_style() {
  // The focus ring is the rounded border itself, drawn thicker, with the
  // padding reduced by as much, so the button keeps its size; the style's
  // own rectangular focus frame would cut into the rounding.
  return QStringLiteral(
             "QPushButton { background-color: %1; color: #FFF; border: 1px solid %2; border-radius: 20px;"
             " min-height: 38px; min-width: 108px; padding: 0px 16px; outline: none; }"
             "QPushButton:focus { border: 3px solid %5; min-height: 34px; min-width: 104px; padding: 0px 14px; }"
             "QPushButton:hover { background-color: %3; }"
             "QPushButton:pressed { background-color: %2; }"
             "QPushButton:disabled { background-color: %1; color: %4; border-color: %1; }")
      .arg(to_qstring(BUTTON_COLOUR), to_qstring(theme::ACCENT), to_qstring(theme::ACCENT_HOVER),
           to_qstring(theme::BUTTON_TEXT_DISABLED), to_qstring(theme::FOCUS_RING));
}
