# One interface target that carries the language level, the Qt strictness
# macros and the warning set for every target of the project.
add_library(project_options INTERFACE)
target_compile_features(project_options INTERFACE cxx_std_20)
target_compile_definitions(project_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CONTEXTLESS_CONNECT)
target_compile_options(project_options INTERFACE -Wall -Wextra -Wpedantic)
if(NT_WERROR)
  target_compile_options(project_options INTERFACE -Werror)
endif()
if(NT_SANITIZE)
  target_compile_options(project_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
  # GCC's flow analysis under the sanitizers' instrumentation reports
  # std::optional members as maybe-uninitialized where the plain build sees
  # them set; the plain build keeps the warning as an error.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(project_options INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()
if(NT_FUZZ)
  # Coverage for libFuzzer in every library; the fuzz targets add the driver.
  target_compile_options(project_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()

# The tests, the demo and the service use their own driver list (CommLog off,
# so psqlODBC writes no /tmp/psqlodbc_*.log), found through ODBCSYSINI.
configure_file(${CMAKE_CURRENT_LIST_DIR}/odbcinst.ini.in ${PROJECT_BINARY_DIR}/odbc/odbcinst.ini COPYONLY)
file(TOUCH ${PROJECT_BINARY_DIR}/odbc/odbc.ini)

# nt_add_library(name SOURCES ... DEPS ...): one static library per subsystem, so
# that a subsystem's tests link only what they use.
function(nt_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC project_options ${A_DEPS})
endfunction()

# What the tests produce (their logs) is kept here until the secrets check
# (tests/support/check-secrets, the last test of a run) has read it.
set(NT_TEST_ARTIFACTS "${PROJECT_BINARY_DIR}/test-artifacts")

# Every test runs in the C.UTF-8 locale, whatever the machine's: texts that
# follow the system locale (CSV separators, grouped numbers) are then fixed.
set(NT_TEST_LOCALE "LC_ALL=C.UTF-8")

# nt_add_test(name SOURCES ... DEPS ... [LABELS ...] [LOCKS ...]): one Qt Test
# executable registered with CTest. Tests run on the offscreen platform.
# LOCKS names shared resources (e.g. target_kit: the one KIVROOT database of
# the test PostgreSQL server) so that CTest never runs two holders at once.
function(nt_add_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS;LOCKS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE project_options Qt6::Test nt_testsupport ${A_DEPS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${NT_TEST_LOCALE};QT_QPA_PLATFORM=offscreen;NT_SOURCE_DIR=${PROJECT_SOURCE_DIR};NT_BINARY_DIR=${PROJECT_BINARY_DIR};ODBCSYSINI=${PROJECT_BINARY_DIR}/odbc;NT_TEST_ARTIFACTS=${NT_TEST_ARTIFACTS}"
    FIXTURES_REQUIRED test_output
    TIMEOUT 600)
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
  if(A_LOCKS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${A_LOCKS}")
  endif()
endfunction()

# nt_glob_library(name DEPS ...): a subsystem library from every .cpp/.h of the
# calling folder (not its subfolders), with its Designer forms, so adding a
# file needs no edit here.
function(nt_glob_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB cpps CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB hs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
  if(cpps)
    nt_add_library(${name} SOURCES ${cpps} ${hs} DEPS ${A_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE project_options ${A_DEPS})
  endif()
endfunction()
