# A cold build with AddressSanitizer spends most of its time parsing the same Qt and standard
# headers again for every source. Two levers cut that down: precompiled headers, built once per
# kind of target and shared by every target with the same flags, and unity builds, which compile a
# handful of a target's sources as one. Both are plain CMake features, so
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON or -DTARNWICK_UNITY_BUILD=OFF turn them off (clang-tidy or
# an IDE that wants one compile command per source, or to check that every file includes what it
# uses).
option(TARNWICK_UNITY_BUILD "Compile a few sources of a target as one" ON)
set(TARNWICK_UNITY_BATCH_SIZE 8 CACHE STRING "Sources compiled together in a unity build")

# What nearly every source includes, whether it says so or reaches it through our headers. The
# precompiled header is only reused where the compiler accepts it (GCC checks the flags and every
# macro the headers test), so nothing here may depend on a per-target definition: QtTest, for one,
# tests QT_TESTCASE_BUILDDIR and the GUI macros, and stays out.
set(TARNWICK_PCH_CORE
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory> <mutex>
  <optional> <set> <string> <string_view> <utility> <variant> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QObject>
  <QPointer> <QSet> <QString> <QStringList> <QThread> <QTimer> <QUrl> <QUuid>)
set(TARNWICK_PCH_WIDGETS ${TARNWICK_PCH_CORE}
  <QAbstractButton> <QApplication> <QCheckBox> <QColor> <QComboBox> <QFrame> <QHBoxLayout> <QLabel>
  <QLineEdit> <QPainter> <QPushButton> <QScrollArea> <QToolButton> <QVBoxLayout> <QWidget>)

# tarnwick_pch_owner(<name> <headers list variable> <libraries...>)
# A target that only builds a precompiled header. GCC takes a precompiled header only where every
# macro defined while building it is defined alike, so its owner carries the flags all its users
# share and nothing more (a library's private definitions would shut the others out).
function(tarnwick_pch_owner name headers)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Only here to build the precompiled header.\n")
  endif()
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_precompile_headers(${name} PRIVATE ${${headers}})
endfunction()

# tarnwick_fast_build(<target> [REUSE_PCH <owner>] [NO_UNITY])
#   REUSE_PCH  uses the precompiled header of a tarnwick_pch_owner
#   NO_UNITY   compiles every source on its own
function(tarnwick_fast_build target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_UNITY" "REUSE_PCH" "")
  if(arg_REUSE_PCH)
    target_precompile_headers(${target} REUSE_FROM ${arg_REUSE_PCH})
  endif()
  if(TARNWICK_UNITY_BUILD AND NOT arg_NO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARNWICK_UNITY_BATCH_SIZE})
  endif()
endfunction()

# tarnwick_moc_without_include_paths()
# moc follows every #include it can find on the include path, only to learn macros, so each file it
# reads costs it the Qt headers again: about 0.8 s a file, some 400 s of processor time in a cold
# sanitized build, where its own file alone takes 0.02 s. What it writes is the same without them
# (save the Q_MOC_INCLUDEs of Qt's own base classes, headers our own signatures would include
# themselves), so every target of ours runs it through a wrapper that drops the include paths.
# Called once, after every target is defined.
function(tarnwick_moc_without_include_paths)
  get_target_property(real_moc Qt6::moc LOCATION)
  set(wrapper ${PROJECT_BINARY_DIR}/moc-without-include-paths)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/moc.sh.in ${wrapper} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(directories ${PROJECT_SOURCE_DIR})
  while(directories)
    list(POP_FRONT directories directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
      endif()
    endforeach()
    get_property(children DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${children})
  endwhile()
endfunction()
