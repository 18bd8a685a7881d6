# Shared build settings and helpers for every area of the tree.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)

add_library(kelvora_warnings INTERFACE)
target_compile_options(kelvora_warnings INTERFACE -Wall -Wextra)

# Boost.Asio as one interface target, so its settings stay in one place.
add_library(kelvora_asio INTERFACE)
target_link_libraries(kelvora_asio INTERFACE Boost::headers Threads::Threads)
target_compile_definitions(kelvora_asio INTERFACE BOOST_ASIO_NO_DEPRECATED)

# kelvora_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [FIXTURES <fixtures...>])
# Builds one GoogleTest binary and registers its cases with CTest; FIXTURES
# names CTest fixtures its cases need (such as `node_peers` for the Node fakes).
function(kelvora_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;FIXTURES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main kelvora_warnings)
    set(properties)
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    if(ARG_FIXTURES)
        list(APPEND properties FIXTURES_REQUIRED "${ARG_FIXTURES}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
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
