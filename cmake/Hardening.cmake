# Hardened code generation for what we ship.
#
# Linux: the flags Debian builds every package with (dpkg-buildflags with hardening=+all: PIE,
# -fstack-protector-strong, _FORTIFY_SOURCE=2, -Wformat -Werror=format-security, full RELRO
# with immediate binding), plus -fstack-clash-protection and -fcf-protection, which Debian 12's
# dpkg-buildflags does not add yet. packaging.hardening checks the result against dpkg-buildflags.
#
# Windows (MinGW-w64): the stack protector, linked statically like the rest of the runtime;
# ASLR with 64-bit entropy and DEP are the linker's defaults, named here so that they stay.
# MinGW-w64 has no stack-clash or CET protection for PE, and its _FORTIFY_SOURCE needs libssp's
# checking functions, which we do not ship.
#
# The page (Emscripten) has none of these: WebAssembly's own sandbox (checked linear memory, no
# executable data, a separate call stack) stands in for them, and clang refuses -fcf-protection
# for that target.
#
# The sanitizer presets switch this off: they hunt bugs, they are not shipped.
option(RAVAVU_HARDENING "Build with hardened code generation and linking" ON)

if(NOT RAVAVU_HARDENING OR MSVC OR EMSCRIPTEN)
    return()
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

if(WIN32)
    add_compile_options(-fstack-protector-strong)
    add_link_options(-fstack-protector-strong -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
else()
    add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection
        -Wformat -Werror=format-security)
    # _FORTIFY_SOURCE only works on optimised code (glibc warns otherwise).
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
