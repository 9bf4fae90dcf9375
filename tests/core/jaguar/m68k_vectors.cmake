# The single-step vector runner: a program of its own, run by CTest over the
# shared vector set.
find_package(ZLIB REQUIRED)
find_package(nlohmann_json REQUIRED)
add_executable(m68k_vectors ${CMAKE_CURRENT_SOURCE_DIR}/core/jaguar/vectors/m68k_vectors.cpp)
target_link_libraries(m68k_vectors PRIVATE core_jaguar ZLIB::ZLIB nlohmann_json::nlohmann_json)
add_test(NAME m68k_vectors COMMAND m68k_vectors ${MARLITH_TESTDATA}/m68000)
set_tests_properties(m68k_vectors PROPERTIES TIMEOUT 600)
