# lingora_qml_module(<target> URI <uri> [QML <files>] [SINGLETONS <files>] [SOURCES <files>] [LIBS <targets>])
# One static library per feature with its QML module; QML files live in qml/ and appear in the
# module without that folder (qrc:/qt/qml/Lingora/<Feature>/<File>.qml).
function(lingora_qml_module target)
  cmake_parse_arguments(M "" "URI" "QML;SINGLETONS;SOURCES;LIBS;RESOURCES" ${ARGN})
  foreach(file IN LISTS M_QML M_SINGLETONS)
    get_filename_component(name ${file} NAME)
    set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${name})
  endforeach()
  foreach(file IN LISTS M_RESOURCES)
    get_filename_component(name ${file} NAME)
    set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${name})
  endforeach()
  foreach(file IN LISTS M_SINGLETONS)
    set_source_files_properties(${file} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
  endforeach()
  string(REPLACE "." "/" module_path ${M_URI})
  qt_add_library(${target} STATIC)
  qt_add_qml_module(${target}
    URI ${M_URI}
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${module_path}
    IMPORT_PATH ${CMAKE_BINARY_DIR}/qml
    QML_FILES ${M_QML} ${M_SINGLETONS}
    RESOURCES ${M_RESOURCES}
    SOURCES ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${M_LIBS} Qt6::Quick Qt6::Qml)
endfunction()
