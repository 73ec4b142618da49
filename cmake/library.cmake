# The library for bot authors, libslotduel: the rules' own sources (the
# referee's engine, not a copy of it) compiled once more as position
# independent code with every symbol hidden but the public API, then archived
# as a static library and, where shared libraries make sense, linked as one.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(slotduel_library_objects OBJECT
  src/common/failure.cc
  ${SLOTDUEL_RULES_SOURCES}
  src/library/c_api.cc
  src/library/game_state.cc)
set_target_properties(slotduel_library_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(slotduel_library_objects
  PRIVATE ${PROJECT_SOURCE_DIR}/src
  PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

set(SLOTDUEL_LIBRARY_TARGETS slotduel_static)
add_library(slotduel_static STATIC $<TARGET_OBJECTS:slotduel_library_objects>)
if(NOT WIN32)
  add_library(slotduel_shared SHARED $<TARGET_OBJECTS:slotduel_library_objects>)
  set_target_properties(slotduel_shared PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  list(APPEND SLOTDUEL_LIBRARY_TARGETS slotduel_shared)
endif()
foreach(target ${SLOTDUEL_LIBRARY_TARGETS})
  string(REPLACE "slotduel_" "" kind ${target})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME slotduel EXPORT_NAME ${kind})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${target} PUBLIC cxx_std_20)
endforeach()

install(TARGETS ${SLOTDUEL_LIBRARY_TARGETS} EXPORT slotduelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/slotduel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
set(SLOTDUEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/slotduel)
install(EXPORT slotduelTargets NAMESPACE slotduel:: DESTINATION ${SLOTDUEL_CMAKE_DIR})
configure_package_config_file(cmake/slotduelConfig.cmake.in ${PROJECT_BINARY_DIR}/slotduelConfig.cmake
  INSTALL_DESTINATION ${SLOTDUEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/slotduelConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/slotduelConfig.cmake ${PROJECT_BINARY_DIR}/slotduelConfigVersion.cmake
  DESTINATION ${SLOTDUEL_CMAKE_DIR})
