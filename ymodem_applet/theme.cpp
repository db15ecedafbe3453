// The light palette with dark-blue accents. Fusion is the one built-in
// style that draws with the palette alone on every platform, so the look is
// the same on Windows and Linux.
#include "ymodem_applet/theme.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyleFactory>

#include "ymodem_applet/qtext.h"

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
