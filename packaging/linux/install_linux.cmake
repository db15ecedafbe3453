# What a Linux package installs beside the programs: the desktop entry and
# its icon, the AppStream metadata, a manual page for each program, the
# package's copyright and changelog, and the udev rule for the remote's port.
set(linux_dir ${CMAKE_CURRENT_SOURCE_DIR}/linux)
set(generated_dir ${CMAKE_CURRENT_BINARY_DIR}/linux)

install(FILES ${linux_dir}/${UPDATER_PACKAGE_NAME}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/assets/non_branded_icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME ${UPDATER_PACKAGE_NAME}.png)
install(FILES ${linux_dir}/${UPDATER_PACKAGE_NAME}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The changelog's latest entry and the metadata's latest release name the
# version being built: a package that says another would mislead.
file(STRINGS ${linux_dir}/changelog changelog_top LIMIT_COUNT 1)
file(READ ${linux_dir}/${UPDATER_PACKAGE_NAME}.metainfo.xml metainfo)
if(NOT changelog_top MATCHES "^${UPDATER_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) "
   OR NOT metainfo MATCHES "<release version=\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "packaging/linux/changelog and ${UPDATER_PACKAGE_NAME}.metainfo.xml must start with version ${PROJECT_VERSION}")
endif()

# Manual pages and the changelog go in compressed as Debian does it: at
# the highest level, with no name or time inside, so a build is repeatable.
set(compressed)
foreach(source_and_name ymodemrunner.1:ymodemrunner.1.gz ZEdiraVeviduziDidudez.1:ZEdiraVeviduziDidudez.1.gz
                        changelog:changelog.gz)
  string(REPLACE ":" ";" source_and_name ${source_and_name})
  list(GET source_and_name 0 source)
  list(GET source_and_name 1 name)
  add_custom_command(OUTPUT ${generated_dir}/${name}
                     COMMAND gzip -9nc ${linux_dir}/${source} > ${generated_dir}/${name}
                     DEPENDS ${linux_dir}/${source} VERBATIM)
  list(APPEND compressed ${generated_dir}/${name})
endforeach()
add_custom_target(linux_package_files ALL DEPENDS ${compressed})
install(FILES ${generated_dir}/ymodemrunner.1.gz ${generated_dir}/ZEdiraVeviduziDidudez.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${linux_dir}/copyright ${generated_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${UPDATER_PACKAGE_NAME})

# The udev rule matches every USB identity of remote-usb-ids. It goes below
# the prefix (/usr/lib/udev/rules.d in the package), where udev reads rules
# that packages install.
file(STRINGS ${linux_dir}/remote-usb-ids remote_usb_ids REGEX "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]:[0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
if(NOT remote_usb_ids)
  message(FATAL_ERROR "packaging/linux/remote-usb-ids lists no vendor:product")
endif()
set(UPDATER_REMOTE_MATCHES "")
foreach(id ${remote_usb_ids})
  string(REPLACE ":" ";" id ${id})
  list(GET id 0 vendor)
  list(GET id 1 product)
  string(APPEND UPDATER_REMOTE_MATCHES
         "ATTRS{idVendor}==\"${vendor}\", ATTRS{idProduct}==\"${product}\", GOTO=\"orvanta_remote\"\n")
endforeach()
configure_file(${linux_dir}/70-orvanta-remote.rules.in ${generated_dir}/70-orvanta-remote.rules @ONLY)
install(FILES ${generated_dir}/70-orvanta-remote.rules DESTINATION lib/udev/rules.d COMPONENT udev)
