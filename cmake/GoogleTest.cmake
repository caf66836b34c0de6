# Provides GTest::gtest and GTest::gtest_main: the system's package for native builds; for cross
# builds, where no prebuilt library fits the target, built from the sources Debian ships in
# /usr/src/googletest (package googletest).
if(TARGET GTest::gtest)
    return()
endif()

if(CMAKE_CROSSCOMPILING)
    set(RAVAVU_GOOGLETEST_SOURCE_DIR /usr/src/googletest
        CACHE PATH "GoogleTest sources, built for the target when cross-building")
    if(NOT EXISTS ${RAVAVU_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
        message(FATAL_ERROR "No GoogleTest sources in ${RAVAVU_GOOGLETEST_SOURCE_DIR} "
            "(Debian: apt-get install googletest)")
    endif()
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${RAVAVU_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest
        EXCLUDE_FROM_ALL SYSTEM)
else()
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)
