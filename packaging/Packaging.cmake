# What `cmake --install` puts on the system, and the Debian package made from it with CPack.
# Included from the top CMakeLists.txt after the program's targets exist.
include(GNUInstallDirs)

set(VISTREL_APP_ID io.github.vistrel.Vistrel)
set(_pkg_dir ${CMAKE_CURRENT_LIST_DIR})
set(_pkg_out ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS vistrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The windows' module, where the binary looks for it (its folder's ../<libdir>/vistrel).
install(TARGETS vistrel_window LIBRARY DESTINATION ${VISTREL_MODULE_DIR})

# No Path= in the entry: started from a menu the program runs in the home folder, which is where
# it reads and writes its files.
install(FILES ${_pkg_dir}/${VISTREL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

configure_file(${_pkg_dir}/${VISTREL_APP_ID}.metainfo.xml.in
               ${_pkg_out}/${VISTREL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_pkg_out}/${VISTREL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES ${_pkg_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual page, made at build time from the command line's help texts (cli/).
install(FILES ${VISTREL_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The menu icon is the program's own window icon, written out as a 32 x 32 PNG and as an SVG
# of the same pixels, so that both stay the picture the program shows.
add_executable(vistrel_icon_export ${_pkg_dir}/IconExport.cpp)
target_link_libraries(vistrel_icon_export PRIVATE vistrel_appcore Qt6::Gui)
set_target_properties(vistrel_icon_export PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${_pkg_out})
set(_icon_png ${_pkg_out}/icons/32x32/${VISTREL_APP_ID}.png)
set(_icon_svg ${_pkg_out}/icons/scalable/${VISTREL_APP_ID}.svg)
add_custom_command(
  OUTPUT ${_icon_png} ${_icon_svg}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_pkg_out}/icons/32x32 ${_pkg_out}/icons/scalable
  COMMAND vistrel_icon_export ${_icon_png} ${_icon_svg}
  DEPENDS vistrel_icon_export
  COMMENT "Writing the menu icons"
  VERBATIM)
add_custom_target(vistrel_icons ALL DEPENDS ${_icon_png} ${_icon_svg})
install(FILES ${_icon_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
install(FILES ${_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vistrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vistrel developers")
set(CPACK_PACKAGE_CONTACT "Vistrel developers <maintainers@vistrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "camera capture and AVI playback tool")
# Lines of a Debian long description; CPack indents them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Vistrel shows a live camera preview, captures a clip of 1 to 30 seconds into"
  "an AVI file and stores single frames as bitmap files. It plays the clip back"
  "in the same window, steps through it frame by frame with a slider and stores"
  "the frame on screen. Without a camera a built-in test-pattern camera stands"
  "in. All files are written to the folder the program is started from."
  "."
  "The same program works from scripts without a display: vistrel frame stores"
  "the exact frame K of an AVI file as the window does, vistrel info and count"
  "describe a file, vistrel capture records a timed clip from a camera.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the shared libraries the binary really links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The toolkit's text comes nearest the design in DejaVu Sans Condensed; other faces stand in.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-dejavu-extra)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
