# The same sources give the same programs, wherever and whenever they are built.
#
# RAVAVU_MAP_PATHS maps the source folder (and the build folder inside it) to "." in debugging
# information and __FILE__, so the folder the sources were in leaves no trace; release builds
# switch it on (debuggers then need the sources' folder as their search path).
# Windows: the linker writes no build time into the PE header.
option(RAVAVU_MAP_PATHS "Map the source folder to . in the programs" OFF)
if(RAVAVU_MAP_PATHS AND NOT MSVC)
    add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
endif()
if(WIN32 AND NOT MSVC)
    add_link_options(-Wl,--no-insert-timestamp)
endif()
