# The wizard window (screen table, main window, busy animation) and the
# windowed program built on it.

add_library(window STATIC
  appview.cpp
  busyanimation.cpp
  failure_text.cpp
  progress_event_queue.cpp
  instructions.cpp
  mainwindow.cpp
  theme.cpp
  window_images.cpp
  windowgeometry.cpp
)
target_link_libraries(window PUBLIC engine Qt6::Gui Qt6::Widgets)

qt_add_executable(ymodemrunner ${PROJECT_SOURCE_DIR}/ymodemrunner.cpp)
target_link_libraries(ymodemrunner PRIVATE window)
# A desktop program on Windows: no console window beside the wizard.
set_target_properties(ymodemrunner PROPERTIES WIN32_EXECUTABLE ON)

