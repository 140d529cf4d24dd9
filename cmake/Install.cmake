# What `cmake --install` puts in place, and the Debian package CPack builds from it
# (scripts/package). Paths follow the desktop's usual places under the prefix.
include(GNUInstallDirs)

set(PELAGOR_APP_ID org.pelagor.Pelagor)
set(PELAGOR_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS pelagor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PELAGOR_PACKAGING_DIR}/${PELAGOR_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PELAGOR_PACKAGING_DIR}/${PELAGOR_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PELAGOR_PACKAGING_DIR}/${PELAGOR_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The man page goes in compressed, as Debian keeps them (-n: no name or time inside, so that the
# same source always gives the same bytes).
set(PELAGOR_MAN_GZ ${CMAKE_CURRENT_BINARY_DIR}/pelagor.1.gz)
add_custom_command(OUTPUT ${PELAGOR_MAN_GZ}
                   COMMAND gzip -9 -n -c ${PELAGOR_PACKAGING_DIR}/pelagor.1 > ${PELAGOR_MAN_GZ}
                   DEPENDS ${PELAGOR_PACKAGING_DIR}/pelagor.1 VERBATIM)
add_custom_target(pelagor_man ALL DEPENDS ${PELAGOR_MAN_GZ})
install(FILES ${PELAGOR_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The example entry lists, for a first try of the import.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ejemplos/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pelagor/ejemplos)

# The Debian package. The libraries the program links come from dpkg-shlibdeps; those it loads
# by name or whose data it reads are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelagor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pelagor")
set(CPACK_PACKAGE_CONTACT "Pelagor <pelagor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Competiciones de apnea indoor, de la inscripción a la clasificación")
set(CPACK_PACKAGE_DESCRIPTION
    "Pelagor lleva una competición de apnea indoor: modalidades, participantes y marcas\n\
anunciadas, start list cronometrada, resultados con puntos y tarjetas, clasificaciones,\n\
hojas impresas, archivos CSV y XLSX, pantalla del locutor y copias de seguridad.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libxlsxwriter is opened with dlmopen (libxlsxwriter.so.4); the voice's data is read by eSpeak NG.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libxlsxwriter4, espeak-ng-data")
# Qt's own Spanish texts (print dialog, preview) and the fonts the sheets are measured with.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
