# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the posix-threads compilers, for
# std::thread), everything linked statically so that each .exe and .dll runs alone in a folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOLVANE_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
