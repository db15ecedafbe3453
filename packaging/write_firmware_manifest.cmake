# Run at install time, after firmwarebins has been installed to
# firmware_dir: writes SHA256SUMS there, in sha256sum's format, for the
# files the updater sends (the *.bin and *.sfb files directly in the folder
# whose names do not begin with a dot), so the updater can refuse a set that
# was damaged on its way to the user. A set without firmware files gets no
# manifest. A SHA256SUMS that came with the release in source_dir is
# installed as it is: checksums made from the installed copies would vouch
# for a copy that was already damaged when it was put there.
if(EXISTS "${source_dir}/SHA256SUMS")
  message(STATUS "Keeping the firmware set's own SHA256SUMS")
  return()
endif()
file(GLOB names LIST_DIRECTORIES false RELATIVE "${firmware_dir}" "${firmware_dir}/*.bin" "${firmware_dir}/*.sfb")
list(FILTER names EXCLUDE REGEX "^\\.")
if(NOT names)
  return()
endif()
list(SORT names)
set(manifest "")
foreach(name IN LISTS names)
  file(SHA256 "${firmware_dir}/${name}" digest)
  string(APPEND manifest "${digest}  ${name}\n")
endforeach()
message(STATUS "Installing: ${firmware_dir}/SHA256SUMS")
file(WRITE "${firmware_dir}/SHA256SUMS" "${manifest}")
