# Installs beside the programs what they load at run time when built with
# MinGW-w64 against a Qt for MinGW: the Qt libraries, the plugins for the
# Windows platform, its style and the images the window shows, and the
# compiler's runtime libraries.
foreach(module Core Gui Widgets SerialPort)
  install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
foreach(plugin_and_folder QWindowsIntegrationPlugin:platforms QWindowsVistaStylePlugin:styles
                          QGifPlugin:imageformats QICOPlugin:imageformats)
  string(REPLACE ":" ";" plugin_and_folder ${plugin_and_folder})
  list(GET plugin_and_folder 0 plugin)
  list(GET plugin_and_folder 1 folder)
  install(FILES $<TARGET_FILE:Qt6::${plugin}> DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder})
endforeach()
foreach(library libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not find ${library}")
  endif()
  install(FILES ${path} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
