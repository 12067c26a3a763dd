# Run by CPack after it has installed Orielux into its staging tree and
# before it builds the .deb: adds what Debian asks of every package and a
# plain `cmake --install` does not lay down. Debian wants the man page and
# the changelog compressed (gzip -9n: no name, no time stamp, so the same
# tree gives the same bytes) and the licence as a machine-readable
# copyright file.

set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(source "${CPACK_ORIELUX_SOURCE_DIR}")
set(doc "${root}/usr/share/doc/orielux")
if(NOT EXISTS "${root}/usr/bin/orielux")
  message(FATAL_ERROR "deb_staging: no usr/bin/orielux under the staging tree ${root}")
endif()

function(gzip_in_place file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "deb_staging: gzip ${file} failed")
  endif()
endfunction()

file(GLOB manpages "${root}/usr/share/man/man*/*")
foreach(page IN LISTS manpages)
  if(NOT page MATCHES "\\.gz$")
    gzip_in_place("${page}")
  endif()
endforeach()

# A package of our own making is a native one: its changelog is changelog.gz.
file(MAKE_DIRECTORY "${doc}")
configure_file("${source}/packaging/changelog" "${doc}/changelog" COPYONLY)
gzip_in_place("${doc}/changelog")

# LICENSE is the one copy of the licence; the copyright file quotes it.
file(STRINGS "${source}/LICENSE" licence)
set(holders "")
set(text "")
set(blank_run TRUE)
foreach(line IN LISTS licence)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(holders "${CMAKE_MATCH_1}")
  elseif(line STREQUAL "MIT License")
  elseif(line STREQUAL "")
    if(NOT blank_run)
      string(APPEND text " .\n")
    endif()
    set(blank_run TRUE)
  else()
    string(APPEND text " ${line}\n")
    set(blank_run FALSE)
  endif()
endforeach()
if(holders STREQUAL "")
  message(FATAL_ERROR "deb_staging: no \"Copyright (c)\" line in LICENSE")
endif()
file(WRITE "${doc}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: Orielux\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holders}\n"
  "License: Expat\n"
  "${text}")
