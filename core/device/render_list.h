// Render lists: how a machine has the host's graphics processor draw.
//
// A list names a target (the screen, or a frame-buffer object the host lent
// with xCreateFBO), an optional scissor rectangle in target pixels, and an
// ordered run of batches. A batch is one drawing state (textures, shader
// program and uniform values, colour, blending, culling and logic operation)
// and the quads drawn with it. Machines build lists without any GL and hand
// them to Frontend::xRenderBatch; the host view executes them.
//
// Quad layout in `points`: the 4 position corners in drawing order, then 4
// texture-coordinate corners per texture slot, in slot order; a batch with k
// texture slots takes 4 (k + 1) points per quad. addQuad refuses any other
// count, and addTexture is ignored once the batch has quads, so a batch
// built through them is always consistent.
#pragma once

#include <cstdint>

#include "atarray.h"

struct feRenderPoint
{
    double x = 0;   // target pixels for positions, texels for texture coordinates
    double y = 0;
    double z = 0;   // 0 everywhere; not read by the host
};

// Three ints whose meaning depends on the array holding them:
// uniforms {location, first float, (tuple size << 16) | number of floats};
// commands {kind (0 = quad), flags (bit 0: subdivide), first point}.
struct feRenderCommand
{
    int a = 0;
    int b = 0;
    int c = 0;
};

struct feRenderBatch
{
    // mode bits
    enum : uint32_t {
        CullFaces = 1u << 0,
        FrontCounterClockwise = 1u << 1,   // winding of the front face for FBO targets
        Sharp = 1u << 2,                   // sharp texture filtering requested
        NoBlend = 1u << 3,
        LogicShift = 8,                    // bits 8-15: 1 AND, 2 OR, 3 XOR
    };
    // textureKinds values
    enum : int { HostTexture = 0, FboTexture = 1, ScreenTexture = -1 };

    uint8_t screenTexture = 1;   // every slot shows the screen texture until addTexture
    uint8_t flush = 0;           // FBO target: rebind it before this batch
    uint32_t color = 0;          // untextured quads, 0xAABBGGRR
    uint32_t mode = 0;
    ATArray<int> textureKinds;
    ATArray<int> textureIds;
    int program = -1;            // xCreateProgramm index; -1: fixed pipeline
    ATArray<float> uniformValues;
    ATArray<feRenderCommand> uniforms;
    ATArray<feRenderCommand> commands;
    ATArray<feRenderPoint> points;

    void clear()
    {
        screenTexture = 1;
        flush = 0;
        color = 0;
        mode = 0;
        program = -1;
        textureKinds.clear();
        textureIds.clear();
        uniformValues.clear();
        uniforms.clear();
        commands.clear();
        points.clear();
    }

    // A frame-buffer object's colour texture as the next slot; only before
    // the first quad.
    void addTexture(int id)
    {
        if (!commands.isEmpty())
            return;
        screenTexture = 0;
        textureKinds.append(FboTexture);
        textureIds.append(id);
    }

    // One quad; refused unless quad holds 4 (texture slots + 1) points.
    void addQuad(const ATArray<feRenderPoint> &quad, int flags)
    {
        if (quad.length() != 4 * (textureKinds.length() + 1))
            return;
        feRenderCommand c;
        c.a = 0;
        c.b = flags;
        c.c = points.length();
        commands.append(c);
        points.append(quad);
    }

    // Adds a uniform of the given tuple size from the floats.
    void addUniform(int location, const float *values, int count, int tupleSize)
    {
        feRenderCommand u;
        u.a = location;
        u.b = uniformValues.length();
        u.c = (tupleSize << 16) | count;
        uniforms.append(u);
        for (int i = 0; i < count; ++i)
            uniformValues.append(values[i]);
    }
};

struct feRenderList
{
    uint8_t toScreen = 1;
    int target = 0;              // screen index, or the FBO index
    int scissorX = -1;           // -1: no scissor
    int scissorY = 0;
    int scissorW = 0;
    int scissorH = 0;
    ATArray<feRenderBatch> batches;

    feRenderBatch &addBatch()
    {
        batches.append(feRenderBatch());
        return batches[batches.length() - 1];
    }
};
