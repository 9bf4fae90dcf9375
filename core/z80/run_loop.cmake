# The Z80's run() holds every instruction body twice in one function. With
# the address and undefined-behaviour checks, optimising it takes clang about
# a quarter of an hour (12 s without the checks); unoptimised it compiles in
# under a minute, and the Z80 tests run about a fifth longer.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*(address|undefined)")
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/cpu_z80.cpp APPEND PROPERTY
    COMPILE_OPTIONS -O0)
endif()
