// Guest debug output, log lines, data and picture dumps, and the breakpoint
// checks with their hold.
#include "qfrontend.h"

#include <QBuffer>
#include <QDebug>
#include <QFileInfo>
#include <QImage>

namespace {

// The guest's current debug line; a line that never ends is written out
// once it reaches this length.
constexpr int kMaxDebugLine = 4096;
QString gDebugLine;

}  // namespace

QString QFrontend::debugPrefix() const
{
    const uint32_t tick = platform ? platform->tickCounter : 0;
    return QStringLiteral("%1: ").arg(tick, 8, 16, QLatin1Char('0'));
}

QString QFrontend::dumpPath(const AString &name) const
{
    const QString file = name.toQString();
    return currentDebugDumpsDir.isEmpty() ? file : currentDebugDumpsDir + QLatin1Char('/') + file;
}

void QFrontend::xPrintfNativeDebug(char c)
{
    if (c != '\n') {
        gDebugLine.append(QChar::fromLatin1(c));
        if (gDebugLine.size() < kMaxDebugLine)
            return;
    }
    qDebug().noquote() << debugPrefix() + gDebugLine;
    gDebugLine.clear();
}

void QFrontend::xLog(const AString &line)
{
    qDebug().noquote() << debugPrefix() + line.toQString();
}

void QFrontend::xSaveData(const AString &name, const void *data, int size, int mode)
{
    if (size < 0)
        return;
    const auto *bytes = static_cast<const char *>(data);
    QByteArray out(bytes, size);
    // Whole words are reversed; a ragged tail is written as it is rather
    // than read from past the end.
    if (mode == 1)
        for (int i = 0; i < (size & ~3); ++i)
            out[i] = bytes[i ^ 3];
    writeTextFile(dumpPath(name), out);
}

void QFrontend::xSaveImage(const AString &name, int width, int height, const void *pixels)
{
    if (width <= 0 || height <= 0 || !pixels)
        return;
    const QImage image(static_cast<const uchar *>(pixels), width, height, width * 4,
                       QImage::Format_RGBA8888);
    const QString path = dumpPath(name);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    // The format the name's extension gives, as QImage::save picks it.
    if (image.save(&buffer, QFileInfo(path).suffix().toLower().toLatin1().constData()))
        writeTextFile(path, encoded);
}

void QFrontend::holdAtBreak(int space, uint32_t address, int access)
{
    breakLocked = true;
    emit signal_BreakPoint(space, address, access);
    while (breakLocked)
        processEventsAndSleep(1000);
    emit signal_BreakPoint(-1, 0, 0);
}

void QFrontend::xCheckBreakPoint(int space, uint32_t address, int access)
{
    if (!debugEnabled || space < 0 || space >= memorySpaces.length())
        return;
    const MemorySpaceInfo &s = static_cast<const ATArray<MemorySpaceInfo> &>(memorySpaces).at(space);
    if (!s.enabled)
        return;
    bool hit = debugStepBreak && s.breakOnAccess && (access & 2);
    if (!hit) {
        const int32_t i = s.breakpoints.indexOf(address);
        hit = i >= 0 && (s.breakpoints.valueAt(i) & access) != 0;
        if (!hit) {
            for (const BreakRangeInfo &r : s.ranges)
                if (r.first <= address && address <= r.last) {
                    hit = (r.mask & uint32_t(access)) != 0;
                    break;
                }
        }
    }
    if (hit)
        holdAtBreak(space, address, access);
}

void QFrontend::xCheckBreakRange(int space, uint32_t first, uint32_t last, int access)
{
    if (!debugEnabled || space < 0 || space >= memorySpaces.length())
        return;
    const MemorySpaceInfo &s = static_cast<const ATArray<MemorySpaceInfo> &>(memorySpaces).at(space);
    if (!s.enabled)
        return;
    bool hit = debugStepBreak && s.breakOnAccess && (access & 2);
    // Address breakpoints from first up to last - 1 (last itself is not
    // looked up): walk the breakpoints rather than the addresses.
    for (int32_t i = 0, n = s.breakpoints.count(); !hit && i < n; ++i) {
        const uint32_t a = s.breakpoints.keyAt(i);
        hit = a >= first && a < last && (s.breakpoints.valueAt(i) & access) != 0;
    }
    for (const BreakRangeInfo &r : s.ranges) {
        if (hit)
            break;
        if ((r.mask & uint32_t(access)) == 0)
            continue;
        hit = (r.first <= first && first <= r.last) || (r.first <= last && last <= r.last) ||
              (first <= r.first && r.first <= last) || (first <= r.last && r.last <= last);
    }
    if (hit)
        holdAtBreak(space, first, access);
}
