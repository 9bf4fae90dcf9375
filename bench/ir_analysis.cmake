# The IR benchmarks build their programs with the test decoders.
target_include_directories(bench_ir_analysis PRIVATE ${CMAKE_SOURCE_DIR}/tests/core/ir)
