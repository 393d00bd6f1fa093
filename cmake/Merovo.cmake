# Build helpers shared by every folder: one place for warnings, sanitizers,
# test registration and the version stamp of the programs.

add_library(merovo_options INTERFACE)
add_library(merovo::options ALIAS merovo_options)
target_compile_options(merovo_options INTERFACE -Wall -Wextra)
if(MEROVO_SANITIZE)
    target_compile_options(merovo_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(merovo_options INTERFACE -fsanitize=address,undefined)
endif()
if(MEROVO_FUZZ)
    # Coverage for libFuzzer in every library; the fuzz programs add its main.
    target_compile_options(merovo_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# merovo_library(<name> SOURCES ... LIBS ...)
# A static library; LIBS are linked PUBLIC. Qt's moc runs where needed.
function(merovo_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} merovo::options)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
endfunction()

# merovo_program(<target> OUTPUT <file name> VERSION a.b.c.d SOURCES ... LIBS ...)
# A program with its four-part file version stamped into the executable.
function(merovo_program target)
    cmake_parse_arguments(ARG "" "OUTPUT;VERSION" "SOURCES;LIBS" ${ARGN})
    string(REPLACE "." ";" parts "${ARG_VERSION}")
    list(LENGTH parts nparts)
    if(NOT nparts EQUAL 4)
        message(FATAL_ERROR "merovo_program(${target}): VERSION must have four parts")
    endif()
    list(GET parts 0 MEROVO_V_MAJOR)
    list(GET parts 1 MEROVO_V_MINOR)
    list(GET parts 2 MEROVO_V_RELEASE)
    list(GET parts 3 MEROVO_V_BUILD)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/ProgramVersion.cpp.in ${stamp} @ONLY)
    add_executable(${target} ${ARG_SOURCES} ${stamp})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} merovo::options)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT} AUTOMOC ON)
endfunction()

# merovo_test(<name> SOURCES ... LIBS ... [QT_APP] [LABELS ...] [TIMEOUT s] [PROGRAMS ...])
# One GoogleTest executable; its tests are registered with CTest one by one.
# QT_APP: the tests run inside a QApplication (offscreen).
# PROGRAMS: program targets the tests start; each is built first and its
# path given to the tests as <TARGET>_PROGRAM (upper case).
function(merovo_test name)
    if(NOT MEROVO_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "QT_APP" "TIMEOUT" "SOURCES;LIBS;LABELS;PROGRAMS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    foreach(program IN LISTS ARG_PROGRAMS)
        add_dependencies(${name} ${program})
        string(TOUPPER ${program} macro)
        target_compile_definitions(${name} PRIVATE ${macro}_PROGRAM="$<TARGET_FILE:${program}>")
    endforeach()
    if(ARG_QT_APP)
        set(test_main merovo_testmain_qt)
    else()
        set(test_main GTest::gtest_main)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} merovo_testsupport ${test_main} GTest::gtest merovo::options)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(props TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT QT_QPA_PLATFORM=offscreen)
    if(ARG_LABELS)
        list(APPEND props LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${props})
endfunction()

# merovo_bench(<name> SOURCES ... LIBS ...)
function(merovo_bench name)
    if(NOT MEROVO_BUILD_BENCH)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark merovo::options)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# merovo_language_modules(<target> OUTPUT <file name> TS <base> ... [DESTINATION dir])
# The language modules of a program, beside the programs: <file name>.enu
# compiled from the translation files <base>_enu.ts, and <file name>.bgr, the
# programs' own (Bulgarian) texts, made from the same files without their
# translations.
function(merovo_language_modules target)
    cmake_parse_arguments(ARG "" "OUTPUT;DESTINATION" "TS" ${ARGN})
    if(NOT ARG_DESTINATION)
        set(ARG_DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    endif()
    set(ts_files)
    foreach(base ${ARG_TS})
        list(APPEND ts_files ${base}_enu.ts)
    endforeach()
    set(enu ${ARG_DESTINATION}/${ARG_OUTPUT}.enu)
    set(bgr ${ARG_DESTINATION}/${ARG_OUTPUT}.bgr)
    set(own_ts ${CMAKE_CURRENT_BINARY_DIR}/${target}_own_texts.ts)
    add_custom_command(OUTPUT ${enu}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_DESTINATION}
        COMMAND Qt6::lrelease -silent ${ts_files} -qm ${enu}
        DEPENDS ${ts_files}
        COMMENT "Language module ${ARG_OUTPUT}.enu")
    add_custom_command(OUTPUT ${bgr}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_DESTINATION}
        COMMAND Qt6::lconvert -i ${ts_files} --drop-translations -o ${own_ts}
        COMMAND Qt6::lrelease -silent ${own_ts} -qm ${bgr}
        DEPENDS ${ts_files}
        COMMENT "Language module ${ARG_OUTPUT}.bgr")
    add_custom_target(${target}_languages DEPENDS ${enu} ${bgr})
    add_dependencies(${target} ${target}_languages)
endfunction()

# merovo_fuzz_target(<name> SOURCES ... LIBS ...)
# A fuzz target: its one source defines LLVMFuzzerTestOneInput, and its seed
# corpus with the inputs that once showed faults is fuzz/corpus/<name>/.
# With MEROVO_FUZZ it becomes the libFuzzer program fuzz/fuzz_<name> that
# scripts/fuzz runs. Otherwise it is linked with a main that feeds it every
# file of its corpus, registered with CTest as fuzz_replay.<name>.
function(merovo_fuzz_target name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    if(NOT IS_DIRECTORY ${corpus})
        message(FATAL_ERROR "merovo_fuzz_target(${name}): no seed corpus in ${corpus}")
    endif()
    if(MEROVO_FUZZ)
        add_executable(fuzz_${name} ${ARG_SOURCES})
        target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
        if(NOT TARGET merovo_fuzz_all)
            add_custom_target(merovo_fuzz_all)
        endif()
        add_dependencies(merovo_fuzz_all fuzz_${name})
    elseif(MEROVO_BUILD_TESTS)
        add_executable(fuzz_${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
        add_test(NAME fuzz_replay.${name} COMMAND fuzz_${name} ${corpus})
        set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
    else()
        return()
    endif()
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS} merovo::options)
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
