# What the Windows cross build uses instead of the system's packages: SQLite compiled from its
# amalgamation and GoogleTest from its sources (both static), the system's own CNG instead of OpenSSL,
# and no libpq (the door lock records stay in Client.mdb).
set(TOLVANE_SQLITE_SOURCE_DIR "" CACHE PATH "Folder holding SQLite's sqlite3.c and sqlite3.h")
set(TOLVANE_GTEST_SOURCE_DIR "" CACHE PATH "GoogleTest's source tree (Debian: /usr/src/googletest)")
if(NOT EXISTS "${TOLVANE_SQLITE_SOURCE_DIR}/sqlite3.c")
  message(FATAL_ERROR "TOLVANE_SQLITE_SOURCE_DIR must name a folder with sqlite3.c (scripts/windows makes one)")
endif()

add_library(tolvane_sqlite3 STATIC ${TOLVANE_SQLITE_SOURCE_DIR}/sqlite3.c)
target_include_directories(tolvane_sqlite3 SYSTEM PUBLIC ${TOLVANE_SQLITE_SOURCE_DIR})
target_compile_definitions(tolvane_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
# The amalgamation is not ours to keep free of warnings.
target_compile_options(tolvane_sqlite3 PRIVATE -w)
add_library(SQLite::SQLite3 ALIAS tolvane_sqlite3)

# cpp-httplib compiled from its single header (Debian's package is a library for this system) and
# nlohmann's JSON, each from a folder of its own (scripts/windows makes them).
set(TOLVANE_HTTPLIB_INCLUDE_DIR "" CACHE PATH "Folder holding cpp-httplib's single header httplib.h")
set(TOLVANE_JSON_INCLUDE_DIR "" CACHE PATH "Folder holding nlohmann/json.hpp")
if(NOT EXISTS "${TOLVANE_HTTPLIB_INCLUDE_DIR}/httplib.h" OR NOT EXISTS "${TOLVANE_JSON_INCLUDE_DIR}/nlohmann/json.hpp")
  message(FATAL_ERROR "TOLVANE_HTTPLIB_INCLUDE_DIR and TOLVANE_JSON_INCLUDE_DIR must name the folders of httplib.h "
                      "and nlohmann/json.hpp (scripts/windows makes them)")
endif()
add_library(tolvane_httplib INTERFACE)
target_include_directories(tolvane_httplib SYSTEM INTERFACE ${TOLVANE_HTTPLIB_INCLUDE_DIR})
target_link_libraries(tolvane_httplib INTERFACE ws2_32)
add_library(PkgConfig::HTTPLIB ALIAS tolvane_httplib)
add_library(tolvane_json INTERFACE)
target_include_directories(tolvane_json SYSTEM INTERFACE ${TOLVANE_JSON_INCLUDE_DIR})
add_library(nlohmann_json::nlohmann_json ALIAS tolvane_json)

# GCC 12 warns falsely about std::string's own copies when it inlines them at -O3 (its bug 105329).
add_compile_options(-Wno-restrict)
# Windows 7 and later, for the socket and CNG functions.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)

if(TOLVANE_BUILD_TESTS)
  if(NOT EXISTS "${TOLVANE_GTEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "TOLVANE_GTEST_SOURCE_DIR must name GoogleTest's source tree")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TOLVANE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
  # GoogleTest 1.11 and later name them so itself.
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
