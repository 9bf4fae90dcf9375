# The DSP with natives generated from a disc's programs.
#
# marlith_dsp_generated_library(<target> <folder> [DEPENDS <targets>] [SOURCES <names>])
# makes a static library of the 3DO module (or of the named sources of it)
# whose compiled-in program table and natives are the four files the
# optimiser wrote into <folder>, compiled unedited. The module is copied into
# the build tree beside a natives hook that includes the generated
# declarations, since dsp_3do.h looks for its hook next to itself; the
# hand-written natives and table are left out.
#
# -DMARLITH_DSP_GENERATED=<folder> builds core_3do that way (the tests of the
# hand-written natives and their benchmark then do not build: configure with
# -DMARLITH_TESTS=OFF -DMARLITH_BENCH=OFF).
set(MARLITH_3DO_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "The 3DO module's sources")

function(marlith_dsp_generated_library target folder)
  cmake_parse_arguments(G "" "" "DEPENDS;SOURCES" ${ARGN})
  get_filename_component(folder "${folder}" ABSOLUTE BASE_DIR ${CMAKE_BINARY_DIR})
  set(mirror ${CMAKE_BINARY_DIR}/${target}_src)
  file(GLOB files CONFIGURE_DEPENDS ${MARLITH_3DO_DIR}/*.h ${MARLITH_3DO_DIR}/*.cpp)
  set(srcs)
  foreach(f ${files})
    get_filename_component(n ${f} NAME)
    if(n MATCHES "^dsp_3do_native_.*\\.cpp$" OR n STREQUAL "dsp_3do_table.cpp")
      continue()
    endif()
    configure_file(${f} ${mirror}/${n} COPYONLY)
    if(n MATCHES "\\.cpp$" AND (NOT G_SOURCES OR n IN_LIST G_SOURCES))
      list(APPEND srcs ${mirror}/${n})
    endif()
  endforeach()
  configure_file(${MARLITH_3DO_DIR}/dsp_generated/dsp_3do_natives.inc ${mirror}/dsp_3do_natives.inc COPYONLY)
  set(MARLITH_DSP_FOLDER ${folder})
  configure_file(${MARLITH_3DO_DIR}/dsp_generated/dsp_3do_generated_set.cpp.in
                 ${mirror}/dsp_3do_generated_set.cpp @ONLY)
  list(APPEND srcs ${mirror}/dsp_3do_generated_set.cpp)
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${mirror} ${folder})
  target_link_libraries(${target} PUBLIC core_device)
  # The generated text computes the accumulator in wrapping two's-complement
  # int32 (sums that overflow, negative values shifted left): -fwrapv makes
  # that the language's meaning, and the sanitizer is told so. It also leaves
  # values unused and labels unreferenced, and stores immediates into 16-bit
  # registers.
  set_source_files_properties(${mirror}/dsp_3do_generated_set.cpp TARGET_DIRECTORY ${target}
    PROPERTIES COMPILE_OPTIONS
    "-fwrapv;-fno-sanitize=shift,signed-integer-overflow;-Wno-unused-value;-Wno-unused-variable;-Wno-unused-but-set-variable;-Wno-unused-label;-Wno-overflow")
  if(G_DEPENDS)
    add_dependencies(${target} ${G_DEPENDS})
  endif()
endfunction()

if(MARLITH_DSP_GENERATED)
  get_filename_component(MARLITH_DSP_GENERATED "${MARLITH_DSP_GENERATED}" ABSOLUTE
                         BASE_DIR ${CMAKE_BINARY_DIR})
  foreach(f dsp_3do_instruments.h dsp_3do_instruments.cpp dsp_3do_instruments_reg.cpp
            dsp_3do_instruments_dec.h)
    if(NOT EXISTS ${MARLITH_DSP_GENERATED}/${f})
      message(FATAL_ERROR "MARLITH_DSP_GENERATED: ${MARLITH_DSP_GENERATED}/${f} is missing")
    endif()
  endforeach()
  # core_3do keeps its name (everything links it) and takes the mirror's
  # sources and include folders.
  marlith_dsp_generated_library(core_3do_generated ${MARLITH_DSP_GENERATED})
  get_target_property(gen_srcs core_3do_generated SOURCES)
  get_target_property(gen_dirs core_3do_generated INCLUDE_DIRECTORIES)
  set_target_properties(core_3do PROPERTIES
    SOURCES "${gen_srcs}"
    INCLUDE_DIRECTORIES "${gen_dirs}"
    INTERFACE_INCLUDE_DIRECTORIES "${gen_dirs}")
  set_target_properties(core_3do_generated PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
