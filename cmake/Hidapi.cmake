# Locates hidapi and provides two targets:
#   ravavu::hidapi_headers - the API only; libraries compile against it and leave the choice of
#                            implementation to the final link (tests link an in-process controller).
#   ravavu::hidapi         - the real library, for the product.
# Linux uses the hidraw backend through pkg-config; the page (Emscripten) answers hidapi's calls
# over WebHID (hidapi/webhid) with hidapi's own header from third_party/hidapi; Windows builds
# hidapi's Windows back end kept in third_party/hidapi (with one local change, see its README); elsewhere hidapi's own CMake
# package (hidapi::hidapi) or a plain library search is used.
if(TARGET ravavu::hidapi)
    return()
endif()

add_library(ravavu_hidapi_headers INTERFACE)
add_library(ravavu::hidapi_headers ALIAS ravavu_hidapi_headers)
add_library(ravavu_hidapi INTERFACE)
add_library(ravavu::hidapi ALIAS ravavu_hidapi)

set(_ravavu_hidapi_found FALSE)
if(EMSCRIPTEN)
    # The page: hidapi's calls answered over WebHID (hidapi/webhid).
    target_include_directories(ravavu_hidapi_headers INTERFACE
        ${CMAKE_CURRENT_LIST_DIR}/../third_party/hidapi/hidapi)
    target_link_libraries(ravavu_hidapi INTERFACE ravavu_hidapi_webhid)
    set(_ravavu_hidapi_found TRUE)
elseif(WIN32)
    set(_hidapi_dir ${CMAKE_CURRENT_LIST_DIR}/../third_party/hidapi)
    # The local changes, in this order, are applied to a copy at configure time, and must apply
    # exactly.
    set(_hidapi_patches ${_hidapi_dir}/patches/cfgmgr32-fallback.patch
        ${_hidapi_dir}/patches/cancel-read.patch)
    set(_hidapi_patched ${CMAKE_BINARY_DIR}/third_party/hidapi/hid.c)
    find_program(RAVAVU_PATCH_EXECUTABLE patch REQUIRED)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/third_party/hidapi)
    file(COPY_FILE ${_hidapi_dir}/windows/hid.c ${_hidapi_patched}.new)
    foreach(_hidapi_patch IN LISTS _hidapi_patches)
        execute_process(
            COMMAND ${RAVAVU_PATCH_EXECUTABLE} --batch --forward --fuzz=0 --reject-file=- --silent
                ${_hidapi_patched}.new ${_hidapi_patch}
            RESULT_VARIABLE _hidapi_patch_result
            OUTPUT_VARIABLE _hidapi_patch_output
            ERROR_VARIABLE _hidapi_patch_output)
        if(NOT _hidapi_patch_result EQUAL 0)
            message(FATAL_ERROR "${_hidapi_patch} does not apply to third_party/hidapi/windows/hid.c:\n"
                "${_hidapi_patch_output}")
        endif()
    endforeach()
    file(COPY_FILE ${_hidapi_patched}.new ${_hidapi_patched} ONLY_IF_DIFFERENT)
    file(REMOVE ${_hidapi_patched}.new)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${_hidapi_dir}/windows/hid.c ${_hidapi_patches})

    add_library(ravavu_hidapi_windows STATIC ${_hidapi_patched}
        ${_hidapi_dir}/compat/hidapi_cfgmgr32_fallback.c
        ${_hidapi_dir}/compat/hidapi_cfgmgr32_fallback.h)
    set_target_properties(ravavu_hidapi_windows PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
    target_include_directories(ravavu_hidapi_windows PRIVATE
        ${_hidapi_dir}/windows ${_hidapi_dir}/compat)
    if(NOT MSVC)
        # GCC 12 misreads hidapi's pointer to its global error string as an empty array.
        set_source_files_properties(${_hidapi_patched} PROPERTIES COMPILE_OPTIONS -Wno-array-bounds)
    endif()
    target_link_libraries(ravavu_hidapi_windows PUBLIC ravavu_hidapi_headers PRIVATE setupapi)

    target_include_directories(ravavu_hidapi_headers INTERFACE ${_hidapi_dir}/hidapi)
    target_link_libraries(ravavu_hidapi INTERFACE ravavu_hidapi_windows)
    set(_ravavu_hidapi_found TRUE)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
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
