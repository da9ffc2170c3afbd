# Installation and the Debian packages (scripts/package runs CPack on this).
#
# Two packages, each a CPack component:
#   lingora        /usr/lib/lingora/{Voxilo,data/app.so}: the host finds the application beside
#                  itself (its own /proc/self/exe), and the application carries its QML modules and
#                  assets as resources; /usr/bin/lingora starts it, /usr/bin/lingora-cli; the menu
#                  entry, icons, AppStream metainfo, manual pages and bash completion.
#   voxilo-server  /usr/bin/voxilo-server, its systemd user unit, an example configuration, manual
#                  page and bash completion.
# Nothing installed refers to the build tree: the programs link only Debian's libraries (no RPATH).
# The version is the project's (project(VERSION) in the top CMakeLists), as `--version` prints it.
set(pkg ${PROJECT_SOURCE_DIR}/packaging)
set(lingora_private lib/lingora)

install(TARGETS Voxilo RUNTIME DESTINATION ${lingora_private} COMPONENT lingora)
install(TARGETS app LIBRARY DESTINATION ${lingora_private}/data COMPONENT lingora)
install(TARGETS lingora-cli RUNTIME DESTINATION bin COMPONENT lingora)
install(PROGRAMS ${pkg}/lingora.sh DESTINATION bin RENAME lingora COMPONENT lingora)
install(FILES ${pkg}/com.qemtra.Lingora.desktop DESTINATION share/applications COMPONENT lingora)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/icons/hicolor DESTINATION share/icons COMPONENT lingora)

# The release date of the AppStream entry follows SOURCE_DATE_EPOCH when set (reproducible builds).
string(TIMESTAMP LINGORA_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP LINGORA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(pkg_out ${CMAKE_BINARY_DIR}/packaging)
configure_file(${pkg}/com.qemtra.Lingora.metainfo.xml.in ${pkg_out}/com.qemtra.Lingora.metainfo.xml @ONLY)
install(FILES ${pkg_out}/com.qemtra.Lingora.metainfo.xml DESTINATION share/metainfo COMPONENT lingora)

install(TARGETS voxilo-server RUNTIME DESTINATION bin COMPONENT server)
install(FILES ${pkg}/voxilo-server.service DESTINATION lib/systemd/user COMPONENT server)
install(FILES ${pkg}/config.json DESTINATION share/doc/voxilo-server/examples COMPONENT server)

# Per package: manual pages and the Debian changelog, compressed as Debian wants them; the
# copyright file; bash completion.
foreach(entry IN ITEMS "lingora|lingora|lingora.1 lingora-cli.1" "server|voxilo-server|voxilo-server.1")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 comp)
  list(GET entry 1 name)
  list(GET entry 2 pages)
  separate_arguments(pages)
  foreach(page IN LISTS pages)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pkg}/man/${page})
    file(READ ${pkg}/man/${page} text)
    string(REPLACE "@VERSION@" "${PROJECT_VERSION}" text "${text}")
    file(WRITE ${pkg_out}/${page} "${text}")
    # gzip -n: no name or time stamp inside, so the same page gives the same bytes.
    execute_process(COMMAND gzip -9nf ${pkg_out}/${page} RESULT_VARIABLE rc)
    if(rc)
      message(FATAL_ERROR "gzip failed on ${page}")
    endif()
    install(FILES ${pkg_out}/${page}.gz DESTINATION share/man/man1 COMPONENT ${comp})
  endforeach()
  set(LINGORA_PACKAGE ${name})
  configure_file(${pkg}/changelog.in ${pkg_out}/${name}/changelog.Debian @ONLY)
  execute_process(COMMAND gzip -9nf ${pkg_out}/${name}/changelog.Debian)
  install(FILES ${pkg_out}/${name}/changelog.Debian.gz ${pkg}/copyright DESTINATION share/doc/${name}
          COMPONENT ${comp})
endforeach()
install(FILES ${pkg}/completion/lingora-cli DESTINATION share/bash-completion/completions COMPONENT lingora)
install(FILES ${pkg}/completion/voxilo-server DESTINATION share/bash-completion/completions COMPONENT server)

# What each package needs at run time: packaging/*.depends, kept true by scripts/check-package.
function(lingora_read_depends file out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines)
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line)
      list(APPEND names ${line})
    endif()
  endforeach()
  list(JOIN names ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()
lingora_read_depends(${pkg}/lingora.depends lingora_depends)
lingora_read_depends(${pkg}/voxilo-server.depends server_depends)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lingora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Lingora developers <developers@lingora.example>")
set(CPACK_PACKAGE_VENDOR "Lingora")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lingora server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://lingora.example)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_LINGORA_PACKAGE_NAME lingora)
set(CPACK_DEBIAN_LINGORA_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_LINGORA_PACKAGE_DEPENDS "${lingora_depends}")
set(CPACK_DEBIAN_LINGORA_PACKAGE_RECOMMENDS voxilo-server)
string(CONCAT CPACK_COMPONENT_LINGORA_DESCRIPTION
    "live transcription and translation for the desktop\n"
    "Lingora captures the microphone or what the machine plays, streams it to a\n"
    "recognition server over QUIC or gRPC and shows the transcript sentence by\n"
    "sentence with its translation, also in a small always-on-top subtitle\n"
    "window. Every session becomes a note that can be replayed, exported and\n"
    "summarised. This package holds the desktop application and lingora-cli, its\n"
    "command-line front end.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME voxilo-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "${server_depends}")
string(CONCAT CPACK_COMPONENT_SERVER_DESCRIPTION
    "local recognition and translation server for Lingora\n"
    "voxilo-server speaks every protocol the Lingora client uses: TLS gRPC\n"
    "services, the recognition stream over gRPC and QUIC, and the HTTP endpoints.\n"
    "Speech is recognised with PocketSphinx (US English), text is translated\n"
    "with Apertium and text in images read with Tesseract, all on this machine.\n"
    "A systemd user unit runs it for the desktop user.")
include(CPack)
