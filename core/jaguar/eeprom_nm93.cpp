// The serial EEPROM's bit-serial command machine.
#include "eeprom_nm93.h"

namespace {
// Busy time after a write or erase, in the caller's elapsed units: until elapse has counted
// Timeout down to zero, clockIn ignores every clock and readDO answers 0.
constexpr uint32_t kBusy = 5000000;
// The command helpers pass this as elapsed, so elapse clears any Timeout and each of their pin
// steps finds the chip idle.
constexpr uint32_t kAnyTime = 0xFFFFFFFF;
}  // namespace

eepromNM93::eepromNM93(const AString &name, Device *parent, int org)
    : Device(name, parent), organisation(org)
{
    addBlock("BusState", &BusState, 1, "8@h");
    addBlock("Instruction", &Instruction, 4, "32@h");
    addBlock("DataReg", &DataReg, 2, "16@h");
    addBlock("Memory", Memory, sizeof(Memory), AString()).properties.remove("type");
    addBlock("CS", &CS, 1, "8@h");
    addBlock("WriteEnable", &WriteEnable, 1, "8@h");
    addBlock("JustWrite", &JustWrite, 1, "8@h");
    addBlock("Timeout", &Timeout, 4, "32@h");
    eepromNM93::reset();
}

void eepromNM93::reset()
{
    BusState = 0;
    Instruction = 0;
    CS = 0;
    DataReg = 0;
    WriteEnable = 0;
    JustWrite = 0;
    Timeout = 0;
    // An erased word reads 0xFFFF, so after reset every word holds all ones.
    for (uint16_t &w : Memory)
        w = 0xFFFF;
    Device::reset();
}

uint16_t *eepromNM93::currentWord()
{
    // Instruction's low six bits are the address clocked in; organisation 0 keeps four of them.
    // Example: address 0x23 on a 16-word chip selects word 3.
    return &Memory[Instruction & (organisation == 0 ? 0xFu : 0x3Fu)];
}

void eepromNM93::setCS(bool level, uint32_t elapsed)
{
    elapse(elapsed);
    // WRITE, ERASE and the write-all and erase-all forms take effect when CS falls; BusState above
    // 8 means the start bit, both op bits and all six address bits are in.
    if (!level) {
        if (BusState > 8 && WriteEnable) {
            // op is the start bit with the two op bits: 4 is the extended group with its sub-code
            // in address bits 5-4, 5 write, 6 read, 7 erase.
            const uint32_t op = Instruction >> 6;
            const uint32_t sub = (Instruction >> 4) & 3;
            bool wrote = true;
            if (op == 5) {
                uint16_t *w = currentWord();
                *w = organisation == 2 ? uint16_t(*w & DataReg) : DataReg;
            } else if (op == 7) {
                *currentWord() = 0xFFFF;
            } else if (op == 4 && sub == 1) {
                for (uint32_t i = 0; i < words(); ++i)
                    Memory[i] = organisation == 2 ? uint16_t(Memory[i] & DataReg) : DataReg;
            } else if (op == 4 && sub == 2) {
                for (uint32_t i = 0; i < words(); ++i)
                    Memory[i] = 0xFFFF;
            } else {
                wrote = false;
            }
            // Only a performed write starts the busy time; JustWrite then makes readDO answer 1
            // once it has passed, until the next clock.
            if (wrote) {
                Timeout = kBusy;
                JustWrite = 1;
            }
        }
        // Every fall ends the command, whether or not anything was written.
        BusState = 0;
        Instruction = 0;
        DataReg = 0;
    }
    CS = level ? 1 : 0;
}

void eepromNM93::abandon(bool di)
{
    // The extra clock's data-in bit is kept as a possible new start bit.
    BusState = di ? 1 : 0;
    Instruction = di ? 1 : 0;
    DataReg = 0;
}

void eepromNM93::clockIn(bool di, uint32_t elapsed)
{
    elapse(elapsed);
    if (!CS)
        return;
    if (BusState == 0) {
        // While idle, only a 1 on data-in with the chip not busy begins a command; zeros before it
        // are ignored.
        if (!di || Timeout != 0)
            return;
        BusState = 1;
        JustWrite = 0;
        Instruction = (Instruction << 1) | 1;
        return;
    }
    if (Timeout != 0)
        return;
    if (BusState <= 8) {
        ++BusState;
        JustWrite = 0;
        Instruction = (Instruction << 1) | (di ? 1 : 0);
        // The ninth bit completes the instruction. Example: start 1, op 01, address 000011 gives
        // 0x143: op 5 (write), sub-code 0, word 3.
        if (BusState == 9) {
            const uint32_t op = Instruction >> 6;
            const uint32_t sub = (Instruction >> 4) & 3;
            // Write, read and write-all clear DataReg for a data phase; erase and erase-all wait
            // for CS; sub-codes 3 and 0 set or clear WriteEnable at once and end the command.
            if (op == 5 || op == 6 || (op == 4 && sub == 1)) {
                DataReg = 0;
            } else if (op == 7 || (op == 4 && sub == 2)) {
                // waits for CS to fall
            } else if (op == 4 && (sub == 3 || sub == 0)) {
                WriteEnable = sub == 3 ? 1 : 0;
                BusState = 0;
                Instruction = 0;
            } else {
                BusState = 0;
                Instruction = 0;
            }
        }
        return;
    }
    const uint32_t op = Instruction >> 6;
    if ((Instruction >> 4) == 0x11 || op == 5) {
        // WRITE (op 5) or WRAL (0x11: op 4, sub-code 1)
        ++BusState;
        DataReg = uint16_t((DataReg << 1) | (di ? 1 : 0));
        // A write's data phase is 16 clocks (BusState 10 to 25); a 17th abandons it.
        if (BusState > 25)
            abandon(di);
    } else if (op == 6) {
        ++BusState;
        // The first clock after the address loads the word; each later one shifts it left, so
        // readDO's bit 15 walks down from bit 15 to bit 0.
        if (BusState == 10)
            DataReg = *currentWord();
        else
            DataReg = uint16_t(DataReg << 1);
        if (BusState > 25)
            abandon(di);
    } else {
        abandon(di);
    }
}

int32_t eepromNM93::readDO(uint32_t elapsed)
{
    elapse(elapsed);
    if (!CS)
        return -1;
    if (Timeout != 0)
        return 0;
    if (JustWrite)
        return 1;
    if ((Instruction >> 6) == 6 && BusState > 8)
        return (DataReg >> 15) & 1;
    return -1;
}

// ---- command helpers -----------------------------------------------------------------

void eepromNM93::sendCommand(uint32_t op, uint32_t address)
{
    setCS(false, kAnyTime);
    setCS(true, kAnyTime);
    clockIn(true, kAnyTime);
    clockIn((op >> 1) & 1, kAnyTime);
    clockIn(op & 1, kAnyTime);
    // The extended ops carry their sub-code in bits 5-4 of this field: 0x30 enables writes, 0x00
    // disables them, 0x10 writes all, 0x20 erases all.
    for (int b = 5; b >= 0; --b)
        clockIn((address >> b) & 1, kAnyTime);
}

void eepromNM93::finishWrite()
{
    setCS(false, kAnyTime);
    // The first fall starts the write; readDO with 0xFFFFFFFF then elapses the whole busy time
    // before CS drops again.
    setCS(true, kAnyTime);
    readDO(kAnyTime);
    setCS(false, kAnyTime);
}

void eepromNM93::sendWriteEnable(bool disable)
{
    // disable true sends sub-code 0 (WriteEnable cleared); false sends sub-code 3 (set).
    sendCommand(0, disable ? 0x00 : 0x30);
    setCS(false, kAnyTime);
}

void eepromNM93::sendWrite(uint32_t address, uint16_t data)
{
    sendCommand(1, address & 0x3F);
    for (int b = 15; b >= 0; --b)
        clockIn((data >> b) & 1, kAnyTime);
    finishWrite();
}

void eepromNM93::sendWriteAll(uint16_t data)
{
    sendCommand(0, 0x10);
    for (int b = 15; b >= 0; --b)
        clockIn((data >> b) & 1, kAnyTime);
    finishWrite();
}

void eepromNM93::sendErase(uint32_t address)
{
    sendCommand(3, address & 0x3F);
    finishWrite();
}

void eepromNM93::sendEraseAll()
{
    sendCommand(0, 0x20);
    finishWrite();
}

uint16_t eepromNM93::sendRead(uint32_t address)
{
    sendCommand(2, address & 0x3F);
    uint16_t v = 0;
    for (int i = 0; i < 16; ++i) {
        // Each clock advances one bit before DO is sampled: the first loads the word and yields
        // bit 15.
        clockIn(false, kAnyTime);
        v = uint16_t((v << 1) | (readDO(kAnyTime) != 0 ? 1 : 0));
    }
    setCS(false, kAnyTime);
    return v;
}

bool eepromNM93::selfTest()
{
    // A 64-word chip fresh from reset: writes before an enable must leave 0xFFFF, writes after it
    // must land, erase-all then write-all must fill every word, and write-all after a disable must
    // change nothing.
    eepromNM93 chip("test", nullptr, 1);
    bool ok = true;
    for (uint32_t i = 0; i < 64; ++i)
        chip.sendWrite(i, uint16_t(i));
    for (uint32_t i = 0; i < 64; ++i)
        ok = ok && chip.sendRead(i) == 0xFFFF;
    chip.sendWriteEnable(false);
    for (uint32_t i = 0; i < 64; ++i)
        chip.sendWrite(i, uint16_t(i));
    for (uint32_t i = 0; i < 64; ++i)
        ok = ok && chip.sendRead(i) == i;
    chip.sendEraseAll();
    chip.sendWriteAll(0x5555);
    for (uint32_t i = 0; i < 64; ++i)
        ok = ok && chip.sendRead(i) == 0x5555;
    chip.sendWriteEnable(true);
    chip.sendWriteAll(0);
    for (uint32_t i = 0; i < 64; ++i)
        ok = ok && chip.sendRead(i) == 0x5555;
    return ok;
}
