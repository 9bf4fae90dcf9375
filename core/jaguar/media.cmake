# The cartridge adapter derives from the library's dumpAdapter.
target_link_libraries(core_jaguar PUBLIC core_media)
