# The cartridge adapters derive from the library's dumpAdapter.
target_link_libraries(core_z80 PUBLIC core_media)
