# The blitter's inner step calls its address, extent and merge units per
# pixel; they are never interposed, so let the compiler inline them.
set_source_files_properties(
  ${CMAKE_CURRENT_SOURCE_DIR}/jaguar/gfx_blitter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/jaguar/gfx_blitter_path.cpp
  PROPERTIES COMPILE_OPTIONS "-fno-semantic-interposition")
