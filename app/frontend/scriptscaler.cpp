/*
 * Runs texture-scaling filters written in AngelScript. The constructor creates one engine and
 * binds seven script globals to this object's methods. build compiles a named module, and select
 * finds that module's filter function and makes a context for it. run fills the destination by
 * pixel replication, then executes the filter with the scale, width and height. While the script
 * runs, the bound methods read and write the buffers and sizes that run stored in the public
 * fields, so calls must come in the order build, select, run, and every failure message goes to
 * errorText.
 */
#define AS_USE_NAMESPACE
#include "scriptscaler.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>
#include <angelscript/scriptbuilder.h>
#include <angelscript/scriptmath.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

static_assert(ANGELSCRIPT_VERSION >= 23500, "the scaling scripts need AngelScript 2.35 or later");

using namespace AngelScript;

namespace {

// select looks the filter up by this exact declaration, so a script function of the same name with
// other parameter types is not found.
const char *const kFilterDecl = "void filter(int scale, uint w, uint h)";

// The six fields of a pixel expanded to 8 bits: blue, green, red (5 bits),
// then the blue, green, red multipliers (3 bits).
inline int fieldOf(uint32_t p, int k)
{
    // Example: k = 1 takes bits 5..9 and shifts them left 3, so a green of 31 becomes 248. The
    // multipliers (k 3..5) shift left 5 and reach at most 224, which is why distance ranges over
    // 0..1416, that is 3 × 248 + 3 × 224.
    return k < 3 ? int((p >> (5 * k)) & 31) << 3 : int((p >> (16 + 3 * (k - 3))) & 7) << 5;
}

inline uint32_t packField(int v, int k)
{
    if (k < 3) {
        // Clamps to 0..255 and keeps the top 5 bits: 200 packs as 25, 300 as 31 and a negative
        // value as 0.
        const uint32_t f = v < 0 ? 0 : v > 255 ? 31 : uint32_t(v) >> 3;
        return f << (5 * k);
    }
    // The multipliers keep the top 3 bits, so 200 packs as 6.
    const uint32_t f = v < 0 ? 0 : v > 255 ? 7 : uint32_t(v) >> 5;
    return f << (16 + 3 * (k - 3));
}

// Truncation toward zero of a value already known to lie well inside int.
inline int truncField(double v)
{
    // The negated test also sends NaN here, and packField then turns -1024 into 0.
    if (!(v > -1024.0))
        return -1024;
    if (v > 1024.0)
        return 1024;
    return int(v);
}

// A factor clamped to 0..1; NaN counts as 0.
inline float clampUnit(float t)
{
    if (!(t > 0.0f))
        return 0.0f;
    return t > 1.0f ? 1.0f : t;
}

inline int pixelClass(uint32_t p)
{
    // Class 2 is a transparent pixel; otherwise the class is the P bit, 0 or 1. mixColors blends
    // only pixels of the same class.
    return (p & 0x80000000u) ? 2 : int((p >> 15) & 1);
}

// Truncation toward zero into 64 bits; NaN gives fallback.
inline int64_t toInt64(double v, int64_t fallback)
{
    if (std::isnan(v))
        return fallback;
    // Bounds of ±9e18 stay inside int64_t, so the cast never overflows.
    if (v >= 9.0e18)
        return int64_t(9000000000000000000LL);
    if (v <= -9.0e18)
        return -int64_t(9000000000000000000LL);
    return int64_t(v);
}

// One source row widened S times (a constant, so the loop unrolls).
template <int S>
void replicateRow(uint32_t *out, const uint32_t *in, int w)
{
    for (int x = 0; x < w; ++x) {
        const uint32_t v = in[x];
        for (int j = 0; j < S; ++j)
            out[x * S + j] = v;
    }
}

}  // namespace

scriptScaler::scriptScaler()
{
    // Without an engine, every later build and select fails with a message, and run never finds a
    // context.
    engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    if (!engine) {
        errorText += "Fatal error at asCreateScriptEngine\n";
        return;
    }
    // AngelScript then emits no line-cue instructions, which speeds script loops but means a
    // running filter cannot be suspended between lines.
    engine->SetEngineProperty(asEP_BUILD_WITHOUT_LINE_CUES, true);
    // Compiler messages from every later build arrive through messageCallback on this object.
    int r = engine->SetMessageCallback(asMETHOD(scriptScaler, messageCallback), this, asCALL_THISCALL);
    if (r < 0)
        errorText += AString::format("Fatal error at SetMessageCallback %d\n", r);
    // Passing false registers array<T> without making it the default type behind the T[] syntax.
    RegisterScriptArray(engine, false);
    RegisterScriptMath(engine);

    // The two entries named mix are script overloads, told apart by their parameter lists.
    const struct
    {
        const char *decl;
        const char *name;
        asSFuncPtr fn;
    } functions[] = {
        {"uint src(int, int)", "srcPixel", asMETHOD(scriptScaler, srcPixel)},
        {"uint dst(int, int)", "dstPixel", asMETHOD(scriptScaler, dstPixel)},
        {"void set(int, int, uint)", "setPixel", asMETHOD(scriptScaler, setPixel)},
        {"uint mix(float, uint, uint)", "mixColors", asMETHOD(scriptScaler, mixColors)},
        {"uint mix(float, float, uint, uint, uint, uint)", "mixColors2", asMETHOD(scriptScaler, mixColors2)},
        {"int dist(uint, uint)", "distance", asMETHOD(scriptScaler, distance)},
        {"void corner(float, float, int, int, int, uint, uint)", "corner", asMETHOD(scriptScaler, corner)},
    };
    for (const auto &f : functions) {
        // With asCALL_THISCALL_ASGLOBAL the script calls a plain global, and the engine invokes
        // the method on this object. A failed registration is only recorded and the loop goes on.
        // build and select clear errorText, so these messages can be read only until the first of
        // those calls.
        r = engine->RegisterGlobalFunction(f.decl, f.fn, asCALL_THISCALL_ASGLOBAL, this);
        if (r < 0)
            errorText += AString::format("Fatal error at RegisterGlobalFunction for %s %d\n", f.name, r);
    }
}

scriptScaler::~scriptScaler()
{
    // The context belongs to the engine, so it is released before the engine shuts down.
    if (context)
        context->Release();
    if (engine)
        engine->ShutDownAndRelease();
}

void scriptScaler::messageCallback(const asSMessageInfo *m)
{
    const char *kind = m->type == asMSGTYPE_ERROR ? "ERR " : m->type == asMSGTYPE_WARNING ? "WARN" : "INFO";
    // Example: "name (12, 5) : ERR  : message". A null section or message prints as empty text.
    errorText += AString::format("%s (%d, %d) : %s : %s\n", m->section ? m->section : "", m->row, m->col, kind,
                                 m->message ? m->message : "");
}

int scriptScaler::build(const AString &name, const AString &text)
{
    errorText.clear();
    if (!engine) {
        errorText += "Unrecoverable error while starting a new module.\n";
        return asERROR;
    }
    CScriptBuilder builder;
    int r = builder.StartNewModule(engine, name.constData());
    if (r < 0) {
        errorText += "Unrecoverable error while starting a new module.\n";
        return r;
    }
    // The section takes the module's name, so compiler messages are labelled with it. The length
    // is passed explicitly, so exactly that many bytes of text are read.
    r = builder.AddSectionFromMemory(name.constData(), text.constData(), unsigned(text.length()), 0);
    if (r < 0) {
        errorText += "Please correct the errors in the script and try again.\n";
        return r;
    }
    // Compiler errors have already been appended through messageCallback by the time the hint
    // below is added after them.
    r = builder.BuildModule();
    if (r < 0) {
        errorText += "Please correct the errors in the script and try again.\n";
        return r;
    }
    return 0;
}

int scriptScaler::select(const AString &name)
{
    errorText.clear();
    // The old context and filter are dropped first, so any failure below leaves no filter selected
    // and run returns -1.
    if (context) {
        context->Release();
        context = nullptr;
    }
    filter = nullptr;
    // asGM_ONLY_IF_EXISTS keeps an unknown name from creating an empty module.
    asIScriptModule *module = engine ? engine->GetModule(name.constData(), asGM_ONLY_IF_EXISTS) : nullptr;
    if (!module) {
        errorText += "Can't find module ";
        errorText += name;
        errorText += "\n";
        return -1;
    }
    asIScriptFunction *f = module->GetFunctionByDecl(kFilterDecl);
    if (!f) {
        errorText += "The script must have the function 'void filter(int scale, uint w, uint h)'. Please add it "
                     "and try again.\n";
        return -1;
    }
    filter = f;
    // If context creation fails, filter stays set, but run still refuses because context is null.
    context = engine->CreateContext();
    return context ? 0 : -1;
}

int scriptScaler::run(uint32_t *dstPixels, const uint32_t *srcPixels, int w, int h, int s)
{
    errorText.clear();
    // These checks come before any field or pixel is touched, so a refused call leaves the
    // destination and the previous run's fields unchanged.
    if (!context || !filter || !dstPixels || !srcPixels || w < 1 || h < 1 || s < 1)
        return -1;
    // Stored for the bound methods, which the script reaches only through this object.
    dst = dstPixels;
    src = srcPixels;
    width = w;
    height = h;
    scale = s;

    // dw is the destination row length. 64-bit arithmetic keeps w × s and the offsets below from
    // overflowing int.
    const int64_t dw = int64_t(w) * s;
    for (int y = 0; y < h; ++y) {
        const uint32_t *in = srcPixels + int64_t(y) * w;
        // Source row y starts destination row y × s. With w = 3 and s = 2, dw = 6 and source row 1
        // begins at offset 12.
        uint32_t *row = dstPixels + int64_t(y) * s * dw;
        // Factors 2 to 4 use a fixed-size copy loop; larger factors fill each run of s words.
        switch (s) {
        case 1: std::memcpy(row, in, size_t(w) * sizeof(uint32_t)); break;
        case 2: replicateRow<2>(row, in, w); break;
        case 3: replicateRow<3>(row, in, w); break;
        case 4: replicateRow<4>(row, in, w); break;
        default:
            for (int x = 0; x < w; ++x)
                std::fill_n(row + int64_t(x) * s, s, in[x]);
            break;
        }
        // The first widened row is copied to the s - 1 rows below it, so each source pixel becomes
        // an s × s block. With s = 2, source (1, 0) fills destination (2, 0), (3, 0), (2, 1) and
        // (3, 1).
        for (int i = 1; i < s; ++i)
            std::memcpy(row + i * dw, row, size_t(dw) * sizeof(uint32_t));
    }

    // Arguments go by index in the order of kFilterDecl: scale, w, h.
    context->Prepare(filter);
    context->SetArgDWord(0, asDWORD(s));
    context->SetArgDWord(1, asDWORD(w));
    context->SetArgDWord(2, asDWORD(h));
    const int r = context->Execute();
    // Only a script exception returns 3; every other outcome of Execute returns 0.
    if (r == asEXECUTION_EXCEPTION) {
        errorText += "An exception ";
        errorText += context->GetExceptionString();
        errorText += " occurred. Please correct the code and try again.\n";
        return 3;
    }
    return 0;
}

// ---- pixels ----------------------------------------------------------------------

uint32_t scriptScaler::edgePixel(const uint32_t *image, int w, int h, int x, int y)
{
    // A null or empty image yields 0.
    if (!image || w < 1 || h < 1)
        return 0;
    const bool xOut = x < 0 || x >= w, yOut = y < 0 || y >= h;
    if (!xOut && !yOut)
        return image[int64_t(y) * w + x];
    const int cx = std::clamp(x, 0, w - 1), cy = std::clamp(y, 0, h - 1);
    // A point outside on both axes gives the nearest corner pixel.
    if (xOut && yOut)
        return image[int64_t(cy) * w + cx];
    // Walk along the edge that was reached: a row when y was outside.
    const int k = yOut ? cx : cy;
    const int length = yOut ? w : h;
    const auto at = [&](int i) { return yOut ? image[int64_t(cy) * w + i] : image[int64_t(i) * w + cx]; };
    // E is the edge pixel nearest the request; its neighbours along the edge can replace it below.
    const uint32_t E = at(k);
    if (E & 0x80000000u)
        return E;
    if (length == 1)
        return E;
    // At either end of the edge only one neighbour exists, and it is chosen only when it is
    // transparent.
    if (k == 0 || k == length - 1) {
        const uint32_t inner = at(k == 0 ? 1 : length - 2);
        return (inner & 0x80000000u) ? inner : E;
    }
    // Example: x = -1, y = 5 in a 10-high image walks column 0, so E is (0, 5), A is (0, 4) and B
    // is (0, 6). If A and B are equal, that value continues across E. Otherwise a transparent
    // neighbour wins, A before B, and failing that E is returned.
    const uint32_t A = at(k - 1), B = at(k + 1);
    if (A == B)
        return A;
    if (A & 0x80000000u)
        return A;
    if (B & 0x80000000u)
        return B;
    return E;
}

uint32_t scriptScaler::srcPixel(int x, int y)
{
    return edgePixel(src, width, height, x, y);
}

uint32_t scriptScaler::dstPixel(int x, int y)
{
    // The size comes from the fields that run stored. edgePixel takes int sizes, so a larger image
    // yields 0.
    const int64_t dw = int64_t(width) * scale, dh = int64_t(height) * scale;
    if (dw > INT32_MAX || dh > INT32_MAX)
        return 0;
    return edgePixel(dst, int(dw), int(dh), x, y);
}

void scriptScaler::setPixel(int x, int y, uint32_t value)
{
    const int64_t dw = int64_t(width) * scale, dh = int64_t(height) * scale;
    // Writes outside the destination, or made before any run has set dst, are dropped silently.
    if (!dst || x < 0 || y < 0 || x >= dw || y >= dh)
        return;
    dst[int64_t(y) * dw + x] = value;
}

uint32_t scriptScaler::mixColors(float t, uint32_t a, uint32_t b)
{
    // t is clamped first, so a t outside 0..1, or NaN, behaves as an endpoint.
    t = clampUnit(t);
    if (a == b)
        return a;
    // Pixels of different class are not blended: t below 0.5 returns a, otherwise b.
    if (pixelClass(a) != pixelClass(b))
        return t < 0.5f ? a : b;
    // The transparent and P bits come from a; the six fields are blended below.
    uint32_t out = a & 0x80008000u;
    for (int k = 0; k < 6; ++k) {
        const float fb = float(fieldOf(b, k)) * t;
        // Example: t = 0.25, red of a 248, red of b 0 gives v = 248 × 0.75 = 186, which packs as
        // 23.
        const double v = double(fb) + double(fieldOf(a, k)) * (1.0 - double(t));
        out |= packField(truncField(v), k);
    }
    return out;
}

uint32_t scriptScaler::mixColors2(float tx, float ty, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    tx = clampUnit(tx);
    ty = clampUnit(ty);
    // There is no class check here: the flag bits are always p0's, whatever the other three pixels
    // are.
    uint32_t out = p0 & 0x80008000u;
    for (int k = 0; k < 6; ++k) {
        const double top = double(fieldOf(p0, k)) * (1.0 - double(tx)) + double(float(fieldOf(p1, k)) * tx);
        const double bottom = double(fieldOf(p3, k)) * (1.0 - double(tx)) + double(float(fieldOf(p2, k)) * tx);
        // tx moves from p0 to p1 and from p3 to p2. ty then weights the p0–p1 blend and 1 - ty the
        // p3–p2 blend, so tx = 0 and ty = 1 give p0's fields.
        out |= packField(truncField(top * double(ty) + bottom * (1.0 - double(ty))), k);
    }
    return out;
}

int scriptScaler::distance(uint32_t a, uint32_t b)
{
    int sum = 0;
    // Example: white against black differs by 248 in each colour field, giving 744 when the
    // multipliers match.
    for (int k = 0; k < 6; ++k)
        sum += std::abs(fieldOf(a, k) - fieldOf(b, k));
    return sum;
}

void scriptScaler::corner(float a, float b, int x, int y, int mode, uint32_t c1, uint32_t c2)
{
    const int S = scale;
    if (S < 1 || !dst)
        return;
    const float Sb = float(S) * b;
    // n is the number of rows painted: S × b, truncated, or rounded when bit 1 of mode is set.
    const int64_t n = toInt64(double(Sb + ((mode & 2) ? 0.5f : 0.0f)), 0);
    if (n <= 0)
        return;
    // bp divides the slope below. It is b itself unless n exceeds S, and then it is S.
    const float bp = n > S ? float(S) : b;
    // half shifts every start column by half a pixel in modes 1 and 2.
    const double half = ((mode & 1) != ((mode >> 1) & 1)) ? 0.5 : 0.0;
    const int m = mode & 3;

    // Rows i whose target row (modes 0, 2) or column (modes 1, 3) lies in
    // the destination; the others would write nowhere.
    const int64_t dw = int64_t(width) * S, dh = int64_t(height) * S;
    // The destination block of source pixel (x, y) starts at this corner.
    const int64_t bx = int64_t(x) * S, by = int64_t(y) * S;
    int64_t lo, hi;   // i in [lo, hi]
    switch (m) {
    // Each case solves the mapping below for the i whose row or column stays inside the
    // destination. Mode 0, for example, writes row by + i, so i runs from -by to dh - 1 - by. Rows
    // at i = S or beyond, possible when n exceeds S, land outside the block but are still clipped.
    case 0: lo = -by; hi = dh - 1 - by; break;
    case 1: lo = bx + S - dw; hi = bx + S - 1; break;
    case 2: lo = by + S - dh; hi = by + S - 1; break;
    default: lo = -bx; hi = dw - 1 - bx; break;
    }
    lo = std::max<int64_t>(lo, 0);
    hi = std::min<int64_t>(hi, n - 1);
    for (int64_t i = lo; i <= hi; ++i) {
        // Row i is filled from column j0 to S - 1. Example: S = 4, a = 0, b = 1, mode 0 gives n =
        // 4 and j0 = i, so row i is filled from column i to 3, a staircase along the diagonal.
        const double j0d = double(float(S) * a) + (double(i) + 0.5) * double(1.0f - a) / double(bp) + half;
        // NaN falls back to S, which the next check skips.
        const int64_t j0 = std::max<int64_t>(0, toInt64(j0d, S));
        if (j0 >= S)
            continue;
        for (int64_t j = j0; j < S; ++j) {
            const float u = 1.0f - (float(j) + 0.5f) / float(S);
            const float v = (float(i) + 0.5f) / float(S);
            // j stays below S, so u is at least 0.5 / S and the sum never reaches zero. At i = 0,
            // j = 0 with S = 4, t = 0.875 / 1.0 = 0.875, mostly c2.
            const float t = u / (u + v);
            const uint32_t value = mixColors(t, c1, c2);
            int64_t col, row;
            switch (m) {
            // The wedge's rows start at the block's top, right, bottom or left side for modes 0 to
            // 3.
            case 0: col = j; row = i; break;
            case 1: col = S - 1 - i; row = j; break;
            case 2: col = S - 1 - j; row = S - 1 - i; break;
            default: col = i; row = S - 1 - j; break;
            }
            const int64_t px = bx + col, py = by + row;
            // This final clip catches the columns and rows that the i range did not bound.
            if (px >= 0 && py >= 0 && px < dw && py < dh)
                dst[py * dw + px] = value;
        }
    }
}
