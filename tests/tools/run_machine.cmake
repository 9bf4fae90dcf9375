# run_machine: runs a machine headless from image files and writes the
# last picture as PNG and the sound as WAV (see run_machine.cpp).
find_package(Qt5 REQUIRED COMPONENTS Gui)
add_executable(run_machine ${CMAKE_CURRENT_LIST_DIR}/run_machine.cpp)
target_include_directories(run_machine PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(run_machine PRIVATE core_z80 core_jaguar Qt5::Gui)
