// CD-ROM drive: command intake and the command table.
#include "xbus_cd_drive.h"

#include <algorithm>

// Bytes queue until seven are held, except that a first byte of 0x08 runs at once as a one-byte
// command. Missing bytes of `c` stay zero. The queue is emptied after each run, so it never holds
// more than seven.
void xbusMeiCdDrive::writeCommand(uint8_t command)
{
    if (commandFifo.count() < 7 && !commandFifo.isFull())
        commandFifo.push(command);
    const uint32_t n = commandFifo.count();
    if (n == 0)
        return;
    if (n < 7 && commandFifo.buffer[commandFifo.down] != 0x08)
        return;
    uint8_t c[7] = {};
    for (uint32_t i = 0; i < n && i < 7; ++i)
        c[i] = commandFifo.buffer[(commandFifo.down + i) % commandFifo.capacity];
    execute(c);
    commandFifo.clear();
    // This lets a status-ready bit set by `execute` raise event 2 when its enable is set.
    updateInterrupt();
}

void xbusMeiCdDrive::reply(std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        statusFifo.push(b);
}

void xbusMeiCdDrive::replyZeros(int n)
{
    for (int i = 0; i < n; ++i)
        statusFifo.push(0);
}

// Every command drops the previous reply and both ready bits, and clears status bits 0 (done) and
// 4 (fail). The readiness tests read the status from before the command. From the reset value
// 0xE1, S is 0xE0, `done` is 0xE1 and `fail` is 0xF0.
void xbusMeiCdDrive::execute(const uint8_t c[7])
{
    const uint8_t pollBefore = PollReg;
    statusFifo.clear();
    PollReg &= uint8_t(~0x30);
    const uint8_t old = StatusReg;
    const uint8_t S = old & 0xEE;
    StatusReg = S;

    const bool ready = (old & 0xC0) == 0xC0;
    const bool spinning = (old & 0x80) && (old & 0x60) == 0x60;
    const bool informed = (S & 0xE0) != 0;
    const bool powered = (S & 0xC0) == 0xC0;
    const uint8_t done = S | 0x01;
    const uint8_t fail = S | 0x10;
    bool announce = true;

    switch (c[0]) {
    case 0x02:
        StatusReg = ready ? uint8_t(S | 0x21) : fail;
        LastError = ready ? 0 : 2;
        reply({0x02, StatusReg});
        break;
    case 0x03:
        // Keeps bits 7 and 6 but clears bit 5, so 0xE1 becomes 0xC1. After that `spinning` is
        // false, and reads and position queries fail until command 0x02 sets bit 5 again.
        StatusReg = ready ? uint8_t((old & 0xCE) | 0x01) : uint8_t(S | 0x11);
        LastError = ready ? 0 : 2;
        reply({0x03, StatusReg});
        break;
    case 0x06:
        // Only bits 3 and 2 survive, so 0xE1 becomes 0x01 and every later readiness test fails.
        // The poll keeps bit 7 and the enables, and sets status ready.
        StatusReg = uint8_t((old & 0x0C) | 0x01);
        LastError = 0;
        reply({0x06, StatusReg});
        PollReg = uint8_t((pollBefore & 0x8F) | 0x10);
        break;
    case 0x08:
        // The 33-byte reply ends with the status before `done` is added. Status ready is not set
        // for it.
        reply({0x08});
        replyZeros(31);
        reply({S});
        StatusReg = done;
        LastError = 0;
        announce = false;
        break;
    case 0x09:
        StatusReg = done;
        LastError = 0;
        reply({0x09, StatusReg});
        break;
    case 0x0B:
        StatusReg = done;
        LastError = 0;
        reply({0x0B});
        replyZeros(31);
        reply({StatusReg});
        announce = false;
        break;
    case 0x10:
        if (spinning) {
            StatusReg = done;
            LastError = 0;
            reply({0x10, StatusReg});
            // Status ready is withheld here. `deliverSector` sets it with the first sector,
            // because `startRead` leaves the count negative.
            startRead(c);
            announce = false;          // with the first sector due
        } else {
            StatusReg = fail;
            LastError = 2;
            reply({0x10, StatusReg});
        }
        break;
    case 0x80:
        StatusReg = done;
        LastError = 0;
        reply({0x80, 0xAA, 0x55, StatusReg});
        break;
    case 0x82: {
        StatusReg = done;
        const uint8_t e = uint8_t(LastError);
        // `LastError` is repeated eight times and not cleared, so the reply carries the error of
        // the preceding command.
        reply({0x82, e, e, e, e, e, e, e, e, StatusReg});
        break;
    }
    case 0x83:
        StatusReg = done;
        LastError = 0;
        reply({0x83, 0x00, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, StatusReg});
        break;
    case 0x84:
    case 0x93:
        if (powered)
            StatusReg = done;
        else
            StatusReg = c[0] == 0x84 ? uint8_t((S & 0xFE) | 0x10) : uint8_t(S | 0x11);
        reply({0x00, 0x00, 0x00, StatusReg});
        break;
    case 0x85:
        if (spinning) {
            StatusReg = done;
            LastError = 0;
            reply({0x85, 0x00, leadOut[0], leadOut[1], leadOut[2], 0x00, 0x00, StatusReg});
        } else {
            StatusReg = fail;
            LastError = 2;
            reply({0x85, StatusReg});
        }
        break;
    case 0x87:
    case 0x8A:
        if (spinning) {
            StatusReg = done;
            LastError = 0;
            reply({c[0]});
            replyZeros(10);
            reply({StatusReg});
        } else {
            // Both fail with the reply of 0x85.
            StatusReg = fail;
            LastError = 2;
            reply({0x85, StatusReg});
        }
        break;
    case 0x8B:
        if (informed) {
            StatusReg = done;
            LastError = 0;
            reply({0x8B, Id, FirstTrack, LastTrack, leadOut[0], leadOut[1], leadOut[2], StatusReg});
        } else {
            StatusReg = fail;
            LastError = 2;
            reply({0x8B, StatusReg});
        }
        break;
    case 0x8C:
        // `c[2]` selects the TOC row. A row of 100 or more fails with error 4 even when the drive
        // is informed.
        if (c[2] < 100 && informed) {
            const uint8_t *t = TOC[c[2]];
            StatusReg = done;
            LastError = 0;
            reply({0x8C, 0x00, t[0], t[1], 0x00, t[2], t[3], t[4], 0x00, StatusReg});
        } else {
            StatusReg = fail;
            LastError = c[2] >= 100 ? 4 : 2;
            reply({0x8C, StatusReg});
        }
        break;
    case 0x8D:
        StatusReg = powered ? done : fail;
        LastError = powered ? 0 : 2;
        if (powered)
            reply({0x8D, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, StatusReg});
        else
            reply({0x8D, StatusReg});
        break;
    default:
        // Unknown bytes and bytes above 0x93: the status FIFO stays empty.
        announce = false;
        break;
    }
    if (announce)
        PollReg |= 0x10;
}

// The start address is minute, second, frame in `c[1]`, `c[2]` and `c[3]`, less 150 frames. For
// example, 00:02:00 gives (0 * 60 + 2) * 75 - 150 = 0, and earlier addresses are clamped to 0.
void xbusMeiCdDrive::startRead(const uint8_t c[7])
{
    const uint32_t previous = CurrSector;
    const int32_t sector = (int32_t(c[1]) * 60 + c[2]) * 75 + c[3] - 150;
    CurrSector = uint32_t(sector < 0 ? 0 : sector);
    // The count is big-endian in `c[5]` and `c[6]` (0x01, 0x00 gives 256), stored negative until
    // the read is announced.
    BlockCount = -(int32_t(c[5]) * 256 + c[6]);
    dataFifo.clear();
    // Reading on from the current sector keeps at most one banked period, so the first sector can
    // arrive at the next tick. A seek elsewhere empties the bank, so the first sector waits a full
    // period.
    TimeOutCount = CurrSector == previous ? std::min(TimeOutCount, speedCycles) : 0;
}
