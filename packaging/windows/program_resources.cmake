# Both Windows programs say what they are: version information (product,
# version, company, description, copyright) that Explorer's Properties show,
# the icon, and an application manifest (DPI awareness, the Windows versions
# they were made for). MSVC's linker writes a manifest of its own and merges
# the one given as a source into it; MinGW-w64's takes it as a resource.
function(add_program_resources target description)
  set(UPDATER_PROGRAM ${target})
  set(UPDATER_FILE_DESCRIPTION ${description})
  set(UPDATER_ICON ${CMAKE_CURRENT_SOURCE_DIR}/windows/orvanta-updater.ico)
  set(manifest ${CMAKE_CURRENT_SOURCE_DIR}/windows/program.manifest)
  if(MSVC)
    set(UPDATER_MANIFEST_RESOURCE "")
    target_sources(${target} PRIVATE ${manifest})
  else()
    set(UPDATER_MANIFEST_RESOURCE "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${manifest}\"")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS "${manifest};${UPDATER_ICON}")
endfunction()

add_program_resources(ymodemrunner "Orvanta Update Tool: the update wizard")
add_program_resources(ZEdiraVeviduziDidudez "Orvanta Update Tool: the command-line transfer tool")
