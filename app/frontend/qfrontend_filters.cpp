// OpenGL start-up: the capability report, the user's screen shaders and
// scaling scripts, the idle-screen pictures; and the selection of the
// screen filter and the texture scaling.
#include "qfrontend.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>

#include <cstring>

#include "afile.h"
#include "agltexture.h"
#include "asavefile.h"
#include "atranslation.h"
#include "glarb.h"

// These stay null until checkGLCapabilities runs, and also when multitexturing is not offered.
// Callers test multiTexSupported rather than each pointer.
PFNGLACTIVETEXTUREARBPROC qfActiveTextureARB = nullptr;
PFNGLCLIENTACTIVETEXTUREARBPROC qfClientActiveTextureARB = nullptr;
PFNGLMULTITEXCOORD1FARBPROC qfMultiTexCoord1fARB = nullptr;
PFNGLMULTITEXCOORD1FVARBPROC qfMultiTexCoord1fvARB = nullptr;
PFNGLMULTITEXCOORD2FARBPROC qfMultiTexCoord2fARB = nullptr;
PFNGLMULTITEXCOORD2FVARBPROC qfMultiTexCoord2fvARB = nullptr;

namespace {

// Matches whole names only: the hit must start the list or follow a blank, and must end at a blank
// or the end. Example: searching "GL_ARB_multitexture" in "GL_ARB_multitexture_x" fails because
// '_' follows. A null list gives false.
bool hasExtension(const char *list, const char *name)
{
    const size_t n = std::strlen(name);
    for (const char *p = list; p && (p = std::strstr(p, name)); p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    return false;
}

// A debug line naming a file: the text, a blank, the name in quotes.
QString quoted(const QString &name)
{
    // Example: quoted("crt.frag") gives  "crt.frag" with its leading blank, so "Load" +
    // quoted(...) reads Load "crt.frag".
    return QStringLiteral(" \"") + name + QLatin1Char('"');
}

void debugLine(const QString &line)
{
    qDebug().noquote() << line;
}

// A picture of the resources as a texture in GL row order (null when the
// picture cannot be read).
AGLTexture *glPicture(const QImage &source)
{
    if (source.isNull())
        return nullptr;
    // The conversion also flips the rows into GL's bottom-up order. The pixel depth goes in the
    // upper 16 bits of the format argument. The caller owns the texture, and initializeGL deletes
    // the old one before replacing it.
    const QImage gl = QGLWidget::convertToGLFormat(source);
    return new AGLTexture(gl.constBits(), gl.width(), gl.height(), gl.depth() << 16);
}

}  // namespace

void QFrontend::writeTextFile(const QString &path, const QByteArray &text)
{
    // A nonzero result is an error code. It is turned into a translated warning naming the path,
    // and nothing is thrown.
    const int error = saveWholeFile(AString(path), text.constData(), text.size());
    if (error)
        qWarning().noquote() << "Warning::>"
                             << translate(AString("Файл %1 не записан: %2."))
                                    .toQString()
                                    .arg(path, fileErrorText(error, AString(path)).toQString());
}

void QFrontend::checkGLCapabilities()
{
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    const auto fetch = [gl](const char *name) {
        // Without a current context every lookup gives null, and the feature tests below then
        // report the features as missing.
        return gl ? reinterpret_cast<void *>(gl->getProcAddress(name)) : nullptr;
    };
    // GLX answers addresses even for names it does not know: the feature
    // itself decides (the extension, or GL 1.3 where it became core).
    const char *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    const QPair<int, int> version = gl ? gl->format().version() : qMakePair(0, 0);
    // The version pair compares first by major and then by minor number, so (1,3), (1,5) and (2,0)
    // all count.
    bool multiTexture = hasExtension(extensions, "GL_ARB_multitexture") || version >= qMakePair(1, 3);
    bool texSubImage = fetch("glTexSubImage2D") != nullptr;
    bool shaders = gl && QOpenGLShaderProgram::hasOpenGLShaderPrograms(gl);
    // An active override replaces all three detected answers, including ones the driver does
    // offer.
    if (capabilityOverride.active) {
        multiTexture = capabilityOverride.multiTexture;
        texSubImage = capabilityOverride.texSubImage;
        shaders = capabilityOverride.shaders;
    }

    qfActiveTextureARB = reinterpret_cast<PFNGLACTIVETEXTUREARBPROC>(fetch("glActiveTextureARB"));
    qfClientActiveTextureARB = reinterpret_cast<PFNGLCLIENTACTIVETEXTUREARBPROC>(fetch("glClientActiveTextureARB"));
    qfMultiTexCoord1fARB = reinterpret_cast<PFNGLMULTITEXCOORD1FARBPROC>(fetch("glMultiTexCoord1fARB"));
    qfMultiTexCoord1fvARB = reinterpret_cast<PFNGLMULTITEXCOORD1FVARBPROC>(fetch("glMultiTexCoord1fvARB"));
    qfMultiTexCoord2fARB = reinterpret_cast<PFNGLMULTITEXCOORD2FARBPROC>(fetch("glMultiTexCoord2fARB"));
    qfMultiTexCoord2fvARB = reinterpret_cast<PFNGLMULTITEXCOORD2FVARBPROC>(fetch("glMultiTexCoord2fvARB"));
    // Without multitexturing the fetched addresses are dropped, so multiTexSupported below is
    // false even when GLX returned non-null addresses.
    if (!multiTexture) {
        qfActiveTextureARB = nullptr;
        qfClientActiveTextureARB = nullptr;
        qfMultiTexCoord1fARB = nullptr;
        qfMultiTexCoord1fvARB = nullptr;
        qfMultiTexCoord2fARB = nullptr;
        qfMultiTexCoord2fvARB = nullptr;
    }
    // All six entry points must be present; xRenderBatch calls qfActiveTextureARB and
    // qfMultiTexCoord2fARB without checking them.
    multiTexSupported = qfActiveTextureARB && qfClientActiveTextureARB && qfMultiTexCoord1fARB &&
                        qfMultiTexCoord1fvARB && qfMultiTexCoord2fARB && qfMultiTexCoord2fvARB;
    shadersSupported = shaders;

    QByteArray text;
    if (!texSubImage)
        text += "!!! Unsupport glTexSubImage2D !!!\n";
    if (!multiTexSupported)
        text += "!!! Unsupport MultiTex !!!\n";
    if (!shadersSupported)
        text += "!!! Unsupport Shaders !!!\n";
    if (extensions)
        text += extensions;
    // The report starts with a line for each missing feature and goes on with the extension list.
    // It is only written when there is something to say.
    if (!text.isEmpty())
        writeTextFile(QStringLiteral("opengl.log"), text);
}

void QFrontend::initializeGL()
{
    // 1. What the driver offers.
    checkGLCapabilities();

    // 2-3. Screen shaders: each "*.frag" linked with the shared vertex program.
    // A recreated context starts a new table; the old programs went with it.
    screenProgram = nullptr;
    // screenProgram is nulled first, so it never points into the programs dropped with the old
    // context.
    screenPrograms.clear();
    QStringList shaderNames;
    const QStringList frags = QDir(workFolder + QStringLiteral("/shaders"))
                                  .entryList(QStringList(QStringLiteral("*.frag")), QDir::Files, QDir::Unsorted);
    if (shadersSupported) {
        for (const QString &file : frags) {
            debugLine(QStringLiteral("Load") + quoted(file));
            const QString source = QStringLiteral("shaders/") + file;
            const QString logPath = source + QStringLiteral(".log");
            // The program is a child of this object. On a failed step fail() deletes it and writes
            // its log first, so the error is kept on disk.
            auto *program = new QOpenGLShaderProgram(this);
            const auto fail = [&](const char *what) {
                writeTextFile(logPath, program->log().toUtf8());
                delete program;
                debugLine(QString::fromLatin1(what) + quoted(file));
            };
            if (!program->addShaderFromSourceFile(QOpenGLShader::Vertex, QStringLiteral(":/shaders/raster_filter.vert"))) {
                fail("Vertex shader load error...");
                continue;
            }
            if (!program->addShaderFromSourceFile(QOpenGLShader::Fragment, source)) {
                fail("Fragment shader load error...");
                continue;
            }
            if (!program->link()) {
                fail("Link shader error...");
                continue;
            }
            // A linked program's log is written too, and may hold compiler warnings.
            writeTextFile(logPath, program->log().toUtf8());
            // The name is the part before the first dot. Example: "crt.soft.frag" becomes "crt",
            // and setScreenShader looks programs up by it.
            const QString name = file.section(QLatin1Char('.'), 0, 0);
            screenPrograms.insert(name, program);
            shaderNames.append(name);
        }
    }
    // The settings pages only append: the names go out once per view.
    if (!listsAnnounced)
        emit signalShaderList(shaderNames);

    // 4-5. Scaling scripts.
    QStringList scalerNames;
    const QStringList scripts = QDir(workFolder + QStringLiteral("/scalers"))
                                    .entryList(QStringList(QStringLiteral("*.as")), QDir::Files, QDir::Unsorted);
    for (const QString &file : scripts) {
        debugLine(QStringLiteral("Load") + quoted(file));
        const QString source = QStringLiteral("scalers/") + file;
        AFile in{AString(source)};
        if (!in.open(AFile::Read)) {
            debugLine(QStringLiteral("Can't open") + quoted(file));
            continue;
        }
        AString text;
        const int64_t size = in.size();
        // Empty or unreadable files, and files too big for an int, leave the text empty, and build
        // still gets called, so the error shows in the log.
        if (size > 0 && size < INT32_MAX) {
            QByteArray bytes(int(size), '\0');
            const int32_t got = in.read(bytes.data(), int32_t(size));
            if (got > 0)
                text = AString(bytes.constData(), got);
        }
        const QString name = file.section(QLatin1Char('.'), 0, 0);
        // A negative result means the script did not register. Its error text goes to the .log
        // file whether or not it registered.
        const int r = scaler.build(AString(name), text);
        writeTextFile(source + QStringLiteral(".log"),
                      QByteArray(scaler.errorText.constData(), scaler.errorText.length()));
        if (r < 0)
            debugLine(QStringLiteral("Registration error") + quoted(file));
        else
            scalerNames.append(name);
        in.close();
    }
    if (!listsAnnounced)
        emit signalScalerList(scalerNames);
    // Later calls, after a recreated context, reload shaders and scripts but do not announce the
    // names again.
    listsAnnounced = true;

    // 6-7. The idle screen's pictures.
    delete logoTexture;
    // The old texture is deleted first, since each initialization makes a new one for the current
    // context.
    logoTexture = glPicture(QIcon(QStringLiteral(":/res/logo.svg")).pixmap(256, 256).toImage());
    delete datePicture;
    datePicture = nullptr;
    const QDate today = dateSource ? dateSource() : QDate::currentDate();
    // The extra picture is shown only on 8, 9 and 10 May. dateSource, when set, supplies the date
    // in place of the clock.
    if (today.month() == 5 && today.day() >= 8 && today.day() <= 10)
        datePicture = glPicture(QImage(QStringLiteral(":/res/9may.png")));

    // 8.
    createPlayBar();
}

void QFrontend::setScreenShader(int mode, const QString &name)
{
    screenShaderMode = mode;
    screenShaderName = name;
    // Modes 0 and 1 use no program. A name missing from the table also gives null, so the screen
    // draws without a shader.
    screenProgram = mode > 1 ? screenPrograms.value(name, nullptr) : nullptr;
}

void QFrontend::zSetScalingMode(int scale, const QString &script)
{
    // Machines size their scaled textures by the factor: never below 1.
    textureScale = scale < 1 ? 1 : scale;
    scalingScript = script;
    // A script that cannot be selected is logged, and the factor falls back to 1 so machines do
    // not size textures for scaling that will not happen.
    if (scaler.select(AString(script)) < 0) {
        qDebug().noquote() << scaler.errorText.toQString();
        textureScale = 1;
    }
}

int QFrontend::xGetTextureScale()
{
    return textureScale;
}

int QFrontend::xScaleTexture(uint32_t *destination, const uint32_t *source, int width, int height, int scale)
{
    // The return value is whatever the selected script's run gives.
    return scaler.run(destination, source, width, height, scale);
}
