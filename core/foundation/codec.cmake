# The LZ search of the unlimited window falls back on a suffix array for
# inputs whose hash chains grow long; without libdivsufsort it stays on the
# chains alone (the same output, only slower on such inputs).
find_path(DIVSUFSORT_INCLUDE_DIR divsufsort.h)
find_library(DIVSUFSORT_LIBRARY divsufsort)
if(DIVSUFSORT_INCLUDE_DIR AND DIVSUFSORT_LIBRARY)
  target_include_directories(core_foundation PRIVATE ${DIVSUFSORT_INCLUDE_DIR})
  target_link_libraries(core_foundation PUBLIC ${DIVSUFSORT_LIBRARY})
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/acodec_lz.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS MARLITH_HAVE_DIVSUFSORT=1)
endif()
