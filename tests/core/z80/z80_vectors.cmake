# The single-step vectors runner: z80_vectors [--run] <dir-or-file>...; --run steps through run().
find_package(ZLIB REQUIRED)
find_package(nlohmann_json REQUIRED)
add_executable(z80_vectors
  ${CMAKE_CURRENT_LIST_DIR}/vectors/z80_vectors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectors/z80_vector_state.cpp)
target_link_libraries(z80_vectors PRIVATE core_z80 ZLIB::ZLIB nlohmann_json::nlohmann_json)
add_test(NAME z80_vectors COMMAND z80_vectors ${MARLITH_TESTDATA}/z80)
set_tests_properties(z80_vectors PROPERTIES TIMEOUT 600)
add_test(NAME z80_vectors_run COMMAND z80_vectors --run ${MARLITH_TESTDATA}/z80)
set_tests_properties(z80_vectors_run PROPERTIES TIMEOUT 600)
# A path that names nothing must fail the run rather than pass with no cases.
add_test(NAME z80_vectors_bad_path COMMAND z80_vectors ${MARLITH_TESTDATA}/z80/no-such-file.json.gz)
set_tests_properties(z80_vectors_bad_path PROPERTIES WILL_FAIL TRUE)
