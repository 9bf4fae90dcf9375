# The 3DO disc adapter's DSP program dump runs the DSP disassembler and the
# native-code generator (no 3DO header reaches the adapter's users).
target_link_libraries(core_media PRIVATE core_3do)
