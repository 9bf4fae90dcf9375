# The TMS9918A colour table must round each step as written.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/z80/vdlp_tms99xxa_palette.cpp
  PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
