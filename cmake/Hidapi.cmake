# Locates hidapi and provides two targets:
#   ravavu::hidapi_headers - the API only; libraries compile against it and leave the choice of
#                            implementation to the final link (tests link an in-process controller).
#   ravavu::hidapi         - the real library, for the product.
# Linux uses the hidraw backend through pkg-config; elsewhere hidapi's own CMake package
# (hidapi::hidapi) or a plain library search is used.
if(TARGET ravavu::hidapi)
    return()
endif()

add_library(ravavu_hidapi_headers INTERFACE)
add_library(ravavu::hidapi_headers ALIAS ravavu_hidapi_headers)
add_library(ravavu_hidapi INTERFACE)
add_library(ravavu::hidapi ALIAS ravavu_hidapi)

set(_ravavu_hidapi_found FALSE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND)
        pkg_check_modules(HIDAPI_HIDRAW IMPORTED_TARGET hidapi-hidraw>=0.10)
        if(HIDAPI_HIDRAW_FOUND)
            target_include_directories(ravavu_hidapi_headers INTERFACE ${HIDAPI_HIDRAW_INCLUDE_DIRS})
            target_link_libraries(ravavu_hidapi INTERFACE PkgConfig::HIDAPI_HIDRAW)
            set(_ravavu_hidapi_found TRUE)
        endif()
    endif()
endif()

if(NOT _ravavu_hidapi_found)
    find_package(hidapi CONFIG QUIET)
    if(TARGET hidapi::hidapi)
        get_target_property(_inc hidapi::hidapi INTERFACE_INCLUDE_DIRECTORIES)
        target_include_directories(ravavu_hidapi_headers INTERFACE ${_inc})
        target_link_libraries(ravavu_hidapi INTERFACE hidapi::hidapi)
        set(_ravavu_hidapi_found TRUE)
    endif()
endif()

if(NOT _ravavu_hidapi_found)
    find_path(HIDAPI_INCLUDE_DIR hidapi.h PATH_SUFFIXES hidapi)
    find_library(HIDAPI_LIBRARY NAMES hidapi hidapi-hidraw)
    if(HIDAPI_INCLUDE_DIR AND HIDAPI_LIBRARY)
        target_include_directories(ravavu_hidapi_headers INTERFACE ${HIDAPI_INCLUDE_DIR})
        target_link_libraries(ravavu_hidapi INTERFACE ${HIDAPI_LIBRARY})
        set(_ravavu_hidapi_found TRUE)
    endif()
endif()

if(NOT _ravavu_hidapi_found)
    message(FATAL_ERROR "hidapi not found (Debian: apt-get install libhidapi-dev)")
endif()
target_link_libraries(ravavu_hidapi INTERFACE ravavu_hidapi_headers)
