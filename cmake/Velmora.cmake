# Helpers that keep every library and test target alike. A library states the folders it may use
# in its DEPENDS line; the layering check reads the same edges from the link graph.

set(VELMORA_WARNINGS -Wall -Wextra -Wno-unused-parameter)

function(velmora_common_options target)
  target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS})
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A unity batch includes each source like a header, so a test fixture in a source's anonymous
    # namespace looks to GCC like a header type with internal linkage; that is what it is meant to be.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS QT_NO_CAST_FROM_BYTEARRAY)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" AND VELMORA_LINKER_PACKS_RELATIVE_RELOCS)
    target_link_options(${target} PRIVATE "LINKER:-z,pack-relative-relocs")
  endif()
  if(VELMORA_SANITIZE)
    # Every check of the undefined-behaviour sanitizer but the dynamic type of each member access
    # (vptr), which costs the compile of the family sources' deep class trees most (the USB
    # family's first batch took 28 s without it against 35 s with it; the station's largest batch
    # the same either way); the address sanitizer still catches a call on a freed object.
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(VELMORA_FUZZ)
    # Coverage feedback for libFuzzer in every library; the fuzz executables link the fuzzer itself.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# The options of a test or corpus-replay executable's own files. Without
# VELMORA_SANITIZE_TEST_CODE they are compiled without the sanitizers' instrumentation, which takes
# about half of their compile time; the executable still links the sanitizers' runtime, so the
# libraries it drives stay fully checked and every allocation goes through the checked allocator.
function(velmora_test_code_options target)
  velmora_common_options(${target})
  if(VELMORA_SANITIZE AND NOT VELMORA_SANITIZE_TEST_CODE)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
  endif()
  if(VELMORA_TESTS_O0)
    # Test code runs briefly; compiling it unoptimised halves the sanitizer build's time.
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# Drops from the list named by listvar every file under <base>/<sub>/ for each sub-folder given, or
# the file <base>/<sub> itself when it names one.
function(velmora_exclude_subfolders listvar base)
  foreach(sub IN LISTS ARGN)
    list(FILTER ${listvar} EXCLUDE REGEX "^${base}/${sub}(/|$)")
  endforeach()
  set(${listvar} "${${listvar}}" PARENT_SCOPE)
endfunction()

# Precompiled headers: the standard and Qt headers that most sources include, parsed once per kind
# of target instead of once per unity batch (a test batch spent some 7 s of its 40 s parsing them).
# Each kind has an anchor target that makes the header; the targets of that kind reuse it, so they
# must share its compile options (the anchors take them from the same helpers). A source still
# includes what it uses: the compile-alone check leaves the precompiled header out.
set(VELMORA_PCH_STANDARD
    <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstring> <deque>
    <exception> <functional> <limits> <map> <memory> <mutex> <optional> <set> <span> <string> <thread>
    <utility> <vector>)
set(VELMORA_PCH_QT_CORE
    <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QLoggingCategory> <QObject> <QPointer>
    <QRegularExpression> <QString> <QStringList> <QTimer> <QVariant>)
set(VELMORA_PCH_TEST <gtest/gtest.h> <QTemporaryDir> <QImage>)
set(VELMORA_PCH_WIDGETS
    <QApplication> <QComboBox> <QDialog> <QHBoxLayout> <QLabel> <QLineEdit> <QMenu> <QPainter>
    <QPushButton> <QVBoxLayout> <QWidget>)

# Makes the anchor target <name>, whose precompiled header holds the given headers; OPTIONS names the
# options helper of the targets that reuse it, LIBS what its headers need.
function(velmora_pch_anchor name options)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  set(stub "${PROJECT_BINARY_DIR}/generated/${name}.cpp")
  file(CONFIGURE OUTPUT "${stub}" CONTENT "// The anchor of a precompiled header: no code of its own.\n")
  add_library(${name} OBJECT "${stub}")
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  cmake_language(CALL ${options} ${name})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

# Lets <target> reuse the precompiled header of <anchor> when the build makes them.
function(velmora_use_pch target anchor)
  if(VELMORA_PRECOMPILED_HEADERS AND TARGET ${anchor})
    target_precompile_headers(${target} REUSE_FROM ${anchor})
  endif()
endfunction()

function(velmora_add_pch_anchors)
  if(NOT VELMORA_PRECOMPILED_HEADERS)
    return()
  endif()
  velmora_pch_anchor(velmora_pch_library velmora_common_options
                     HEADERS ${VELMORA_PCH_STANDARD} ${VELMORA_PCH_QT_CORE} LIBS Qt6::Core)
  if(VELMORA_BUILD_TESTS)
    velmora_pch_anchor(velmora_pch_test velmora_test_code_options
                       HEADERS ${VELMORA_PCH_STANDARD} ${VELMORA_PCH_QT_CORE} ${VELMORA_PCH_TEST}
                       LIBS Qt6::Gui GTest::gtest)
    velmora_pch_anchor(velmora_pch_test_widgets velmora_test_code_options
                       HEADERS ${VELMORA_PCH_STANDARD} ${VELMORA_PCH_QT_CORE} ${VELMORA_PCH_TEST}
                               ${VELMORA_PCH_WIDGETS}
                       LIBS Qt6::Widgets GTest::gtest)
  endif()
endfunction()

# velmora_add_library(<folder> [DEPENDS <folder>...] [LIBS <target>...] [EXCLUDE <sub-folder>...])
# Builds src/<folder>/**.cpp into the static library velmora_<folder>; sub-folders named in
# EXCLUDE are libraries of their own.
function(velmora_add_library folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS;EXCLUDE" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  set(target velmora_${name})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp" "${PROJECT_SOURCE_DIR}/src/${folder}/*.h")
  velmora_exclude_subfolders(sources "${PROJECT_SOURCE_DIR}/src/${folder}" ${ARG_EXCLUDE})
  string(JOIN "," edges ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY VELMORA_LAYERS "${folder}:${edges}")
  set(units "${sources}")
  list(FILTER units INCLUDE REGEX "\\.cpp$")
  if(NOT units)
    return() # a folder whose first files are still to come
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/generated")
  foreach(dep IN LISTS ARG_DEPENDS)
    string(REPLACE "/" "_" depname "${dep}")
    if(TARGET velmora_${depname})
      target_link_libraries(${target} PUBLIC velmora_${depname})
    endif()
  endforeach()
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  velmora_common_options(${target})
  velmora_use_pch(${target} velmora_pch_library)
endfunction()

# The fixtures of tests/support/<sub>/ as a static library of their own, made once for all the test
# executables that ask for them (they took some ten seconds of each one's build); out names it.
function(velmora_test_support_library sub out)
  string(REPLACE "/" "_" name "${sub}")
  set(target velmora_test_support_${name})
  if(NOT TARGET ${target})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/support/${sub}/*.cpp")
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/tests")
    # What the fake servers, the certificate authority and the sshd fixture use.
    target_link_libraries(${target} PUBLIC velmora_platform Qt6::Network PkgConfig::HTTPLIB OpenSSL::SSL
                                           OpenSSL::Crypto GTest::gtest)
    target_compile_definitions(${target} PRIVATE VELMORA_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
    velmora_test_code_options(${target})
    velmora_use_pch(${target} velmora_pch_test)
  endif()
  set(${out} ${target} PARENT_SCOPE)
endfunction()

# velmora_add_test(<folder> [WIDGETS|GUI] [LIBRARY <target>] [LIBS <target>...] [EXCLUDE <sub-folder>...]
#                  [SUPPORT <sub-folder>...])
# Builds tests/<folder>/**.cpp (and the shared support files) into one GoogleTest executable that
# links velmora_<folder>, or LIBRARY for a folder of tests that is no library's (tests/e2e).
# WIDGETS runs the tests under a QApplication (offscreen) instead of a QCoreApplication, GUI under a
# QGuiApplication (fonts, painting, PDF without widgets). SUPPORT adds
# the fixtures of tests/support/<sub-folder>/ (fake servers and the like) that only some tests need.
function(velmora_add_test folder)
  cmake_parse_arguments(ARG "WIDGETS;GUI" "LIBRARY;SHARDS" "LIBS;EXCLUDE;SUPPORT" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  set(target test_${name})
  set(library velmora_${name})
  if(ARG_LIBRARY)
    set(library ${ARG_LIBRARY})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp")
  velmora_exclude_subfolders(sources "${PROJECT_SOURCE_DIR}/tests/${folder}" ${ARG_EXCLUDE})
  if(NOT sources OR NOT TARGET ${library})
    return()
  endif()
  file(GLOB support CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/support/*.cpp")
  set(support_libraries)
  foreach(sub IN LISTS ARG_SUPPORT)
    velmora_test_support_library(${sub} support_library)
    list(APPEND support_libraries ${support_library})
  endforeach()
  add_executable(${target} ${sources} ${support})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE ${library} ${support_libraries} ${ARG_LIBS} GTest::gmock GTest::gtest)
  target_compile_definitions(${target} PRIVATE
                             VELMORA_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  if(ARG_WIDGETS)
    target_compile_definitions(${target} PRIVATE VELMORA_TEST_WIDGETS=1)
    target_link_libraries(${target} PRIVATE Qt6::Widgets)
  elseif(ARG_GUI)
    target_compile_definitions(${target} PRIVATE VELMORA_TEST_GUI=1)
    target_link_libraries(${target} PRIVATE Qt6::Gui)
  endif()
  velmora_test_code_options(${target})
  if(ARG_WIDGETS)
    velmora_use_pch(${target} velmora_pch_test_widgets)
  else()
    velmora_use_pch(${target} velmora_pch_test)
  endif()
  # The entry point stays out of the unity batches: it must be the one main() of its executable.
  set_source_files_properties("${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp" TARGET_DIRECTORY ${target}
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  if(VELMORA_TEST_SHARDS GREATER 0)
    # A few processes per executable, each running its share of the tests: under the sanitizers a
    # process start (and the leak check at its end) costs more than most tests take. An executable
    # of long tests asks for more shares (SHARDS), so that no share holds most of its time.
    set(shards ${VELMORA_TEST_SHARDS})
    if(ARG_SHARDS)
      set(shards ${ARG_SHARDS})
    endif()
    set(${target}_SHARDS ${shards} PARENT_SCOPE)
    math(EXPR last "${shards} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${target}.shard${shard} COMMAND ${target})
      set_tests_properties(${target}.shard${shard} PROPERTIES TIMEOUT 900
                           ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# velmora_add_benchmark(<folder> [MANUAL] [CI_FILTER <regex>] [LIBRARY <target>] [SHORT_FILTER <regex>]
#                        [LIBS <target>...])
# Builds bench/<folder>/*.cpp into one Google Benchmark executable, bench_<folder>, that links
# velmora_<folder>, or LIBRARY for a folder that is no library's (bench/e2e). Benchmarks report
# ratios measured in one run (work against a baseline of the same bytes), so they are not timed
# tests. ctest runs each once, briefly, so that a benchmark that stops working shows; a MANUAL one
# (it takes real time, as a timer's does) runs only when asked for: `ctest -C Benchmark -L benchmark`,
# and is built only when asked for too (`cmake --build --preset ci --target bench_<folder>`). A
# MANUAL folder with CI_FILTER is built always, and ctest runs the benchmarks CI_FILTER matches
# (short ones) every time, all of them when asked for. SHORT_FILTER limits the brief run of a
# folder that is not MANUAL to the benchmarks it matches (a leading "-" excludes them), so that the
# large sizes of a benchmark run only when asked for.
function(velmora_add_benchmark folder)
  cmake_parse_arguments(ARG "MANUAL" "LIBRARY;CI_FILTER;SHORT_FILTER" "LIBS" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  set(target bench_${name})
  set(library velmora_${name})
  if(ARG_LIBRARY)
    set(library ${ARG_LIBRARY})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/bench/${folder}/*.cpp")
  if(NOT sources OR NOT TARGET ${library})
    return()
  endif()
  if(ARG_MANUAL AND NOT ARG_CI_FILTER)
    add_executable(${target} EXCLUDE_FROM_ALL ${sources})
  else()
    add_executable(${target} ${sources})
  endif()
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/bench" "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE ${library} ${ARG_LIBS} benchmark::benchmark)
  velmora_common_options(${target})
  velmora_use_pch(${target} velmora_pch_library)
  if(ARG_MANUAL)
    add_test(NAME Benchmark.${name} COMMAND ${target} CONFIGURATIONS Benchmark)
    if(ARG_CI_FILTER)
      add_test(NAME Benchmark.${name}.short COMMAND ${target} --benchmark_filter=${ARG_CI_FILTER})
      # A benchmark that finds its figures out of bounds ends with an error and fails the test.
      set_tests_properties(Benchmark.${name}.short PROPERTIES TIMEOUT 300 LABELS benchmark
                           FAIL_REGULAR_EXPRESSION "ERROR OCCURRED"
                           ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
  else()
    set(filter)
    if(ARG_SHORT_FILTER)
      set(filter "--benchmark_filter=${ARG_SHORT_FILTER}")
    endif()
    add_test(NAME Benchmark.${name} COMMAND ${target} --benchmark_min_time=0.001 ${filter})
  endif()
  set_tests_properties(Benchmark.${name} PROPERTIES TIMEOUT 300 LABELS benchmark
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
