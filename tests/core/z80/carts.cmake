# Test cartridges and the BIOS stand-in, assembled at build time with pasmo.
# Every carts/NAME.asm becomes ${MARLITH_Z80_CARTS_DIR}/NAME.bin; the target
# z80_test_carts builds them all. Other test folders take the images from
# MARLITH_Z80_CARTS_DIR (a cache entry, so the order of inclusion does not
# matter) and add_dependencies(<their target> z80_test_carts).
find_program(PASMO_PROGRAM pasmo REQUIRED)
set(MARLITH_Z80_CARTS_DIR ${CMAKE_BINARY_DIR}/tests/z80_carts CACHE INTERNAL
  "Folder of the assembled Z80 test cartridges")
file(MAKE_DIRECTORY ${MARLITH_Z80_CARTS_DIR})
file(GLOB z80_cart_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/carts/*.asm)
set(z80_cart_images)
foreach(src ${z80_cart_sources})
  get_filename_component(stem ${src} NAME_WE)
  set(out ${MARLITH_Z80_CARTS_DIR}/${stem}.bin)
  add_custom_command(OUTPUT ${out}
    COMMAND ${PASMO_PROGRAM} ${src} ${out}
    DEPENDS ${src}
    COMMENT "Assembling the Z80 test program ${stem}")
  list(APPEND z80_cart_images ${out})
endforeach()

# The 128 KB Master System test cartridge: its first 32 KB from
# sms_test_cart.asm, pages 2-7 from pages/sms_test_page.asm (each starting
# with its own number). The save-state, power and recording tests use it
# through MARLITH_SMS_TEST_CART.
set(MARLITH_SMS_TEST_CART ${MARLITH_Z80_CARTS_DIR}/sms_test_cart.sms CACHE INTERNAL
  "The 128 KB Master System test cartridge")
set(sms_parts ${MARLITH_Z80_CARTS_DIR}/sms_test_cart.bin)
foreach(page 2 3 4 5 6 7)
  set(out ${MARLITH_Z80_CARTS_DIR}/sms_test_page${page}.bin)
  add_custom_command(OUTPUT ${out}
    COMMAND ${PASMO_PROGRAM} --equ PAGE=${page} ${CMAKE_CURRENT_LIST_DIR}/carts/pages/sms_test_page.asm ${out}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/carts/pages/sms_test_page.asm
    COMMENT "Assembling page ${page} of the Master System test cartridge")
  list(APPEND sms_parts ${out})
endforeach()
add_custom_command(OUTPUT ${MARLITH_SMS_TEST_CART}
  COMMAND ${CMAKE_COMMAND} -E cat ${sms_parts} > ${MARLITH_SMS_TEST_CART}
  DEPENDS ${sms_parts}
  COMMENT "Joining the Master System test cartridge")
list(APPEND z80_cart_images ${MARLITH_SMS_TEST_CART})
add_custom_target(z80_test_carts DEPENDS ${z80_cart_images})
add_dependencies(test_core_z80 z80_test_carts)
target_compile_definitions(test_core_z80 PRIVATE MARLITH_Z80_CARTS="${MARLITH_Z80_CARTS_DIR}"
  MARLITH_SMS_CART="${MARLITH_SMS_TEST_CART}")

# Golden pictures are compared through QImage (tests/support/golden.h).
find_package(Qt5 REQUIRED COMPONENTS Gui)
target_link_libraries(test_core_z80 PRIVATE Qt5::Gui)
