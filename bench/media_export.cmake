# The export benchmark makes its folders in the build tree, on the disk the
# project is built on, never in /tmp (which may be held in memory).
target_compile_definitions(bench_media_export PRIVATE BENCH_DISK_DIR="${CMAKE_CURRENT_BINARY_DIR}")
