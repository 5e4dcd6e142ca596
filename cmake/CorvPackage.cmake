# Installation beyond the programs (each area installs its own program into
# CMAKE_INSTALL_BINDIR) and the Debian package built from it by CPack:
#   cmake --build build --target package   ->  build/<package>_<version>_<arch>.deb
# The emulator, the tests, the fuzzers and the benchmarks install nothing, so
# none of them reaches the package.

set(CORV_PACKAGE_NAME corv-tools)
set(CORV_MAINTAINER "Corv developers <corv-dev@example.org>"
    CACHE STRING "Maintainer of the Debian package: name and address")
# udev reads /usr/lib/udev/rules.d, never the multiarch library folder that
# CMAKE_INSTALL_LIBDIR names on Debian.
set(CORV_UDEV_RULES_DIR lib/udev/rules.d
    CACHE STRING "Folder of the udev rule, relative to the install prefix")

# A side-by-side install (`cmake --install build --prefix /opt/corv`) gets
# the work folder <prefix>/tmp beside its bin folder, as the build tree has
# it. It is a component of its own that the package leaves out, and an
# install into /usr never makes it: a system install must not create
# /usr/tmp, and its programs use <device root>/work instead.
set(CORV_SIDE_BY_SIDE_COMPONENT side_by_side)
install(CODE [[
  if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/tmp")
  endif()
]] COMPONENT ${CORV_SIDE_BY_SIDE_COMPONENT})

set(CORV_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(CORV_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
set(CORV_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CORV_PACKAGE_NAME})
file(MAKE_DIRECTORY ${CORV_PACKAGING_OUT}/man)

# Debian compresses manual pages and changelogs with gzip -9n: no name and no
# time stamp in the header, so the same text gives the same bytes.
find_program(CORV_GZIP gzip REQUIRED)
function(corv_gzip_file source output)
  get_filename_component(plain ${output} NAME_WLE)
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${folder}/${plain}
    COMMAND ${CORV_GZIP} -9nf ${folder}/${plain}
    DEPENDS ${source}
    VERBATIM)
endfunction()

set(CORV_MAN_PAGES CorvCfgTool CorvCtl)
if(TARGET CorvConfigTool)
  list(APPEND CORV_MAN_PAGES CorvConfigTool)
endif()
set(CORV_PACKAGING_FILES)
foreach(page ${CORV_MAN_PAGES})
  configure_file(${CORV_PACKAGING_DIR}/man/${page}.1.in ${CORV_PACKAGING_OUT}/man/${page}.1.src
                 @ONLY)
  corv_gzip_file(${CORV_PACKAGING_OUT}/man/${page}.1.src ${CORV_PACKAGING_OUT}/man/${page}.1.gz)
  list(APPEND CORV_PACKAGING_FILES ${CORV_PACKAGING_OUT}/man/${page}.1.gz)
  install(FILES ${CORV_PACKAGING_OUT}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

configure_file(${CORV_PACKAGING_DIR}/changelog.in ${CORV_PACKAGING_OUT}/changelog.src @ONLY)
corv_gzip_file(${CORV_PACKAGING_OUT}/changelog.src ${CORV_PACKAGING_OUT}/doc/changelog.gz)
list(APPEND CORV_PACKAGING_FILES ${CORV_PACKAGING_OUT}/doc/changelog.gz)
configure_file(${CORV_PACKAGING_DIR}/copyright.in ${CORV_PACKAGING_OUT}/doc/copyright @ONLY)
install(FILES ${CORV_PACKAGING_OUT}/doc/copyright ${CORV_PACKAGING_OUT}/doc/changelog.gz
        DESTINATION ${CORV_DOC_DIR})

install(FILES ${CORV_PACKAGING_DIR}/CorvCtl.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME CorvCtl)
install(FILES ${PROJECT_SOURCE_DIR}/udev/70-corv-sensor.rules DESTINATION ${CORV_UDEV_RULES_DIR})

# The desktop entry and its icon, written by the build from the drawing the
# program shows (ProgramIcon), at the hicolor theme's usual sizes.
if(TARGET CorvConfigTool)
  set(CORV_ICON_NAME corvconfigtool)
  set(CORV_ICON_SIZES 16 22 24 32 48 64 128 256)
  add_executable(corv_icon_files ${CORV_PACKAGING_DIR}/IconFiles.cpp)
  target_link_libraries(corv_icon_files PRIVATE corv_desktop)
  set_target_properties(corv_icon_files PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                   ${CORV_PACKAGING_OUT})
  set(CORV_ICON_FILES)
  foreach(size ${CORV_ICON_SIZES})
    list(APPEND CORV_ICON_FILES
         ${CORV_PACKAGING_OUT}/icons/${size}x${size}/apps/${CORV_ICON_NAME}.png)
  endforeach()
  add_custom_command(
    OUTPUT ${CORV_ICON_FILES}
    # A sanitizer build's leak report about the toolkit must not fail the build.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:corv_icon_files> ${CORV_PACKAGING_OUT}/icons ${CORV_ICON_NAME}
            ${CORV_ICON_SIZES}
    DEPENDS corv_icon_files
    VERBATIM)
  list(APPEND CORV_PACKAGING_FILES ${CORV_ICON_FILES})
  install(DIRECTORY ${CORV_PACKAGING_OUT}/icons/
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor)
  install(FILES ${CORV_PACKAGING_DIR}/CorvConfigTool.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
endif()

add_custom_target(corv_packaging_files ALL DEPENDS ${CORV_PACKAGING_FILES})

# A stripped install (install/strip, the package) also drops the compiler's
# .comment and .note sections, which no one reads, as Debian's own strip step
# does. Install rules of the areas run before this one.
set(CORV_PROGRAMS)
foreach(program CorvCfgTool CorvCtl CorvConfigTool)
  if(TARGET ${program})
    list(APPEND CORV_PROGRAMS ${program})
  endif()
endforeach()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${CORV_PROGRAMS})
      execute_process(
        COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
        RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"cannot strip \${program}\")
      endif()
    endforeach()
  endif()
")

# The Debian package: one .deb holding every install rule above.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${CORV_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Corv developers")
set(CPACK_PACKAGE_CONTACT ${CORV_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CORV_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Every install rule but the side-by-side work folder: those of the default
# component, which every rule without a COMPONENT of its own belongs to.
if(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME)
  set(CORV_PACKAGE_COMPONENT ${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME})
else()
  set(CORV_PACKAGE_COMPONENT Unspecified)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};${CORV_PACKAGE_COMPONENT};/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the libraries cannot say: the desktop program starts only with a Qt
# platform plugin, which libqt6gui6 merely recommends. dpkg-shlibdeps adds
# the libraries' packages to this line.
if(TARGET CorvConfigTool)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tools for Tarn fingerprint sensors")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Query and change the configuration of a fingerprint sensor of the Tarn\n"
    "family attached by USB, by an RS-232 line or through the local device\n"
    "service: serial number, device type, firmware and board revision, active\n"
    "policy, RS-232 baud rate, template extractor and default timeout.\n"
    "\n"
    "The package holds the console tool CorvCfgTool, CorvCtl (a command line\n"
    "onto the device calls: listing, reading and writing sensor files, reset,\n"
    "diagnostics archive), the desktop program CorvConfigTool, and a udev rule\n"
    "that lets the seated user and the plugdev group open USB sensors.")
include(CPack)
