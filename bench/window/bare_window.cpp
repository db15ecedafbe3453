// The yardsticks for the wizard's start-up, started the same way as the
// wizard: an empty Qt window with a title, or with --label one line of
// Roboto text, which shows what drawing any text at all costs at start.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle("Bare Qt window");
  window.resize(900, 540);
  if (argc > 1 && std::strcmp(argv[1], "--label") == 0) {
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel("Orvanta Firmware Updater", &window);
    QFont font("Roboto");
    font.setPixelSize(12);
    label->setFont(font);
    layout->addWidget(label);
  }
  window.show();
  return QApplication::exec();
}
