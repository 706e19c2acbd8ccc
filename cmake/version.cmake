# The version is set once, in project(); every program gets it from the
# generated header qv715_version.h.
set(QV715_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated CACHE INTERNAL "generated headers")
configure_file(${CMAKE_CURRENT_LIST_DIR}/qv715_version.h.in
  ${QV715_GENERATED_DIR}/qv715_version.h @ONLY)
include_directories(${QV715_GENERATED_DIR})
