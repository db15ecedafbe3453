#include "ymodem_applet/window/failure_text.h"

#include <QString>
#include <QUrl>

#include "ymodem/utf8_path.h"

// The path breaks nowhere, not even after a slash or a drive's colon: it
// goes to the next line whole. A label's rich text wraps inside a no-wrap
// span all the same, so every place where a line may break is joined.
QString unbreakable(const QString& path) {
  static const QString BREAK_AFTER = QStringLiteral("/\\:-._");
  QString joined;
  for (const QChar c : path) {
    joined += c == u' ' ? QChar(0x00A0) : c;
    if (BREAK_AFTER.contains(c)) joined += QChar(0x2060);  // word joiner
  }
  return joined;
}

QString reason_markup(const std::string& sentence, const std::optional<std::filesystem::path>& log_file) {
  QString markup = QString::fromStdString(sentence).toHtmlEscaped();
  if (!log_file) return markup;
  const QString path = QString::fromStdString(ymodem::utf8_text(*log_file));
  return markup + QStringLiteral(" <a href=\"%1\">Details:</a> %2")
                      .arg(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                           unbreakable(path).toHtmlEscaped());
}
