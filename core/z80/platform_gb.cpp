/*
 * Gives the Game Boy machine its name and default construction and teardown.
 */
#include "platform_gb.h"

platformGB::platformGB() : Platform(AString("GameBoy")) {}

platformGB::~platformGB() = default;
