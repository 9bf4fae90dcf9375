// GPU services lent to machines: frame-buffer objects holding emulated video
// memory at an enlarged scale, textures, shader programs from the
// resources, and the execution of render lists.
#include "qfrontend.h"

#include <QDebug>
#include <QGLFramebufferObject>
#include <QOpenGLShaderProgram>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "agltexture.h"
#include "glarb.h"
#include "gpu_geometry.h"
#include "render_list.h"

#ifndef GL_CLAMP_TO_EDGE
// Older GL headers lack this constant; applyTextureFilter needs it for linear filtering.
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace {

// First free slot, else a new one at the end.
template <typename T>
int takeSlot(ATArray<T *> &table, T *object)
{
    // Freed slots are reused, so indices already handed out stay put and the table grows only when
    // full. Example: [a, null, c] places the object at 1.
    for (int32_t i = 0; i < table.length(); ++i)
        if (!table.at(i)) {
            table[i] = object;
            return i;
        }
    table.append(object);
    return table.length() - 1;
}

template <typename T>
T *slot(const ATArray<T *> &table, int index)
{
    // Null both for indices out of range and for freed slots, so every caller can test for one
    // value.
    return index >= 0 && index < table.length() ? table.at(index) : nullptr;
}

// Emits the corners in the order (x0,y0), (x1,y0), (x1,y1), (x0,y1), with matching texture
// coordinates. It must be called between glBegin(GL_QUADS) and glEnd.
void quadAt(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1)
{
    glTexCoord2f(u0, v0);
    glVertex2f(x0, y0);
    glTexCoord2f(u1, v0);
    glVertex2f(x1, y0);
    glTexCoord2f(u1, v1);
    glVertex2f(x1, y1);
    glTexCoord2f(u0, v1);
    glVertex2f(x0, y1);
}

}  // namespace

void QFrontend::applyTextureFilter(bool smooth)
{
    // textureFilter 1 forces linear and 2 forces nearest; any other value follows the caller's
    // smooth flag. The settings act on the texture bound now, so callers bind first.
    const bool linear = smooth ? textureFilter != 2 : textureFilter == 1;
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    // Linear filtering clamps at the edges, so border texels do not blend with the opposite side
    // of the texture.
    const GLint wrap = linear ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

// ---- frame-buffer objects and textures -----------------------------------------------

int QFrontend::xCreateFBO(int32_t width, int32_t height)
{
    makeCurrent();
    const int S = fboScale;
    // The product is taken in 64 bits before narrowing, so large sizes times the scale do not
    // overflow an int first.
    int W = qfPow2(int(int64_t(width) * S));
    int H = qfPow2(int(int64_t(height) * S));
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // If the driver reports no maximum, the sizes are left unclamped.
    if (maxSize > 0) {
        W = std::min(W, int(maxSize));
        H = std::min(H, int(maxSize));
    }
    auto *fbo = new QGLFramebufferObject(W, H, GL_TEXTURE_2D);
    if (!fbo->isValid()) {
        // A surface the GPU cannot hold stays with the machine's own code.
        qDebug().noquote() << "!!!FBO creation fail!!!";
        delete fbo;
        return -1;
    }
    // fboSizes is kept parallel to fbos, with the same index. It records the unscaled size and the
    // scale at creation, so a later change of fboScale does not affect existing FBOs.
    const int index = takeSlot(fbos, fbo);
    qfFboSize size;
    size.width = width;
    size.height = height;
    size.scale = S;
    // A reused slot overwrites its entry. A new index past the end is reached by appending copies.
    // Example: with length 1 and index 3, three copies are appended and entry 3 is the right one.
    if (index < fboSizes.length())
        fboSizes[index] = size;
    else
        while (fboSizes.length() <= index)
            fboSizes.append(size);
    return index;
}

void QFrontend::xDeleteFBO(int index)
{
    makeCurrent();
    if (QGLFramebufferObject *fbo = slot(fbos, index)) {
        // The slot is only nulled; its fboSizes entry stays until takeSlot hands the index out
        // again and xCreateFBO overwrites it.
        delete fbo;
        fbos[index] = nullptr;
    }
}

int QFrontend::xGetFBOScale(int index)
{
    // Unknown or freed FBOs report a scale of 1.
    if (!slot(fbos, index) || index >= fboSizes.length())
        return 1;
    return fboSizes.at(index).scale;
}

void QFrontend::xWriteFBO(int index, int x, int y, int width, int height, const void *pixels, int maskBit,
                          bool smooth)
{
    makeCurrent();
    QGLFramebufferObject *fbo = slot(fbos, index);
    if (!fbo || !pixels || width < 1 || height < 1)
        return;
    const auto *block = static_cast<const uint32_t *>(pixels);
    uint32_t flag = 0;
    if (maskBit > 0) {
        // The bleed runs on a copy: the caller's block is its emulated memory.
        flag = maskBit <= 32 ? 1u << (maskBit - 1) : 0u;
        // bleedScratch only grows, and is reused across calls.
        const int32_t n = int32_t(int64_t(width) * height);
        if (bleedScratch.length() < n)
            bleedScratch.resize(n);
        qfMaskBleed(bleedScratch.data(), block, width, height, flag);
        block = bleedScratch.constData();
    }
    // A temporary upload that is destroyed when the function returns. A null d means the upload
    // failed, and nothing is drawn.
    AGLTexture texture(block, width, height, 0x8888);
    if (!texture.d)
        return;
    // The storage may be larger than width by height, so texture coordinates below are width / sw
    // rather than 1.
    const float sw = float(texture.d->storageWidth), sh = float(texture.d->storageHeight);

    fbo->bind();
    setupView(fbo->width(), fbo->height(), true);
    const int S = fboSizes.at(index).scale;
    // A negative maskBit alpha-blends the block. 0 copies it as it is. A positive one draws only
    // the rectangles qfUnmaskedRects reports, leaving masked pixels in the FBO untouched.
    if (maskBit < 0) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_COLOR_LOGIC_OP);
    glColor4f(1, 1, 1, 1);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture.d->glName);
    applyTextureFilter(smooth);

    glBegin(GL_QUADS);
    if (maskBit < 1) {
        // Destination rectangles are multiplied by the FBO's scale. Example: x 10, width 20, scale
        // 2 covers 20 to 60.
        quadAt(float(x * S), float(y * S), float((x + width) * S), float((y + height) * S), 0, 0,
               float(width) / sw, float(height) / sh);
    } else {
        qfUnmaskedRects(block, width, height, flag, [&](int tx, int ty, int bw, int bh) {
            const int dx = x + tx, dy = y + ty;
            quadAt(float(dx * S), float(dy * S), float((dx + bw) * S), float((dy + bh) * S), float(tx) / sw,
                   float(ty) / sh, float(tx + bw) / sw, float(ty + bh) / sh);
        });
    }
    glEnd();
    fbo->release();
}

void QFrontend::xReadFBO(int index, int x, int y, int width, int height, void *pixels, bool smooth)
{
    makeCurrent();
    QGLFramebufferObject *fbo = slot(fbos, index);
    if (!fbo || !pixels || width < 1 || height < 1)
        return;
    const qfFboSize size = fboSizes.at(index);
    // The scratch FBO is shared by every read and replaced only when too small for the unscaled
    // size, since the read-back happens at scale 1.
    if (!readBackFbo || readBackFbo->width() < size.width || readBackFbo->height() < size.height) {
        delete readBackFbo;
        readBackFbo = new QGLFramebufferObject(qfPow2(size.width), qfPow2(size.height), GL_TEXTURE_2D);
    }
    readBackFbo->bind();
    setupView(readBackFbo->width(), readBackFbo->height(), true);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_COLOR_LOGIC_OP);
    glColor4f(1, 1, 1, 1);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, fbo->texture());
    applyTextureFilter(smooth);
    // u and v cover only the used, scaled-up part of the FBO. Example: 320x200 content at scale 2
    // in a 1024x512 FBO gives u = 640 / 1024 = 0.625 and v = 400 / 512 = 0.78125.
    const float u = float(size.width * size.scale) / float(fbo->width());
    const float v = float(size.height * size.scale) / float(fbo->height());
    glBegin(GL_QUADS);
    quadAt(0, 0, float(width), float(height), 0, 0, u, v);
    glEnd();
    // RGBA rows are always a multiple of 4 bytes, so an alignment of 4 adds no padding to the
    // caller's buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    readBackFbo->release();
}

int QFrontend::xCreateTexture(int width, int height, const uint32_t *pixels)
{
    makeCurrent();
    // The index is returned even when the upload failed. textureStorageSize then gives (0,0), and
    // xRenderBatch skips binding it.
    return takeSlot(textures, new AGLTexture(pixels, width, height, 0x8888));
}

void QFrontend::xDeleteTexture(int index)
{
    makeCurrent();
    if (AGLTexture *t = slot(textures, index)) {
        delete t;
        textures[index] = nullptr;
    }
}

QPair<int, int> QFrontend::textureStorageSize(int index) const
{
    const AGLTexture *t = slot(textures, index);
    // Unknown indices and failed uploads both give (0,0).
    if (!t || !t->d)
        return qMakePair(0, 0);
    return qMakePair(t->d->storageWidth, t->d->storageHeight);
}

// ---- shader programs -------------------------------------------------------------------

int QFrontend::xCreateProgramm(const char *name, int units)
{
    // Returns -1, and builds nothing, when shaders are unsupported.
    if (!shadersSupported || !name)
        return -1;
    makeCurrent();
    auto *program = new QOpenGLShaderProgram(this);
    program->setObjectName(QString::fromUtf8(name));
    const QString base = QStringLiteral(":/shaders/") + QString::fromUtf8(name);
    bool ok = true;
    // Both stages are tried before giving up, so each missing source gets its own log line.
    if (!program->addShaderFromSourceFile(QOpenGLShader::Vertex, base + QStringLiteral(".vert"))) {
        qDebug().noquote() << "Vertex shader load error...";
        ok = false;
    }
    if (!program->addShaderFromSourceFile(QOpenGLShader::Fragment, base + QStringLiteral(".frag"))) {
        qDebug().noquote() << "Fragment shader load error...";
        ok = false;
    }
    if (!ok) {
        delete program;
        return -1;
    }
    if (!program->link()) {
        qDebug().noquote() << "Link shader error...";
        delete program;
        return -1;
    }
    program->bind();
    // Each sampler uniform texUnit0, texUnit1, ... is set to its own unit number, matching the
    // units xRenderBatch binds textures to.
    for (int i = 0; i < units; ++i)
        program->setUniformValue(QStringLiteral("texUnit%1").arg(i).toLatin1().constData(), GLint(i));
    program->release();
    return takeSlot(programs, program);
}

void QFrontend::xDeleteProgramm(int index)
{
    // The context is only made current when there is a program to delete.
    if (QOpenGLShaderProgram *p = slot(programs, index)) {
        makeCurrent();
        delete p;
        programs[index] = nullptr;
    }
}

int QFrontend::xGetUniform(int index, const char *name)
{
    QOpenGLShaderProgram *p = slot(programs, index);
    if (!p || !name)
        return -1;
    makeCurrent();
    p->bind();
    // Binding is needed for the lookup. The result is -1 for an unknown program, a null name or a
    // uniform the program lacks.
    const int location = p->uniformLocation(name);
    p->release();
    return location;
}

// ---- render lists ----------------------------------------------------------------------

void QFrontend::xRenderBatch(feRenderList *list, int)
{
    if (!list)
        return;
    makeCurrent();

    // Every object the list names must exist; in the paint handler too, so
    // a missing object is never touched.
    const bool toScreen = list->toScreen != 0;
    // The target FBO is looked up only when not drawing to the screen, and an unknown one ends the
    // call.
    QGLFramebufferObject *target = toScreen ? nullptr : slot(fbos, list->target);
    if (!toScreen && !target)
        return;
    // Everything is checked before any drawing, so a list naming a missing program, texture or FBO
    // only clears the target instead of drawing part of the list. Batches using the screen texture
    // skip the texture check.
    for (const feRenderBatch &b : list->batches) {
        bool ok = b.program < 0 || slot(programs, b.program);
        if (ok && !b.screenTexture)
            for (int32_t t = 0; t < b.textureKinds.length() && ok; ++t) {
                const int kind = b.textureKinds.at(t);
                const int id = t < b.textureIds.length() ? b.textureIds.at(t) : -1;
                if (kind == feRenderBatch::HostTexture)
                    ok = slot(textures, id) != nullptr;
                else if (kind == feRenderBatch::FboTexture)
                    ok = slot(fbos, id) != nullptr;
            }
        if (!ok) {
            glClear(GL_COLOR_BUFFER_BIT);
            return;
        }
    }

    // Target.
    const int W = width(), H = height();
    double sx = 1, sy = 1, xo = 0, yo = 0;
    if (toScreen) {
        // A screen mode without a size falls back to the widget size.
        const int sw = screenMode.width > 0 ? screenMode.width : W;
        const int sh = screenMode.height > 0 ? screenMode.height : H;
        // Example: an 800x600 widget and a 320x200 mode give s = min(2.5, 3) = 2.5, xo = 0 and yo
        // = (600 - 500) / 2 = 50. The picture is centred between bars.
        if (keepAspect) {
            const float s = std::min(float(double(W) / sw), float(double(H) / sh));
            xo = (W - sw * double(s)) / 2;
            yo = (H - sh * double(s)) / 2;
        }
        setupView(W, H, false);
        if (useBackColor)
            glClearColor(backColor[0], backColor[1], backColor[2], 0);
        const int crop = screenMode.overscan;
        // The clear paints the bars, or the border left by overscan, in the back colour.
        if (keepAspect || (crop != 0 && !ignoreOverscan))
            glClear(GL_COLOR_BUFFER_BIT);
        const int z = zoom;
        // zoom is in percent. Example: 20 gives a = 1.2. The translation by -(a - 1) * W / 2 keeps
        // the centre of the view fixed while scaling.
        double a = z != 0 ? (z + 100) / 100.0 : 1.0;
        bool scaled = z != 0;
        // Positive overscan is in units of 1/65536 of the size and shrinks the scale. Example:
        // 6554 lowers a by about 0.1.
        if (!ignoreOverscan && crop > 0) {
            a -= crop / 65536.0;
            scaled = true;
        }
        if (scaled) {
            glTranslated(-(a - 1) * W / 2, -(a - 1) * H / 2, 0);
            glScaled(a, a, 1);
        }
        // Continuing the example: sx = (800 - 0) / 320 = 2.5 and sy = (600 - 100) / 200 = 2.5, so
        // list coordinates are in screen-mode pixels.
        sx = (W - 2 * xo) / sw;
        sy = (H - 2 * yo) / sh;
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Negative overscan clips instead of scaling: the scissor box is inset by half of the crop
        // fraction on each side, then widened again for the zoom, and never goes below 0.
        if (crop < 0 && !ignoreOverscan) {
            const double c = -crop / 65536.0 / 2, q = z / 100.0 / 2;
            const double x0 = xo + (W - 2 * xo) * c;
            const double y0 = yo + (H - 2 * yo) * c;
            const double x1 = std::max(0.0, x0 - (W - 2 * x0) * q);
            const double y1 = std::max(0.0, y0 - (H - 2 * y0) * q);
            glScissor(int(x1), int(y1), int(W - 2 * x1), int(H - 2 * y1));
        }
    } else {
        target->bind();
        setupView(target->width(), target->height(), true);
        // The list draws in unscaled machine units, multiplied here by the FBO's scale.
        sx = sy = fboSizes.at(list->target).scale;
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_ALPHA_TEST);
    }
    // The list's scissor is given in list units and is converted with the same factors.
    if (list->scissorX >= 0)
        glScissor(int(list->scissorX * sx), int(list->scissorY * sy), int(list->scissorW * sx),
                  int(list->scissorH * sy));

    for (const feRenderBatch &b : list->batches) {
        QOpenGLShaderProgram *program = b.program >= 0 ? slot(programs, b.program) : nullptr;
        const int n = b.textureKinds.length();
        const bool multi = multiTexSupported && program;
        // Rebinding the target between batches lets a batch read what the previous ones drew into
        // it.
        if (!toScreen && b.flush) {
            target->release();
            target->bind();
        }
        // Unit 0 is made active first, so a batch starts from a known unit whatever the previous
        // one left.
        if (multiTexSupported)
            qfActiveTextureARB(GL_TEXTURE0_ARB);
        if (!program) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDisable(GL_ALPHA_TEST);
        } else {
            program->bind();
            for (const feRenderCommand &u : b.uniforms) {
                // The high 16 bits give the GLSL tuple size and the low 16 the number of floats.
                // Example: 0x00030006 sets 2 vec3 values from uniformValues starting at u.b.
                // Ranges running past the values are skipped.
                const int tuple = u.c >> 16, floats = u.c & 0xFFFF;
                // A tuple size outside 1-4 names no GLSL type: skipped.
                if (tuple < 1 || tuple > 4 || u.b < 0 || int64_t(u.b) + floats > b.uniformValues.length())
                    continue;
                program->setUniformValueArray(u.a, b.uniformValues.constData() + u.b, floats / tuple, tuple);
            }
        }

        // Per texture slot: its storage scales, for the coordinates below.
        float scaleU[8] = {0}, scaleV[8] = {0};
        const int units = std::min(n, 8);
        // A batch without textures is flat-coloured. The colour has red in the low byte. Example:
        // 0x80FF0000 gives red 0, green 0, blue 1, alpha about 0.5.
        if (n == 0) {
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_BLEND);
            glDisable(GL_ALPHA_TEST);
            const uint32_t c = b.color;
            glColor4f(float(c & 0xFF) / 255, float((c >> 8) & 0xFF) / 255, float((c >> 16) & 0xFF) / 255,
                      float(c >> 24) / 255);
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_TEXTURE_2D);
            glColor4f(1, 1, 1, 1);
            glDisable(GL_CULL_FACE);
            for (int t = 0; t < units; ++t) {
                const int kind = b.textureKinds.at(t);
                const int id = t < b.textureIds.length() ? b.textureIds.at(t) : -1;
                if (multi) {
                    qfActiveTextureARB(GL_TEXTURE0_ARB + GLenum(t));
                    glEnable(GL_TEXTURE_2D);
                }
                GLuint name = 0;
                // The screen texture is used when the batch asks for it or when the kind is
                // neither a host texture nor an FBO.
                if (b.screenTexture || (kind != feRenderBatch::HostTexture && kind != feRenderBatch::FboTexture)) {
                    if (screenTexture && screenTexture->d) {
                        name = screenTexture->d->glName;
                        scaleU[t] = 1.0f / screenTexture->d->storageWidth;
                        scaleV[t] = 1.0f / screenTexture->d->storageHeight;
                    }
                } else if (kind == feRenderBatch::HostTexture) {
                    const AGLTexture *tex = slot(textures, id);
                    if (tex && tex->d) {
                        name = tex->d->glName;
                        // The scale turns texel coordinates into 0-1 coordinates over the storage,
                        // which can be larger than the picture.
                        scaleU[t] = 1.0f / tex->d->storageWidth;
                        scaleV[t] = 1.0f / tex->d->storageHeight;
                    }
                } else {
                    const QGLFramebufferObject *f = slot(fbos, id);
                    name = f->texture();
                    const float S = float(fboSizes.at(id).scale);
                    // An FBO holds its content at scale S, so a coordinate in unscaled units
                    // becomes S / width. Example: texel 100 at scale 2 in a 1024-wide FBO becomes
                    // 200 / 1024.
                    scaleU[t] = S / f->width();
                    scaleV[t] = S / f->height();
                }
                if (name) {
                    glBindTexture(GL_TEXTURE_2D, name);
                    applyTextureFilter(!(b.mode & feRenderBatch::Sharp));
                }
                // Without multitexturing only the first slot is bound.
                if (!multi)
                    break;
            }
        }
        if (b.mode & feRenderBatch::NoBlend) {
            glDisable(GL_BLEND);
            glDisable(GL_ALPHA_TEST);
        }
        if (b.mode & feRenderBatch::CullFaces) {
            glEnable(GL_CULL_FACE);
            // The screen's projection is flipped against the FBO's, so the requested winding is
            // inverted when drawing to the screen.
            const bool ccw = (b.mode & feRenderBatch::FrontCounterClockwise) != 0;
            // The screen's projection is flipped against the FBO's.
            glFrontFace((ccw != toScreen) ? GL_CCW : GL_CW);
        }
        // Values 1, 2 and 3 select AND, OR and XOR. Any other value turns the logic operation off,
        // so a previous batch's operation does not carry over.
        switch ((b.mode >> feRenderBatch::LogicShift) & 0xFF) {
        case 1: glEnable(GL_COLOR_LOGIC_OP); glLogicOp(GL_AND); break;
        case 2: glEnable(GL_COLOR_LOGIC_OP); glLogicOp(GL_OR); break;
        case 3: glEnable(GL_COLOR_LOGIC_OP); glLogicOp(GL_XOR); break;
        default: glDisable(GL_COLOR_LOGIC_OP); break;
        }

        // Quads.
        const int layers = n + 1;
        // Each layer has a 10x10 point grid of two doubles. Layer 0 holds positions and layers 1
        // to n hold texture coordinates for the slots. The scratch only grows.
        const int32_t need = layers * 100 * 2;
        if (gridScratch.length() < need)
            gridScratch.resize(need);
        double *grid = gridScratch.data();
        glBegin(GL_QUADS);
        for (const feRenderCommand &cmd : b.commands) {
            // Commands with a nonzero first field, or whose four points per layer would run past
            // the points array, are skipped.
            if (cmd.a != 0 || cmd.c < 0 || int64_t(cmd.c) + 4 * layers > b.points.length())
                continue;
            const feRenderPoint *pts = b.points.constData() + cmd.c;
            double c[4][2];
            for (int k = 0; k < 4; ++k) {
                c[k][0] = pts[k].x;
                c[k][1] = pts[k].y;
            }
            // Only textured commands with bit 0 set are subdivided. All others draw as a single
            // quad (N = 1).
            const int N = (cmd.b & 1) && n > 0 ? qfSubdivisions(c, sx, sy) : 1;
            for (int l = 0; l < layers; ++l) {
                // Positions are scaled to pixels with sx and sy, and texture layers with their
                // slot's storage scale. Slots past 8 get 0.
                const double lsx = l == 0 ? sx : (l - 1 < 8 ? scaleU[l - 1] : 0);
                const double lsy = l == 0 ? sy : (l - 1 < 8 ? scaleV[l - 1] : 0);
                double cl[4][2];
                for (int k = 0; k < 4; ++k) {
                    cl[k][0] = pts[4 * l + k].x;
                    cl[k][1] = pts[4 * l + k].y;
                }
                for (int j = 0; j <= N; ++j)
                    for (int i = 0; i <= N; ++i) {
                        double g[2];
                        qfGridPoint(cl, i, j, N, g);
                        // Each layer takes 100 points, with a stride of 10 per row, so point (i,
                        // j) of layer l is at l * 100 + j * 10 + i.
                        double *out = grid + 2 * (l * 100 + j * 10 + i);
                        out[0] = g[0] * lsx;
                        out[1] = g[1] * lsy;
                    }
            }
            for (int j = 0; j < N; ++j)
                for (int i = 0; i < N; ++i) {
                    // The corners of each cell are emitted in the same winding as quadAt, so face
                    // culling treats subdivided and single quads alike.
                    const int corners[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
                    for (const auto &ij : corners) {
                        const int at = ij[1] * 10 + ij[0];
                        if (n >= 1) {
                            if (multi) {
                                for (int t = 1; t <= units; ++t) {
                                    const double *g = grid + 2 * (t * 100 + at);
                                    qfMultiTexCoord2fARB(GL_TEXTURE0_ARB + GLenum(t - 1), float(g[0]), float(g[1]));
                                }
                            } else {
                                // A single unit gets only the first texture layer's coordinates.
                                const double *g = grid + 2 * (100 + at);
                                glTexCoord2f(float(g[0]), float(g[1]));
                            }
                        }
                        const double *p = grid + 2 * at;
                        // Only positions get the letterbox offset; texture coordinates are left
                        // unshifted.
                        glVertex2f(float(p[0] + xo), float(p[1] + yo));
                    }
                }
        }
        glEnd();

        // Units above 0 are turned off and unbound. Unit 0 is left active and enabled, so later
        // single-texture drawing works on it.
        if (multi) {
            for (int t = 1; t < units; ++t) {
                qfActiveTextureARB(GL_TEXTURE0_ARB + GLenum(t));
                glDisable(GL_TEXTURE_2D);
                glBindTexture(GL_TEXTURE_2D, 0);
            }
            qfActiveTextureARB(GL_TEXTURE0_ARB);
        }
        if (program)
            program->release();

        // The outline covers every command of the whole list and is drawn again after each batch.
        // Only the four position points of each command are used, with edges from k to (k + 1) & 3
        // so the last corner joins the first.
        if (highlightPolygons) {
            glEnable(GL_TEXTURE_2D);
            glEnable(GL_LINE_SMOOTH);
            glDisable(GL_CULL_FACE);
            glDisable(GL_COLOR_LOGIC_OP);
            glColor4f(0.9f, 0.5f, 0.5f, 0.5f);
            glDisable(GL_ALPHA_TEST);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glBegin(GL_LINES);
            for (const feRenderBatch &ob : list->batches) {
                const int olayers = ob.textureKinds.length() + 1;
                for (const feRenderCommand &cmd : ob.commands) {
                    if (cmd.a != 0 || cmd.c < 0 || int64_t(cmd.c) + 4 * olayers > ob.points.length())
                        continue;
                    const feRenderPoint *p = ob.points.constData() + cmd.c;
                    for (int k = 0; k < 4; ++k) {
                        const feRenderPoint &a = p[k], &e = p[(k + 1) & 3];
                        glVertex2f(float(a.x * sx + xo), float(a.y * sy + yo));
                        glVertex2f(float(e.x * sx + xo), float(e.y * sy + yo));
                    }
                }
            }
            glEnd();
        }
    }

    // A logic operation left on would reach every later drawing.
    glDisable(GL_COLOR_LOGIC_OP);
    // On screen the scissor and matrix are reset before the statistics and play bar are drawn, so
    // they are neither clipped nor zoomed. The back colour is reset to black afterwards.
    if (toScreen) {
        glScissor(0, 0, W, H);
        glLoadIdentity();
        drawStatistics();
        drawPlayBar();
        if (!suppressSwap)
            swapBuffers();
        glClearColor(0, 0, 0, 0);
    } else {
        // Drawing into an FBO ends by releasing it, so later drawing goes back to the default
        // surface.
        target->release();
    }
}
