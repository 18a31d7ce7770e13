# Tests of the tree, and how the sanitizer builds run them.
#
# zv_add_test(<name> SOURCES <files...> [LIBS <targets...>] [RESOURCES <object libs...>] [LABELS <labels...>])
#   One QtTest executable per unit. The label "threads" marks a unit that
#   runs threads of our own: the ThreadSanitizer build runs those alone. The
#   label "desktop" marks a unit that starts Wine or uses the runtime folder:
#   CI runs those again as in a desktop login (TMPDIR private,
#   /run/user/<uid> there). Each runs with a private runtime folder of its
#   own (tests/support/privateruntime.sh) unless XDG_RUNTIME_DIR is set.
# zv_add_test_command(<name> TARGET <target> COMMAND <command...> [LABELS <labels...>])
#   A test that runs a program of the tree other than a QtTest executable.
# zv_not_under_sanitizer(<test> <address|thread> <reason>)
#   For a test that a sanitizer cannot run (a test that runs Wine, say): the
#   sanitizer build lists it as disabled, with the reason at configure time.
#
# The targets zv_tests and zv_thread_tests build what the tests, or the
# threaded units' tests, need, and nothing else.

set(ZV_SANITIZER_DIR ${CMAKE_CURRENT_LIST_DIR}/sanitizers)

function(zv_not_under_sanitizer test sanitizer reason)
    set_property(GLOBAL PROPERTY ZV_NOT_UNDER_${sanitizer}_${test} "${reason}")
endfunction()

# Runs at the end of the test's folder, after any set_tests_properties there.
function(_zv_sanitizer_environment test)
    if(ZV_SANITIZER STREQUAL "")
        return()
    endif()
    get_property(reason GLOBAL PROPERTY ZV_NOT_UNDER_${ZV_SANITIZER}_${test})
    if(reason)
        message(STATUS "${test} not run under ${ZV_SANITIZER}: ${reason}")
        set_tests_properties(${test} PROPERTIES DISABLED TRUE)
        return()
    endif()
    if(ZV_SANITIZER STREQUAL "address")
        set(options
            "ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
            "LSAN_OPTIONS=suppressions=${ZV_SANITIZER_DIR}/lsan-qt.supp:print_suppressions=0"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    else()
        # Qt is not instrumented: its own threads (QtTest's watchdog, the
        # network library's) would show as races. Our code is fully checked.
        set(options "TSAN_OPTIONS=ignore_noninstrumented_modules=1:second_deadlock_stack=1:halt_on_error=1")
    endif()
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${options})
endfunction()

function(zv_register_test test target)
    cmake_parse_arguments(ARG "" "" "LABELS" ${ARGN})
    if(ARG_LABELS)
        set_property(TEST ${test} APPEND PROPERTY LABELS ${ARG_LABELS})
    endif()
    set_property(GLOBAL APPEND PROPERTY ZV_TEST_TARGETS ${target})
    if("threads" IN_LIST ARG_LABELS)
        set_property(GLOBAL APPEND PROPERTY ZV_THREAD_TEST_TARGETS ${target})
    endif()
    # A deferred call reads its arguments when it runs: put the name in now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _zv_sanitizer_environment [[${test}]])")
endfunction()

function(zv_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;RESOURCES;LABELS" ${ARGN})
    set(objects)
    foreach(r ${ARG_RESOURCES})
        list(APPEND objects $<TARGET_OBJECTS:${r}>)
    endforeach()
    add_executable(${name} ${ARG_SOURCES} ${objects})
    target_link_libraries(${name} PRIVATE Qt5::Test ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
    add_test(NAME ${name} COMMAND sh ${PROJECT_SOURCE_DIR}/tests/support/privateruntime.sh $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    zv_register_test(${name} ${name} LABELS ${ARG_LABELS})
endfunction()

function(zv_add_test_command name)
    cmake_parse_arguments(ARG "" "TARGET" "COMMAND;LABELS" ${ARGN})
    add_test(NAME ${name} COMMAND ${ARG_COMMAND})
    zv_register_test(${name} ${ARG_TARGET} LABELS ${ARG_LABELS})
endfunction()

# Called once, after every folder is added.
function(zv_add_test_targets)
    get_property(targets GLOBAL PROPERTY ZV_TEST_TARGETS)
    get_property(threaded GLOBAL PROPERTY ZV_THREAD_TEST_TARGETS)
    add_custom_target(zv_tests)
    add_custom_target(zv_thread_tests)
    if(targets)
        add_dependencies(zv_tests ${targets})
    endif()
    if(threaded)
        add_dependencies(zv_thread_tests ${threaded})
    endif()
endfunction()
