# The Qt that screen_relay and olen_startup are built for: the one of the PyQt5 that the host
# interpreter imports (cmake/vorna_pyqt5.py). Debian's PyQt5 runs on Debian's Qt; a PyQt5
# from the package index carries its own Qt (PyQt5/Qt5/lib), which the modules then link.
#
# The wheel's Qt comes without headers or moc: those are Debian's (qtbase5-dev, 5.15.8).
# Qt 5 keeps binary compatibility across the 5.15 patch releases, and QT_NO_VERSION_TAGGING
# leaves out the one reference a newer header would make to a marker version
# (qt_version_tag@Qt_5.15) that the wheel's libraries do not export.
#
# Provides VORNA_PYQT5_* (what the interpreter's PyQt5 is), Qt5::Core/Gui/Widgets pointing at
# that Qt, and vorna_qt_module().

execute_process(
  COMMAND ${VORNA_HOST_PYTHON_ENV} ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/vorna_pyqt5.py ${Python3_EXECUTABLE}
  OUTPUT_VARIABLE pyqt5_facts ERROR_VARIABLE pyqt5_error RESULT_VARIABLE pyqt5_status)
if(NOT pyqt5_status EQUAL 0)
  string(STRIP "${pyqt5_error}" pyqt5_error)
  message(FATAL_ERROR "${pyqt5_error}")
endif()
set(pyqt5_facts_file ${CMAKE_BINARY_DIR}/vorna_pyqt5.cmake)
file(WRITE ${pyqt5_facts_file} "${pyqt5_facts}")
include(${pyqt5_facts_file})
if(NOT EXISTS "${VORNA_PYQT5_BINDINGS}/QtCore/QtCoremod.sip")
  message(FATAL_ERROR "PyQt5 ${VORNA_PYQT5_PYQT} in ${VORNA_PYQT5_PACKAGE} has no .sip files in its bindings folder"
                      " (Debian: pyqt5-dev)")
endif()

find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets)
if(VORNA_PYQT5_QT_LIB)
  foreach(component Core Gui Widgets)
    set(library ${VORNA_PYQT5_QT_LIB}/libQt5${component}.so.5)
    if(NOT EXISTS ${library})
      message(FATAL_ERROR "PyQt5 ${VORNA_PYQT5_PYQT} has no ${library}")
    endif()
    get_target_property(configurations Qt5::${component} IMPORTED_CONFIGURATIONS)
    foreach(config IN LISTS configurations)
      set_target_properties(Qt5::${component} PROPERTIES
        IMPORTED_LOCATION_${config} ${library} IMPORTED_SONAME_${config} libQt5${component}.so.5)
    endforeach()
    set_target_properties(Qt5::${component} PROPERTIES IMPORTED_LOCATION ${library})
  endforeach()
  set(VORNA_QT_LINKED "${VORNA_PYQT5_QT} (PyQt5's own, ${VORNA_PYQT5_QT_LIB})")
else()
  set(VORNA_QT_LINKED "${Qt5_VERSION} (the system's)")
endif()
message(STATUS "screen_relay and olen_startup: PyQt5 ${VORNA_PYQT5_PYQT}, Qt ${VORNA_QT_LINKED}, "
               "headers ${Qt5_VERSION}, PyQt5.sip ABI ${VORNA_PYQT5_SIP_ABI}")

# vorna_qt_module(NAME IMPLEMENTATION target [SIP_ABI x.y]): NAME is what the host imports, a
# small loader (common/qt_loader) that links no Qt; `target`, a MODULE library with NAME's
# init function, is the Qt-linked implementation, put in vorna_native.libs beside the modules
# (a folder no import statement can name) and loaded by NAME once PyQt5 has loaded its Qt.
function(vorna_qt_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "IMPLEMENTATION;SIP_ABI" "")
  set(implementation ${arg_IMPLEMENTATION})
  set(libs_dir vorna_native.libs)
  target_link_libraries(${implementation} PRIVATE Python3::Module)
  target_compile_definitions(${implementation} PRIVATE QT_NO_VERSION_TAGGING)
  if(VORNA_PYQT5_QT_LIB AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # The wheel's Qt exports C++ runtime symbols of its own (sized operator delete, some std::
    # templates) under version Qt_5: libstdc++ ahead of Qt binds them to the C++ runtime, so the
    # implementation needs of Qt what its headers declare and no more.
    target_link_options(${implementation} PRIVATE "LINKER:--push-state,--no-as-needed" "-lstdc++" "LINKER:--pop-state")
  endif()
  vorna_warnings(${implementation})
  set_target_properties(${implementation} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name}_qt
    LIBRARY_OUTPUT_DIRECTORY ${VORNA_PYTHON_DIR}/${libs_dir}
    RUNTIME_OUTPUT_DIRECTORY ${VORNA_PYTHON_DIR}/${libs_dir}
    # No path to a Qt: its libQt5*.so.5 are the ones PyQt5 loaded before it.
    SKIP_BUILD_RPATH ON)
  install(TARGETS ${implementation} LIBRARY DESTINATION ${VORNA_INSTALL_DIR}/${libs_dir}
                                    RUNTIME DESTINATION ${VORNA_INSTALL_DIR}/${libs_dir})

  Python3_add_library(${name} MODULE WITH_SOABI ${CMAKE_SOURCE_DIR}/common/qt_loader/qt_module_loader.cpp)
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" qt_minimum "${Qt5_VERSION}")
  target_compile_definitions(${name} PRIVATE
    VORNA_LOADER_MODULE=${name}
    VORNA_LOADER_LIBRARY="${libs_dir}/$<TARGET_FILE_NAME:${implementation}>"
    VORNA_LOADER_QT_MINIMUM="${qt_minimum}"
    VORNA_LOADER_BUILT_QT="${VORNA_PYQT5_QT}"
    VORNA_LOADER_BUILT_PYQT="${VORNA_PYQT5_PYQT}"
    VORNA_LOADER_SIP_ABI="${arg_SIP_ABI}")
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(${name} ${implementation})
  vorna_python_module(${name})
endfunction()
