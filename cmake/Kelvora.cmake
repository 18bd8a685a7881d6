# Shared build settings and helpers for every area of the tree.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)

# Line tables only: enough for backtraces, sanitizer reports and a debugger's
# stepping, at two thirds of the compile time and half the object size of
# full debug information.
add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g1>)

# lld links the large test programs four times faster than the default linker.
add_link_options(-fuse-ld=lld)

add_library(kelvora_warnings INTERFACE)
# A mismatched allocation warning in our code points at a coroutine frame or a
# temporary freed from the wrong place (see framework/core/task.hpp): never a build.
target_compile_options(kelvora_warnings INTERFACE -Wall -Wextra -Werror=mismatched-new-delete -Werror=mismatched-dealloc
    -Werror=free-nonheap-object)

# Boost.Asio's settings hold for every file of the tree: they change inline
# class definitions, so two files must never see different ones. Coroutine
# frames use the global operator new and delete: GCC 12 inlines Asio's
# recycling allocator into coroutine ramps and then reads its aligned_alloc
# and its sized class delete as a mismatched pair. Asio and Beast are compiled
# once, in `kelvora_asio` (framework/asio), which every user of them links.
add_compile_definitions(BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_DISABLE_AWAITABLE_FRAME_RECYCLING
    BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)

# AddressSanitizer and UndefinedBehaviorSanitizer for every target of the
# build folder; an undefined-behaviour report ends the program like a crash.
option(KELVORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KELVORA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# kelvora_add_test(<name> SOURCES <files...> LIBS <targets...> [OPTIMIZED] [LABELS <labels...>] [FIXTURES <fixtures...>])
# Builds one GoogleTest binary and registers its cases with CTest; FIXTURES
# names CTest fixtures its cases need (such as `node_peers` for the Node fakes).
# Every test runs in the sanitizer build. The optimised build builds and runs
# only those marked OPTIMIZED, whose subject the optimiser or real speed
# changes (coroutine frames, writers killed mid-write); the others are built
# there only on request (`cmake --build build --target <name>`).
function(kelvora_add_test name)
    cmake_parse_arguments(ARG "OPTIMIZED" "" "SOURCES;LIBS;LABELS;FIXTURES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main kelvora_warnings)
    if(NOT KELVORA_SANITIZE AND NOT ARG_OPTIMIZED)
        set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
        return()
    endif()
    set(properties)
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    if(ARG_FIXTURES)
        list(APPEND properties FIXTURES_REQUIRED "${ARG_FIXTURES}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()

# kelvora_test_paths(<target> <name> <path> [<name> <path>...]): each path as
# `extern char const <name>[]`, defined in a file generated for the target in
# the build folder. A path written into a file's own compile command would
# make that file differ from one clone to the next, and the compiler cache
# would build it again in every fresh clone.
function(kelvora_test_paths target)
    set(pairs ${ARGN})
    set(text "")
    while(pairs)
        list(POP_FRONT pairs name path)
        string(APPEND text "extern char const ${name}[] = \"${path}\";\n")
    endwhile()
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths.cpp)
    file(GENERATE OUTPUT ${file} CONTENT "${text}")
    target_sources(${target} PRIVATE ${file})
endfunction()

# Adds every subfolder of the calling folder that has a CMakeLists.txt, so
# modules worked on side by side never edit one shared list.
function(kelvora_add_subfolders)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child ${children})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# The fuzz targets of fuzz/ (`make fuzz`); off in normal builds.
option(KELVORA_FUZZ "Build the fuzz targets" OFF)

# Adds `kelvora_tests`, which builds every test binary (executables linking
# GoogleTest, and tools that tests run, marked with the target property
# KELVORA_TEST_TOOL) and what they depend on, without the application itself.
function(kelvora_add_tests_target)
    set(folders ${CMAKE_SOURCE_DIR})
    set(tests)
    while(folders)
        list(POP_FRONT folders folder)
        get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${subfolders})
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target ${targets})
            get_target_property(type ${target} TYPE)
            get_target_property(libs ${target} LINK_LIBRARIES)
            get_target_property(tool ${target} KELVORA_TEST_TOOL)
            if(type STREQUAL "EXECUTABLE" AND ("GTest::gtest" IN_LIST libs OR tool))
                list(APPEND tests ${target})
            endif()
        endforeach()
    endwhile()
    add_custom_target(kelvora_tests)
    add_dependencies(kelvora_tests ${tests})
endfunction()
