// The widgets of the wizard's screen, their places on the window's grid,
// and one screen of the screen table drawn on them.
#include "ymodem_applet/window/screen_view.h"

#include <QColor>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <utility>
#include <vector>

#include "ymodem/utf8_path.h"
#include "ymodem_applet/engine/logging.h"
#include "ymodem_applet/engine/qtext.h"
#include "ymodem_applet/instructions.h"
#include "ymodem_applet/window/busyanimation.h"
#include "ymodem_applet/window/failure_text.h"
#include "ymodem_applet/window/progress_panel.h"
#include "ymodem_applet/window/theme.h"
#include "ymodem_applet/window/window_images.h"
#include "ymodem_applet/window/windowgeometry.h"

namespace {

constexpr int WINDOW_WIDTH = 900;
constexpr int WINDOW_HEIGHT = 540;
constexpr int IMAGE_PANEL_WIDTH = 600;
// As tall as the pictures, so that the window with its title bar fits a
// 1366 x 768 screen at 125 % above a panel.
constexpr int IMAGE_PANEL_HEIGHT = 270;
constexpr int LOGO_MARGIN = 20;
constexpr int LOGO_MARGIN_VERTICAL = 10;
constexpr int BOTTOM_MARGIN = 12;
constexpr int INSTRUCTION_ROW = 4;
// The reason wraps at the image panel's width, a few pixels under the
// instruction's text.
constexpr int REASON_WIDTH = IMAGE_PANEL_WIDTH;
constexpr int REASON_GAP = 4;

// Where an instruction's text lies among its lines: the text is framed by
// blank lines above and below, which the reason may take.
struct InstructionLines {
  int total = 1;
  int leading_blank = 0;  // blank lines above the text
  int text_end = 0;       // the lines up to the text's last one
};

InstructionLines lines_of(const QString& text) {
  const QStringList lines = text.split('\n');
  InstructionLines result{static_cast<int>(lines.size()), 0, 0};
  bool text_seen = false;
  for (int i = 0; i < lines.size(); ++i) {
    if (lines[i].trimmed().isEmpty()) {
      if (!text_seen) ++result.leading_blank;
      continue;
    }
    text_seen = true;
    result.text_end = i + 1;
  }
  return result;
}

// A label's text, and the name a screen reader reads for it: without the
// line breaks and blanks that pad it on screen. A change of name is told to
// a screen reader, which so reads a changed status. A label of padding
// alone is hidden, keeping its place, so that a screen reader skips it.
void show_text(QLabel& label, const QString& text) {
  label.setText(text);
  const QString spoken = text.simplified();
  label.setAccessibleName(spoken);
  label.setVisible(!spoken.isEmpty());
}

void show_picture_text(QLabel& label, std::string_view image_name) {
  const PictureText words = picture_text(image_name);
  label.setAccessibleName(to_qstring(words.name));
  label.setAccessibleDescription(to_qstring(words.description));
}

void set_text_colour(QLabel& label, std::string_view colour) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, QColor(to_qstring(colour)));
  label.setPalette(palette);
}

}  // namespace

ScreenView::ScreenView(QWidget& window, Commands commands) : _window(window) {
  start_first_pictures();
  build_widgets(commands);
  show_logo();
  _animation = std::make_unique<BusyAnimation>(*_image_panel);
}

ScreenView::~ScreenView() = default;

// Once the widgets are in place, the window's size is fixed, so that it can
// neither be resized nor maximised into a half-empty window: 900 pixels
// across, and 540 down or, where the screen's content needs more, as many
// as it needs; a reason takes room inside the content, never more. Then it
// is placed, knowing how tall it is.
void ScreenView::settle_window() {
  _window.setFixedSize(WINDOW_WIDTH, std::max(WINDOW_HEIGHT, _window.minimumSizeHint().height()));
  place_on_screen(_window, CenterWindowToDisplay(_window, WINDOW_WIDTH, WINDOW_HEIGHT));
}

// The logo and the first screen's picture are read while the fonts load
// and the widgets are made, and taken once they are.
void ScreenView::start_first_pictures() {
  const ScreenState& first = ScreenStateDict.at(AppState::WELCOME);
  _first_pictures = std::make_unique<ImagesAhead>(
      std::vector<ImagesAhead::Request>{{BRANDED_LOGO, std::nullopt}, {first.ImagePath().value(), first.ImageSize()}},
      _window.devicePixelRatio());
}

QPixmap ScreenView::picture(std::string_view image_name, std::optional<PixelSize> resize) {
  if (_first_pictures) {
    if (std::optional<QPixmap> made = _first_pictures->take(image_name, resize)) return std::move(*made);
  }
  return displayable_image(image_name, _window.devicePixelRatio(), resize);
}

// Before the first screen's picture: a start without pictures names the
// logo, the window's topmost picture.
void ScreenView::show_logo() {
  _logo->setPixmap(picture(BRANDED_LOGO));
  show_picture_text(*_logo, BRANDED_LOGO);
}

void ScreenView::build_widgets(const Commands& commands) {
  _grid = new QGridLayout(&_window);
  _grid->setSpacing(0);
  // Only a strip along the bottom, so nothing sits on the window's edge.
  _grid->setContentsMargins(0, 0, 0, BOTTOM_MARGIN);
  // No row or column stretches: the grid keeps the size of its contents,
  // in the top-left corner where the logo belongs.
  _grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // A grid has no margins per cell, and a label's own margins do not count
  // towards the size it asks for; a box around the logo carries them.
  auto* logo_box = new QWidget(&_window);
  auto* logo_margins = new QHBoxLayout(logo_box);
  logo_margins->setContentsMargins(LOGO_MARGIN, LOGO_MARGIN_VERTICAL, 0, LOGO_MARGIN_VERTICAL);
  _logo = new QLabel(logo_box);
  _logo->setObjectName("logo");
  logo_margins->addWidget(_logo);
  _grid->addWidget(logo_box, 0, 0, 1, 2, Qt::AlignCenter);

  const QFont text_font = make_font(TEXT_FONT);
  const QFont button_font = make_font(BUTTON_FONT);
  _bold_label = add_text_label("header", make_font(HEADING_FONT), 1);
  _image_panel = new QLabel(&_window);
  _image_panel->setObjectName("image_panel");
  _image_panel->setFixedSize(IMAGE_PANEL_WIDTH, IMAGE_PANEL_HEIGHT);
  _image_panel->setAlignment(Qt::AlignCenter);
  _grid->addWidget(_image_panel, 2, 2, 2, 3, Qt::AlignCenter);
  add_instruction_area(text_font);
  _status_label = add_text_label("status", text_font, BUTTON_DEFAULT_ROW);
  set_text_colour(*_status_label, STATUS_COLOUR);

  // Made after the status line, so they are drawn over it in the row they share.
  _next_button = add_button("next_button", button_font, commands.next, 4);
  _back_button = add_button("back_button", button_font, commands.back, 3);
  _back_button->setEnabled(false);
  // Enter and Return press the focused button, and Next when none has the
  // focus; Tab goes from left to right.
  _back_button->setAutoDefault(true);
  _next_button->setAutoDefault(true);
  _next_button->setDefault(true);
  QWidget::setTabOrder(_back_button, _next_button);
  QWidget::setTabOrder(_next_button, _failure_label);
}

QLabel* ScreenView::add_text_label(const char* name, const QFont& font, int row) {
  auto* label = new QLabel(&_window);
  label->setObjectName(name);
  QSizePolicy keeps_place = label->sizePolicy();
  keeps_place.setRetainSizeWhenHidden(true);
  label->setSizePolicy(keeps_place);
  label->setFont(font);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  _grid->addWidget(label, row, 2, 1, 3, Qt::AlignCenter);
  return label;
}

// The instructions and the reason share one place in the grid, as tall as
// the tallest instruction, so that the layout is the same on every screen
// whatever the reason's length; fit_reason() arranges the two.
void ScreenView::add_instruction_area(const QFont& font) {
  _instruction_area = new QWidget(&_window);
  _instructions_label = new QLabel(_instruction_area);
  QSizePolicy keeps_place = _instructions_label->sizePolicy();
  keeps_place.setRetainSizeWhenHidden(true);
  _instructions_label->setSizePolicy(keeps_place);
  _instructions_label->setObjectName("instructions");
  _instructions_label->setFont(font);
  _instructions_label->setTextFormat(Qt::PlainText);
  _instructions_label->setAlignment(Qt::AlignCenter);
  // Counted in lines, not laid out: laying out every text would hold up the
  // first paint. fit_reason() widens the place for a wider instruction.
  std::ptrdiff_t lines = 1;
  for (const auto& [state, screen] : ScreenStateDict) {
    lines = std::max(lines, std::ranges::count(screen.Instruction(), '\n') + 1);
  }
  _instruction_area->setFixedSize(REASON_WIDTH, static_cast<int>(lines) * _instructions_label->fontMetrics().lineSpacing());
  _grid->addWidget(_instruction_area, INSTRUCTION_ROW, 2, 2, 3, Qt::AlignCenter);

  _failure_label = new QLabel(_instruction_area);
  _failure_label->setObjectName("failure_reason");
  _failure_label->setFont(font);
  set_text_colour(*_failure_label, FAILURE_COLOUR);
  _failure_label->setTextFormat(Qt::RichText);
  _failure_label->setWordWrap(true);
  _failure_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // A person can copy a command or a path out of it and open the log file
  // from it, by mouse, or by keyboard after Next (Tab, then Enter); a click
  // leaves the keyboard's focus on Next.
  _failure_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                          Qt::LinksAccessibleByKeyboard);
  _failure_label->setFocusPolicy(Qt::TabFocus);
  QObject::connect(_failure_label, &QLabel::linkActivated, _failure_label,
                   [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
  _progress = std::make_unique<ProgressPanel>(*_instruction_area, font);
}

// The reason, or the transfer's progress, takes the place of the
// instruction's blank lines under its text; where it needs more room, the
// text moves up into its blank lines above. Without either the instruction
// stands centred in its place.
void ScreenView::fit_reason() {
  const QSize text = _instructions_label->sizeHint();
  if (text.width() > _instruction_area->width() || text.height() > _instruction_area->height()) {
    _instruction_area->setFixedSize(_instruction_area->size().expandedTo(text));
  }
  const QSize area = _instruction_area->size();
  const InstructionLines lines = lines_of(_instructions_label->text());
  const int line_height = text.height() / std::max(1, lines.total);
  const int text_top = (area.height() - text.height()) / 2;
  const int text_bottom = text_top + lines.text_end * line_height;
  const bool progress = !_progress->widget().isHidden();
  QWidget& under_text = progress ? _progress->widget() : *_failure_label;
  const int reason_height = progress                           ? _progress->widget().sizeHint().height()
                            : _failure_label->text().isEmpty() ? 0
                                                               : _failure_label->heightForWidth(REASON_WIDTH);
  const int lacking = reason_height == 0 ? 0 : reason_height + REASON_GAP - (area.height() - text_bottom);
  const int shift = std::clamp(lacking, 0, lines.leading_blank * line_height);
  _instructions_label->setGeometry((area.width() - text.width()) / 2, text_top - shift, text.width(), text.height());
  const int reason_top = std::min(text_bottom - shift + REASON_GAP, area.height() - reason_height);
  under_text.setGeometry((area.width() - REASON_WIDTH) / 2, reason_top, REASON_WIDTH, reason_height);
}

QPushButton* ScreenView::add_button(const char* name, const QFont& font, std::function<void()> command, int column) {
  auto* button = new QPushButton(&_window);
  button->setObjectName(name);
  button->setFont(font);
  button->setStyleSheet(button_style());
  QObject::connect(button, &QPushButton::clicked, button, std::move(command));
  _grid->addWidget(button, BUTTON_DEFAULT_ROW, column, Qt::AlignCenter);
  return button;
}

void ScreenView::render(AppState state, std::chrono::milliseconds countdown) {
  const ScreenState& screen = ScreenStateDict.at(state);
  const std::string_view image = screen.ImagePath().value();
  debug_trace(image);
  show_status({});
  _failure_label->clear();
  // Out of the focus chain while it has nothing to say.
  _failure_label->hide();
  _next_button->setAccessibleDescription(QString());
  show_text(*_instructions_label, to_qstring(screen.Instruction()));
  if (state == AppState::UPDATING) {
    _progress->start(countdown);
  } else {
    _progress->hide();
  }
  fit_reason();
  show_text(*_bold_label, to_qstring(screen.Header()));
  const ButtonVisual& back = screen.BackButton();
  if (!back.Text().empty()) debug_trace(std::to_string(back.YGrid()) + " " + std::to_string(back.XGrid()));
  // A focused button that is disabled hands the focus to the next one in
  // the chain, which a screen reader then announces: Back, on WAIT_PORT,
  // though the person pressed Continue. So the focus goes first to where
  // it is to stay.
  if (screen.NextButton().Text().empty() || screen.NextButton().Enable() != "enabled") focus_without_next();
  place_button(*_back_button, back);
  place_button(*_next_button, screen.NextButton());
  focus_next_button();
  // After the texts, so that on the first screen the picture has been
  // made meanwhile.
  _image_panel->setPixmap(picture(image, screen.ImageSize()));
  show_picture_text(*_image_panel, image);
  // The pictures made ahead serve the first screen alone.
  _first_pictures.reset();
  if (state == AppState::UPDATING) {
    _animation->start(image_resource_path(image));
  } else if (state == AppState::COMPLETED || state == AppState::FAILED) {
    _animation->stop();
  }
}

void ScreenView::place_button(QPushButton& button, const ButtonVisual& visual) {
  _grid->removeWidget(&button);
  if (visual.Text().empty()) {
    button.hide();
    return;
  }
  button.setEnabled(visual.Enable() == "enabled");
  button.setText(to_qstring(visual.Text()));
  _grid->addWidget(&button, visual.YGrid(), visual.XGrid(), Qt::AlignCenter);
  button.show();
}

// Space, Enter and Return then press Next. Where Next cannot be pressed no
// button keeps the focus, so that a key meant for Next presses nothing else:
// a screen reader is then led to what the screen is about, the transfer's
// progress, why Start cannot be pressed, or what the person is asked to do.
void ScreenView::focus_next_button() {
  if (!_next_button->isHidden() && _next_button->isEnabled()) {
    _next_button->setFocus(Qt::OtherFocusReason);
  } else {
    focus_without_next();
  }
}

void ScreenView::focus_without_next() {
  if (!_progress->widget().isHidden()) {
    _progress->focus();
  } else if (!_failure_label->text().isEmpty()) {
    _failure_label->setFocus(Qt::OtherFocusReason);
  } else {
    _instructions_label->setFocus(Qt::OtherFocusReason);
  }
}

// The status line's changes reach a screen reader as changes of its name.
void ScreenView::show_status(std::string_view text) { show_text(*_status_label, to_qstring(text)); }

// A screen reader reads the reason with the button that has the focus.
void ScreenView::show_reason(const std::string& sentence) {
  const std::optional<std::filesystem::path> log = log_file_path();
  _failure_label->setText(reason_markup(sentence, log));
  // Read without the joiners that keep the path on one line.
  _failure_label->setAccessibleName(
      to_qstring(sentence + (log ? " Details: " + ymodem::utf8_text(*log) : std::string())));
  _failure_label->show();
  _next_button->setAccessibleDescription(to_qstring(sentence));
  fit_reason();
}

void ScreenView::show_replug_hint() {
  show_text(*_instructions_label, to_qstring(TEXT_PLUG_IN_AGAIN));
  fit_reason();
}

void ScreenView::refuse_next() {
  _next_button->setEnabled(false);
  focus_next_button();
}

void ScreenView::stop_animation() { _animation->stop(); }

void ScreenView::refresh() {
  // Lays out, then carries out at once only the drawing that is pending,
  // without running other events: a progress fraction, which changes
  // nothing on screen, costs no repaint of the whole window.
  _grid->activate();
  QCoreApplication::sendPostedEvents(&_window, QEvent::UpdateRequest);
}
