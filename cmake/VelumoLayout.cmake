# Where things go, in the build tree and when installed. Included by the
# top-level CMakeLists.txt before any target is made.
include(GNUInstallDirs)

# velumo.h includes the version header that library/ writes here. Every
# target sees the folder, so programs that include the header by its source
# folder find the version header too.
set(VELUMO_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
include_directories(${VELUMO_GENERATED_INCLUDE_DIR})

# Installed programs find the installed library through a path relative to
# their own folder, so a tree installed under any prefix works as it is. A
# library folder that the system searches anyway needs no such path (and a
# Debian package must not carry one).
if(NOT WIN32 AND NOT APPLE)
  list(FIND CMAKE_C_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" velumo_system_libdir)
  if(velumo_system_libdir EQUAL -1)
    file(RELATIVE_PATH velumo_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set(CMAKE_INSTALL_RPATH "$ORIGIN/${velumo_bin_to_lib}")
  endif()
endif()

# The file name by which programs load the library at run time: the DLL on
# Windows, elsewhere the name with the major version (libVelumo.so.1), which
# the runtime package installs.
if(WIN32)
  set(VELUMO_LOADED_FILE_NAME "$<TARGET_FILE_NAME:Velumo>")
else()
  set(VELUMO_LOADED_FILE_NAME "$<TARGET_SONAME_FILE_NAME:Velumo>")
endif()
