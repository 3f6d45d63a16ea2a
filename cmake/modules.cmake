# One static library per source folder, so a half-written folder never stops
# the others from building. kestrune_core is the union of the core folders.
function(kestrune_module name dir)
  file(GLOB _sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
  list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
  # A file for one system only ends in _posix.cpp or _windows.cpp.
  if(WIN32)
    list(FILTER _sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER _sources EXCLUDE REGEX "_windows\\.cpp$")
  endif()
  if(_sources)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# tests/<dir>/*_test.cpp -> one test executable <dir>_tests, discovered by CTest.
function(kestrune_tests dir)
  cmake_parse_arguments(T "" "COST" "LIBS;LABELS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(WIN32)
    list(FILTER _tests EXCLUDE REGEX "_posix_test\\.cpp$")
  endif()
  if(NOT _tests)
    return()
  endif()
  string(REPLACE "/" "_" _name "${dir}")
  add_executable(${_name}_tests ${_tests})
  target_include_directories(${_name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${_name}_tests PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  # A folder with its own main.cpp (the Qt tests need a QApplication) keeps it.
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/tests/${dir}/main.cpp)
    target_link_libraries(${_name}_tests PRIVATE GTest::gtest_main)
  endif()
  # PROPERTIES is a flat name/value list that gtest_discover_tests splits at
  # every ";", so ENVIRONMENT can carry one variable only here (a second one
  # would turn into a property name and swallow LABELS).
  set(_props ENVIRONMENT "LANG=C")
  if(T_LABELS)
    list(APPEND _props LABELS "${T_LABELS}")
  endif()
  # A higher cost starts the tests earlier in a parallel run.
  if(T_COST)
    list(APPEND _props COST "${T_COST}")
  endif()
  gtest_discover_tests(${_name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
endfunction()
