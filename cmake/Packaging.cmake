# What a system installation adds beside the programs (man pages, shell completions, desktop
# entry, icons, AppStream metainfo, the package's documents) and the Debian package that CPack
# makes of it (`./zelvo package`).
include(GNUInstallDirs)

set(ZELVO_RESOURCES ${PROJECT_SOURCE_DIR}/resources)
set(ZELVO_GENERATED ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${ZELVO_GENERATED}/man ${ZELVO_GENERATED}/icons)

# Man pages: scdoc sources in docs/man, built and compressed as Debian keeps them.
find_program(ZELVO_SCDOC scdoc)
find_program(ZELVO_GZIP gzip REQUIRED)
set(ZELVO_MAN_PAGES)
if(ZELVO_SCDOC)
  foreach(page zelvo-convert zelvo)
    set(out ${ZELVO_GENERATED}/man/${page}.1.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${ZELVO_SCDOC} < ${PROJECT_SOURCE_DIR}/docs/man/${page}.1.scd > ${ZELVO_GENERATED}/man/${page}.1
      COMMAND ${ZELVO_GZIP} -9nf ${ZELVO_GENERATED}/man/${page}.1
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page}.1.scd
      COMMENT "Man page ${page}(1)" VERBATIM)
    list(APPEND ZELVO_MAN_PAGES ${out})
  endforeach()
  install(FILES ${ZELVO_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "scdoc not found: the man pages are not built")
endif()

# Icons: the SVG source, and PNGs of the usual sizes drawn from it.
find_program(ZELVO_RSVG rsvg-convert)
set(ZELVO_ICON_SVG ${ZELVO_RESOURCES}/icons/zelvo-audio-converter.svg)
set(ZELVO_ICON_PNGS)
if(ZELVO_RSVG)
  foreach(size 16 24 32 48 64 128 256 512)
    set(out ${ZELVO_GENERATED}/icons/${size}/zelvo-audio-converter.png)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELVO_GENERATED}/icons/${size}
      COMMAND ${ZELVO_RSVG} -w ${size} -h ${size} -o ${out} ${ZELVO_ICON_SVG}
      DEPENDS ${ZELVO_ICON_SVG} COMMENT "Icon ${size}x${size}" VERBATIM)
    list(APPEND ZELVO_ICON_PNGS ${out})
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(STATUS "rsvg-convert not found: only the SVG icon is installed")
endif()
add_custom_target(zelvo_system_files ALL DEPENDS ${ZELVO_MAN_PAGES} ${ZELVO_ICON_PNGS})

install(FILES ${ZELVO_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${ZELVO_RESOURCES}/zelvo-audio-converter.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZELVO_RESOURCES}/org.example.zelvo.AudioConverter.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${ZELVO_RESOURCES}/completion/zelvo-convert.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zelvo-convert)
install(FILES ${ZELVO_RESOURCES}/completion/_zelvo-convert
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# "zelvo" starts the window, as zelvo(1) says; the window's man page answers to both names.
if(ZELVO_BUILD_APP)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK ZelvoAudioConverter \"\${bin}/zelvo\" SYMBOLIC)
    set(man \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
    if(EXISTS \"\${man}/zelvo.1.gz\")
      file(CREATE_LINK zelvo.1.gz \"\${man}/ZelvoAudioConverter.1.gz\" SYMBOLIC)
    endif()")
endif()

# The package's own documents, where Debian keeps them.
set(ZELVO_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/zelvo)
string(TIMESTAMP ZELVO_BUILD_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${ZELVO_RESOURCES}/debian/changelog.in ${ZELVO_GENERATED}/changelog @ONLY)
add_custom_command(OUTPUT ${ZELVO_GENERATED}/changelog.gz
  COMMAND ${ZELVO_GZIP} -9nkf ${ZELVO_GENERATED}/changelog
  DEPENDS ${ZELVO_GENERATED}/changelog VERBATIM)
add_custom_target(zelvo_changelog ALL DEPENDS ${ZELVO_GENERATED}/changelog.gz)
install(FILES ${ZELVO_RESOURCES}/debian/copyright DESTINATION ${ZELVO_DOCDIR})
install(FILES ${ZELVO_GENERATED}/changelog.gz DESTINATION ${ZELVO_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/SCALE.md DESTINATION ${ZELVO_DOCDIR})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Zelvo developers <zelvo@zelvo.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch audio converter (MP3, WMA, WAV, Ogg Vorbis, FLAC)")
set(CPACK_PACKAGE_DESCRIPTION
"Zelvo Audio Converter lists audio files (MP3, WAV, WMA, Ogg Vorbis, FLAC,
AAC/MP4) in a Qt window and converts them into MP3, WMA, WAV, Ogg Vorbis or
FLAC, keeping their tags. The command-line converter zelvo-convert shares its
engine and converts whole folders, several files at a time.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zelvo.example.org/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Linked libraries (Qt, TagLib, FFmpeg under the Windows Media stand-in, the C++ run time) are
# found by dpkg-shlibdeps. The codec libraries the programs open by soname at run time are named
# here; scripts/check-package.sh checks that every soname in the sources has its package listed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libmp3lame0, libvorbis0a, libvorbisenc2, libvorbisfile3, libogg0, libflac12, libfaad2, \
libtagc0, libsdl2-2.0-0, libmpg123-0, libopusfile0, libopusenc0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils")
include(CPack)
