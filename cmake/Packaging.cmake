# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: what the programs' own install rules leave out (manual
# pages, icons at every size, the AppStream entry, copyright and changelog)
# and the CPack settings. scripts/package runs cpack in a configured tree.

set(VORMAND_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(VORMAND_PACKAGE_MAINTAINER "Zorv Software <packages@zorv.example>"
  CACHE STRING "Maintainer field of the Debian package")
set(VORMAND_APPSTREAM_ID org.zorv.vormand)

# Files under /usr/share are world-readable, folders 0755, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Manual pages and the changelog, gzip'd reproducibly (-n: no name or time).
find_program(VORMAND_GZIP gzip REQUIRED)
set(generated ${CMAKE_BINARY_DIR}/packaging)
set(man_pages ${CMAKE_SOURCE_DIR}/cli/vormand-cli.1 ${VORMAND_PACKAGING_DIR}/vormand.1
  ${VORMAND_PACKAGING_DIR}/vormand-decode.1)
set(packaging_outputs)
foreach(page ${man_pages})
  get_filename_component(name ${page} NAME)
  add_custom_command(OUTPUT ${generated}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
    COMMAND ${VORMAND_GZIP} -9nc ${page} > ${generated}/${name}.gz
    DEPENDS ${page} VERBATIM)
  list(APPEND packaging_outputs ${generated}/${name}.gz)
  install(FILES ${generated}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_command(OUTPUT ${generated}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
  COMMAND ${VORMAND_GZIP} -9nc ${VORMAND_PACKAGING_DIR}/changelog > ${generated}/changelog.gz
  DEPENDS ${VORMAND_PACKAGING_DIR}/changelog VERBATIM)
list(APPEND packaging_outputs ${generated}/changelog.gz)

# The icon at the usual hicolor sizes, drawn from the SVG (app/ installs the
# SVG itself and the 256-pixel picture the window uses).
find_program(VORMAND_RSVG_CONVERT rsvg-convert)
if(VORMAND_RSVG_CONVERT)
  foreach(size 16 22 24 32 48 64 128 512)
    set(png ${generated}/icons/${size}x${size}/vormand.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/icons/${size}x${size}
      COMMAND ${VORMAND_RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
              ${CMAKE_SOURCE_DIR}/app/resources/vormand.svg
      DEPENDS ${CMAKE_SOURCE_DIR}/app/resources/vormand.svg VERBATIM)
    list(APPEND packaging_outputs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(STATUS "rsvg-convert not found: only the 256-pixel and scalable icons are installed")
endif()
add_custom_target(vormand_packaging_files ALL DEPENDS ${packaging_outputs})

install(FILES ${VORMAND_PACKAGING_DIR}/${VORMAND_APPSTREAM_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${VORMAND_PACKAGING_DIR}/copyright ${generated}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vormand)

# One package with what a user runs; headers and library name links
# (component devel) stay out.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vormand)
set(CPACK_PACKAGE_VENDOR "Zorv Software")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VORMAND_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Vormand;Unspecified;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/deb)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "recover deleted photos, documents and other files")
# The summary above is the synopsis line; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vormand finds and restores deleted files on memory cards, USB sticks and
disks. A fast scan reads the file system's own records of deleted files
(FAT12, FAT16, FAT32, exFAT and NTFS) and brings back names, folders and
sizes; a full scan examines every cluster of any volume for the beginnings of
known file formats and carves the files out. The damaged volume is only ever
read.
.
The package holds the desktop wizard (vormand), the command-line program
(vormand-cli) and the recovery engine (libkolvex).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VORMAND_PACKAGE_MAINTAINER})
# Linked libraries come from dpkg-shlibdeps; the run path leads it to the
# package's own libraries, which need no dependency.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What is loaded as a plugin or used by name is invisible to dpkg-shlibdeps:
# the wizard's SVG pictures need Qt's SVG image plugin; the player, TIFF
# previews and the wizard's font are welcome but not required.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "qt6-image-formats-plugins, fonts-roboto-unhinted, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav")
include(CPack)
