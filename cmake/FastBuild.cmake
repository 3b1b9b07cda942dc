# A first build on two cores: what a fresh clone, CI and a user's `scripts/run` pay for. Most of a
# translation unit's time goes into Qt's headers, so each library is compiled as one unit (a unity
# build) and the Qt headers nearly every file includes are parsed once per build into a
# precompiled header that every target of the same kind reuses. Nothing in a folder's
# CMakeLists.txt takes part: orvek_fast_build() at the end of the top-level file finds the targets.
#
# A file in a library shares its unit with the others, so names in its anonymous namespace must
# not clash with theirs; one that cannot share sets SKIP_UNITY_BUILD_INCLUSION on itself.

option(ORVEK_UNITY_BUILD "Compile each library as one translation unit" ON)
option(ORVEK_PRECOMPILED_HEADERS "Parse the common Qt headers once per build (GCC)" ON)

# A library's moc step needs only the library's own headers, not its dependencies built first;
# with this on, Ninja waited for each library before starting the next one's moc and objects.
set(CMAKE_AUTOGEN_ORIGIN_DEPENDS OFF)

# The headers of each kind of target, from the most included in the tree. A target gets the kind
# that its links reach (through other targets too), so the header shows no more of Qt than the
# target already links. Only the kinds with many units have one: the tests, and what links Qt
# Widgets (the window's libraries, the programs, the benchmarks). The few QtCore and QtGui
# libraries are one unit each, and a header costs about as much to make as it would save them.
# QtTest is left out: its headers depend on per-folder definitions (QT_TESTCASE_BUILDDIR), which
# would spoil a shared header.
set(orvek_pch_widgets
  <algorithm> <array> <functional> <memory> <optional> <utility> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QList> <QObject> <QString> <QStringList> <QTimer>
  <QColor> <QFont> <QImage> <QPainter>
  <QApplication> <QLabel> <QPushButton> <QWidget>)
set(orvek_pch_test ${orvek_pch_widgets} <gtest/gtest.h>)

# The kind of a target: test, widgets, gui or core, from the Qt and GoogleTest targets its links
# reach. Sets ${out} in the caller.
function(orvek_link_kind target out)
  set(seen ${target})
  set(queue ${target})
  set(kind core)
  while(queue)
    list(POP_FRONT queue t)
    set(links)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(l ${links})
      if(l MATCHES "^GTest::")
        set(${out} test PARENT_SCOPE)
        return()
      elseif(l STREQUAL "Qt6::Widgets")
        set(kind widgets)
      elseif(l STREQUAL "Qt6::Gui" AND kind STREQUAL "core")
        set(kind gui)
      elseif(TARGET ${l} AND NOT l MATCHES "::" AND NOT l IN_LIST seen)
        list(APPEND seen ${l})
        list(APPEND queue ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${kind} PARENT_SCOPE)
endfunction()

# Every target defined in ${dir} and the folders below it.
function(orvek_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    orvek_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# One target per kind makes the kind's header; the others reuse it. It compiles with the flags
# every target here has (the same options, and -fPIC from Qt), which GCC checks before it takes a
# precompiled header (-Winvalid-pch says so when it does not).
function(orvek_pch_donor kind)
  set(source ${CMAKE_BINARY_DIR}/orvek_pch/${kind}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header's own unit.\n")
  add_library(orvek_pch_${kind} OBJECT ${source})
  set(qt Qt6::Widgets)
  if(kind STREQUAL "test")
    list(APPEND qt GTest::gtest)
  endif()
  target_link_libraries(orvek_pch_${kind} PRIVATE ${qt})
  target_precompile_headers(orvek_pch_${kind} PRIVATE ${orvek_pch_${kind}})
  set_target_properties(orvek_pch_${kind} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
endfunction()

# Unity builds for the libraries, and each library and program its kind's precompiled header.
# libFuzzer's targets (their own instrumentation flags) keep neither. Precompiled headers only
# with GCC, whose check is above, and without a compiler cache: ccache would not cache a unit that
# uses one, and it saves more than the header does.
function(orvek_fast_build)
  orvek_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(use_unity ${ORVEK_UNITY_BUILD})
  set(use_pch OFF)
  if(${ORVEK_PRECOMPILED_HEADERS} AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
      AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(use_pch ON)
  endif()
  set(donors)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR dir MATCHES "/fuzz$")
      continue()
    endif()
    if(use_unity AND type STREQUAL "STATIC_LIBRARY")
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    endif()
    orvek_link_kind(${target} kind)
    if(use_pch AND DEFINED orvek_pch_${kind})
      if(NOT kind IN_LIST donors)
        orvek_pch_donor(${kind})
        list(APPEND donors ${kind})
      endif()
      target_precompile_headers(${target} REUSE_FROM orvek_pch_${kind})
    endif()
  endforeach()
endfunction()
