# GoogleTest for a Windows build, as GTest::gtest and GTest::gtest_main.
#
# A native build finds an installed package (vcpkg, conan, ...). A cross build has none for its
# compiler, so GoogleTest is built here from its sources with the same compiler and flags:
# Debian's googletest package keeps them in /usr/src/googletest.

find_package(GTest QUIET)
if(TARGET GTest::gtest AND TARGET GTest::gtest_main)
  return()
endif()

set(KORVEL_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for a Windows build")
if(NOT EXISTS ${KORVEL_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest for this Windows build: install a GTest package, or point "
                      "KORVEL_GOOGLETEST_SOURCE_DIR at GoogleTest's sources")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# The runtime library is chosen by this project, not by GoogleTest.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${KORVEL_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Included as system headers, as an installed package's are, so the project's warning flags judge
# only the project's own code.
foreach(library gtest gtest_main)
  get_target_property(headers ${library} INTERFACE_INCLUDE_DIRECTORIES)
  set_target_properties(${library} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${headers}")
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()
