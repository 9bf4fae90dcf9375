// What the view draws besides the machine's picture (the statistics block,
// light-gun crosshairs, the no-machine screen) and the screen grab.
#include "qfrontend.h"

#include <QByteArray>
#include <QFont>
#include <QImage>

#include <GL/gl.h>

#include <algorithm>

#include "acodec.h"
#include "agltexture.h"
#include "atranslation.h"
#include "audio_output.h"

namespace {

AString attributeText(AXObject *node, const char *name)
{
    // A null node gives an empty string.
    if (!node)
        return AString();
    return node->attribute(AString(name)).toString();
}

// A texture drawn over (x0, y0)-(x1, y1), stored bottom row first.
void drawFlipped(const AGLTexture &t, float x0, float y0, float x1, float y1)
{
    if (!t.d)
        return;
    // u and v are the used fraction of the stored texture, so padding texels beyond the picture
    // are not drawn.
    const float u = float(t.d->width) / t.d->storageWidth, v = float(t.d->height) / t.d->storageHeight;
    glBindTexture(GL_TEXTURE_2D, t.d->glName);
    glBegin(GL_QUADS);
    glTexCoord2f(0, v);
    glVertex2f(x0, y0);
    glTexCoord2f(u, v);
    glVertex2f(x1, y0);
    glTexCoord2f(u, 0);
    glVertex2f(x1, y1);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y1);
    glEnd();
}

AString courier(int points)
{
    // This returns a font description string at the given point size; weight 75 is Qt's bold.
    return AString(QFont(QStringLiteral("Courier"), points, 75).toString());
}

void quadFor(double x0, double y0, double x1, double y1, double q[12])
{
    // Corners run top-left, top-right, bottom-right, bottom-left in the y-down view, three values
    // per corner with z = 0.
    const double v[12] = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0};
    std::copy(v, v + 12, q);
}

}  // namespace

// ---- statistics and crosshairs -------------------------------------------------------

void QFrontend::drawStatistics()
{
    // The font key is rebuilt only when the chosen font changes, not on every frame.
    if (statisticsFontSource != statisticsFont) {
        statisticsFontSource = statisticsFont;
        statisticsFontKey = AString(statisticsFont);
    }
    font.family = statisticsFontKey;
    font.color = 0xFFFFFFFFu;
    ++statFrames;
    // This is summed per frame, then divided by the frame count at the end of the period to give
    // the average use.
    statAudioBuffers += audioBufferUse();

    const uint32_t now = uint32_t(nowMicros());
    // Unsigned 32-bit subtraction keeps the elapsed time right when the microsecond clock wraps.
    const uint32_t elapsed = now - uint32_t(statStartMicros);
    // The text is rebuilt once more than a second has passed; between rebuilds the same block is
    // drawn on every frame.
    if (elapsed > 1000000u) {
        const int64_t F = statFrames, A = statAudioBuffers, L = lineUploads;
        statFrames = statAudioBuffers = lineUploads = 0;
        statStartMicros = now;
        const uint64_t T = nowTicks();
        // The first rebuild only sets a blank placeholder; measured figures appear from the next
        // one.
        if (statisticsText.isEmpty()) {
            statisticsText = QStringLiteral(" ");
        } else {
            // Rates divide by the elapsed seconds actually measured: 62 frames over 1.03 s report
            // FPS 60.
            const double S = elapsed / 1000000.0;
            QString text = QStringLiteral("FPS: %1, Lineup %2\nSndBuff used by %3%");
            for (const qfCounter &c : counters)
                if (c.name == AString("VDLP")) {
                    // A counter named VDLP puts a hardware frame rate in front of the other
                    // figures.
                    text = QStringLiteral("HW FPS %1, ").arg(int64_t(c.events / S)) + text;
                    break;
                }
            // The audio figure is the average buffer use per drawn frame, or 0 when no frame was
            // counted.
            text = text.arg(int64_t(F / S)).arg(int64_t(L / S)).arg(F ? A / F : 0);
            const uint64_t K = T - statStartTicks;
            qfCounter *c = counters.data();
            for (int32_t i = 0; i < counters.length(); ++i) {
                text += QLatin1Char('\n') + c[i].name.toQString();
                // Traffic counters report amount and events per second. The others report CPU
                // usage, their ticks over the period's ticks shown to three significant digits: 25
                // ticks out of 200 gives 12.5%.
                if (c[i].traffic)
                    text += QStringLiteral("\tTraffic = %1 units, by %2 events")
                                .arg(int64_t(double(uint64_t(c[i].amount)) / S))
                                .arg(int64_t(c[i].events / S));
                else
                    text += QStringLiteral("\tCPU usage = %1%, by %2 events")
                                .arg(QString::number(double(uint64_t(c[i].total)) / double(K) * 100, 'g', 3))
                                .arg(int64_t(c[i].events / S));
                // Each counter restarts with the period, so every figure covers only the last
                // interval.
                c[i].start = int64_t(T);
                c[i].total = 0;
                c[i].amount = 0;
                c[i].events = 0;
            }
            if (showPlatformStatus && platform)
                text += QStringLiteral("\n\n") + platform->statusText().toQString();
            statisticsText = text;
        }
        statStartTicks = T;
        statisticsBlock = AString(statisticsText);
    }

    if (showStatistics && !statisticsBlock.isEmpty()) {
        // The block goes at (10, 10) on a quad sized to its text, with the grey value passed along
        // to drawInQuad.
        const AGLSize size = font.textSize(statisticsBlock);
        const float tl[3] = {10, 10, 0}, tr[3] = {size.width + 10, 10, 0},
                    br[3] = {size.width + 10, size.height + 10, 0}, bl[3] = {10, size.height + 10, 0};
        const uint32_t grey = 0x60808080u;
        font.drawInQuad(statisticsBlock, tl, tr, br, bl, &grey);
    }

    // Light-gun crosshairs; without a screen mode there is nothing to map to.
    const int sw = screenMode.width, sh = screenMode.height;
    if (crosshairs.isEmpty() || sw <= 0 || sh <= 0)
        return;
    const double W = width(), H = height();
    double ox = 0, oy = 0, kx, ky;
    // Machine pixels map to window pixels with the same letterbox fit as the screen: W 800, H 600
    // and a 320×200 mode give m = 2.5, oy = 50 and kx = ky = 2.5.
    if (keepAspect) {
        const float m = std::min(float(W / sw), float(H / sh));
        ox = (W - sw * double(m)) / 2;
        oy = (H - sh * double(m)) / 2;
        kx = (W - 2 * ox) / sw;
        ky = (H - 2 * oy) / sh;
    } else {
        // Without keepAspect each axis stretches on its own; a 640-wide window and a 320-wide mode
        // give kx = 2.
        kx = W / sw;
        ky = H / sh;
    }
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_LINE_SMOOTH);
    glDisable(GL_CULL_FACE);
    glDisable(GL_COLOR_LOGIC_OP);
    glColor4f(1, 1, 1, 0.5f);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(3);
    glBegin(GL_LINES);
    // Each crosshair is two lines, each reaching 5 machine pixels to either side of the point.
    // drawScreen has already reset the modelview, so zoom and overscan do not move them.
    for (const feCrosshair &c : static_cast<const ATArray<feCrosshair> &>(crosshairs)) {
        glVertex2d((c.x - 5) * kx + ox, c.y * ky + oy);
        glVertex2d((c.x + 5) * kx + ox, c.y * ky + oy);
        glVertex2d(c.x * kx + ox, (c.y - 5) * ky + oy);
        glVertex2d(c.x * kx + ox, (c.y + 5) * ky + oy);
    }
    glEnd();
}

// ---- the no-machine screen ---------------------------------------------------------------

void QFrontend::drawIdleScreen()
{
    const int W = width(), H = height();
    AXObject *legend = gameInfo.find(AString("legend"));
    setupView(W, H, false);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // The logo is dimmed when a legend will be written over it.
    glColor4f(1, 1, 1, legend ? 0.3f : 0.9f);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_COLOR_LOGIC_OP);

    if (logoTexture && logoTexture->d) {
        const float lw = float(logoTexture->d->width), lh = float(logoTexture->d->height);
        // The logo is fitted to 75% of the window and centred: W 800, H 600 and a 400×200 logo
        // give m = 1.5, a 600×300 picture starting at (100, 150).
        const float m = 0.75f * std::min(W / lw, H / lh);
        const float x0 = (W - lw * m) / 2, y0 = (H - lh * m) / 2;
        drawFlipped(*logoTexture, x0, y0, W - x0, H - y0);
    }
    // The date picture fills a 256×256 square in the bottom-left corner, since y grows downward.
    if (datePicture && datePicture->d)
        drawFlipped(*datePicture, 0, float(H - 256), 256, float(H));

    font.family = courier(16);
    font.color = 0xFFFFFFFFu;
    if (!legend)
        return;

    const AString title = attributeText(legend, "name");
    const AGLSize titleSize = font.textSize(title);
    // The title's height th places every later block below the title.
    const float th = titleSize.height;
    const float at[2] = {10, 10};
    font.drawAt(title, at, 1.0f);
    font.family = courier(14);

    // The details panel at x = 340 is drawn only in windows wider than 500 pixels.
    if (W > 500) {
        const QString details =
            translate(AString("Разработчик: ")).toQString() + attributeText(legend, "dev").toQString() + "\n" +
            translate(AString("Год: ")).toQString() + attributeText(legend, "year").toQString() + "\n" +
            translate(AString("Жанр: ")).toQString() + attributeText(legend, "genre").toQString() + "\n" +
            translate(AString("Число игроков: ")).toQString() + attributeText(legend, "players").toQString() + "\n" +
            translate(AString("Оценка: ")).toQString() + attributeText(legend, "mark").toQString() +
            translate(AString(" из 5")).toQString() + "\n" + translate(AString("Совместимость: ")).toQString() +
            attributeText(legend, "emulevel").toQString() + "%";
        double q[12];
        quadFor(340, th + 10, W - 10, th + 250, q);
        font.drawText(AString(details), q, nullptr, 2, 1.0f);
    }

    if (AXObject *banner = gameInfo.find(AString("banner"))) {
        const AString encoded = banner->value.toString();
        // The banner is kept as base64 image data and is decoded again on every idle repaint.
        const QByteArray bytes = QByteArray::fromBase64(QByteArray(encoded.constData(), encoded.length()));
        const QImage picture = QImage::fromData(bytes);
        // A banner that does not decode draws nothing.
        if (!picture.isNull()) {
            // convertToGLFormat gives GL byte order with the rows flipped, which drawFlipped's
            // texture coordinates undo.
            const QImage gl = QGLWidget::convertToGLFormat(picture);
            // The texture is a local object, so it exists only for this draw.
            const AGLTexture texture(gl.constBits(), gl.width(), gl.height(), gl.depth() << 16);
            glColor4f(1, 1, 1, 1);
            glEnable(GL_TEXTURE_2D);
            drawFlipped(texture, 10, th + 10, 10 + float(gl.width()), th + 10 + float(gl.height()));
        }
    }

    // Text below the banner starts 260 pixels under the title.
    double y = th + 260;
    if (AXObject *report = gameInfo.find(AString("bugreport"))) {
        font.family = courier(10);
        const AXObject::ChildList entries = report->childrenNamed(AString("entry"));
        if (!entries.isEmpty()) {
            AString text;
            for (AXObject *e : entries) {
                text += attributeText(e, "type");
                text += ":\t";
                text += attributeText(e, "info");
                text += "\n";
            }
            const float bh = font.textSize(text).height;
            // The block gets its text height plus one average line: three entries 45 high put the
            // bottom 60 below y.
            const double bottom = y + bh + bh / entries.length();
            font.color = 0xFF0000FFu;
            double q[12];
            quadFor(10, y, W - 10, bottom, q);
            font.drawText(text, q, nullptr, 0x10C, 1.0f);
            font.color = 0xFFFFFFFFu;
            font.family = courier(14);
            // Whatever comes next starts under the bug report.
            y = bottom;
        }
    }

    if (AXObject *annotation = gameInfo.find(AString("annotation"))) {
        // The annotation is base64 of compressed text, drawn only when more than 100 pixels remain
        // below.
        if (H - y > 100) {
            const AString encoded = annotation->value.toString();
            const QByteArray packed = QByteArray::fromBase64(QByteArray(encoded.constData(), encoded.length()));
            const AData text = decompress(packed.constData(), packed.size(), 0);
            double q[12];
            quadFor(10, y, W - 10, H - 10, q);
            font.drawText(AString(reinterpret_cast<const char *>(text.constData()), text.size()), q, nullptr,
                          0x10C, 1.0f);
        }
    }
}

// ---- screen grab ---------------------------------------------------------------------

QImage QFrontend::grabScreen(bool nativeSize)
{
    if (!screenTexture || !screenTexture->d)
        return QImage();
    makeCurrent();
    // The front buffer is undefined under a compositing desktop: draw the
    // picture again into the back buffer, without swapping, and read that.
    const bool swapWas = suppressSwap;
    suppressSwap = true;
    if (platform)
        platform->redraw(false);
    else
        drawScreen();
    // The earlier value is restored, so a grab made during a paint keeps that paint's setting.
    suppressSwap = swapWas;
    glReadBuffer(GL_BACK);
    // The false argument reads the frame without its alpha channel.
    QImage image = grabFrameBuffer(false);

    const int tw = screenTexture->d->width, th = screenTexture->d->height;
    // Under keepAspect only the centred picture is kept: an 800×600 window and a 320×200 texture
    // give m = 2.5 and an 800×500 crop starting at (0, 50).
    if (keepAspect && tw > 0 && th > 0) {
        const double W = width(), H = height();
        double m = W / tw;
        if (H / th <= m)
            m = H / th;
        image = image.copy(int((W - tw * m) / 2), int((H - th * m) / 2), int(tw * m), int(th * m));
    }
    // nativeSize scales the result back to the texture's own size, for example 800×500 down to
    // 320×200.
    if (nativeSize && tw > 0 && th > 0)
        image = image.scaled(tw, th, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}
