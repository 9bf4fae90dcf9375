// The view, statistics, sound and settings commands (screenshots, full
// screen, zoom, polygon outlines, overlays, mute, the settings dialog) and
// the developer tools (68000 test files, source arrays, the platform banner).
#include "mainwindow_view.h"

#include "mainwindow.h"

#include <QAction>
#include <QBuffer>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMenuBar>
#include <QPainter>
#include <QPicture>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QToolBar>

#include <cstdlib>

#include "adata.h"
#include "afile.h"
#include "apath.h"
#include "asavefile.h"
#include "atranslation.h"
#include "axobject.h"
#include "dumplibrary.h"
#include "m68k_cpu_test.h"
#include "qfrontend.h"
#include "qfsettings.h"
#include "prompt.h"
#include "work_folder.h"

// slot_Screen converts whatever this returns to UTC before formatting, so a clock giving local
// time still yields a UTC name.
QDateTime (*screenshotClock)() = nullptr;

namespace {

// Looks the UTF-8 literal up in the loaded translation tables, where the literal is the origin
// text, and converts the result for Qt.
QString tr8(const char *text)
{
    return translate(AString(text)).toQString();
}

// The harness's lines go to the program's own log.
void m68kLogToQt(void *, const char *, const char *, const AString &line)
{
    // noquote writes the line as it is, without the quotes and escapes qDebug otherwise puts
    // around a QString.
    qDebug().noquote() << line.toQString();
}

// An annotation's banner picture; null when the file is no annotation, has
// no banner (ok false) or the banner does not decode (ok true). The file is
// parsed from memory so that a broken one is left as it is.
QImage annotationBanner(const QString &path, bool *ok)
{
    *ok = false;
    QFile file(path);
    // An unreadable file counts as no annotation: ok stays false and slot_GenBanner skips it.
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    const QByteArray xml = file.readAll();
    AXObject tree;
    if (!tree.parseXml(AString(xml.constData(), int32_t(xml.size()))))
        return QImage();
    AXObject *banner = tree.find("banner");
    if (!banner)
        return QImage();
    *ok = true;
    // The element's text is read as base64. QImage::fromData then guesses the format from the
    // decoded bytes.
    const QByteArray text(banner->value.toString().constData());
    return QImage::fromData(QByteArray::fromBase64(text));
}

// A developer tool's file that could not be written: which, and why.
void tellUnwritten(QWidget *parent, const QString &file, int error)
{
    // Zero means the save succeeded and nothing is shown. Any other value is turned into the
    // user's words by fileErrorText.
    if (error)
        prompt::notice(parent, tr8("Запись файла"),
                       tr8("Не удалось записать файл %1.").arg(QDir::toNativeSeparators(file)),
                       fileErrorText(error, AString(file)).toQString());
}

} // namespace

QString withImageSuffix(const QString &name, const QString &filter)
{
    // Lower-cased so "Shot.PNG" matches the writer's "png" entry. It is Latin-1 because
    // supportedImageFormats lists byte arrays.
    const QByteArray suffix = QFileInfo(name).suffix().toLower().toLatin1();
    // A writable extension is kept even when it differs from the chosen filter, so "a.png" under
    // the JPEG filter stays a PNG.
    if (!suffix.isEmpty() && QImageWriter::supportedImageFormats().contains(suffix))
        return name;
    // "shot." means "shot" with the format to be added.
    const QString base = name.endsWith(QLatin1Char('.')) ? name.left(name.size() - 1) : name;
    // The first "*.ext" of the filter, as the dialog shows it.
    const int star = filter.indexOf(QStringLiteral("*."));
    // Kept when the filter has no "*." or no name after it: "*.*" stops at the second star and
    // leaves "jpg".
    QString ext = QStringLiteral("jpg");
    if (star >= 0) {
        int end = star + 2;
        // Scans letters and digits after "*.": for "PNG формат (*.png)" the scan stops at ")" and
        // gives "png".
        while (end < filter.size() && filter.at(end).isLetterOrNumber())
            ++end;
        if (end > star + 2)
            ext = filter.mid(star + 2, end - star - 2);
    }
    // An unwritable extension is not replaced but followed: "shot.txt" becomes "shot.txt.png",
    // while "shot" and "shot." both become "shot.png".
    return base + QLatin1Char('.') + ext;
}

QString writeScreenshot(const QImage &image, const QString &name, const QString &workDir)
{
    if (image.isNull())
        return tr8("Картинки ещё нет: машина не показала ни одного кадра.");
    // The trailing slash keeps a sibling such as workDir + "2" from counting as inside the working
    // folder.
    const QString folder = QDir(workDir).absolutePath() + QLatin1Char('/');
    // Only names inside the working folder depend on its writability; a name elsewhere is written
    // even while the folder is refused.
    if (!workFolderWritable() && QFileInfo(name).absoluteFilePath().startsWith(folder))
        return workFolderRefusal();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // Encoding into memory first means a picture that fails to encode leaves nothing on disk; only
    // complete bytes reach saveWholeFile.
    buffer.open(QIODevice::WriteOnly);
    // The format comes from the name's extension, which the quick name's ".jpg" or withImageSuffix
    // supplies.
    QImageWriter writer(&buffer, QFileInfo(name).suffix().toLower().toLatin1());
    if (!writer.write(image))
        return tr8("картинка не кодируется в формат %1").arg(QFileInfo(name).suffix());
    const int error = saveWholeFile(AString(name), bytes.constData(), bytes.size());
    return error ? fileErrorText(error, AString(name)).toQString() : QString();
}

QString imageToHexText(const char *path)
{
    // RGBA8888 puts red, green and blue in bytes 0 to 2 of each pixel whatever the source format;
    // alpha in byte 3 is ignored. A file that does not load gives height 0, and the loops never
    // run.
    const QImage image = QImage(QString::fromUtf8(path)).convertToFormat(QImage::Format_RGBA8888);
    QString text;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        text += QLatin1Char('\t');
        for (int x = 0; x < image.width(); ++x) {
            const uchar *p = row + 4 * x;
            // Integer mean: pure red (255, 0, 0) gives 85, printed as "0xaa,".
            const int grey = (p[0] + p[1] + p[2]) / 3;
            text += QStringLiteral("0x") + QString::number(255 - grey, 16) + QLatin1Char(',');
        }
        text += QLatin1Char('\n');
    }
    return text;
}

void MainWindow::slot_Screen()
{
    // While the power action is unchecked, neither command grabs a picture or opens a dialog.
    if (!actPower->isChecked())
        return;
    // sender tells which of the two actions fired. A call without an action sender returns here.
    QAction *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const QString folder = workDir + QLatin1Char('/') + platformName;
    QString name;
    QImage image;
    if (action == actQuickScreen) {
        // The name is the game name, "@" and the UTC time with hyphens instead of colons. The
        // milliseconds keep two shots taken in the same second apart.
        const QDateTime now = screenshotClock ? screenshotClock() : QDateTime::currentDateTimeUtc();
        name = folder + QLatin1Char('/') + library->gameName.toQString() + QLatin1Char('@') +
               now.toUTC().toString(QStringLiteral("ddd MMMM d yyyy hh-mm-ss-zzz")) + QStringLiteral(".jpg");
        image = frontend->grabScreen(false);
    } else {
        const QString filters = tr8("JPEG формат (*.jpg);;PNG формат (*.png)");
        // The first filter, JPEG, is preselected. The dialog overwrites chosen with the one the
        // user picked.
        QString chosen = filters.section(QStringLiteral(";;"), 0, 0);
        name = prompt::getSaveFileNameWithFilter(this, tr8("Сохранить снимок экрана в файл"), folder,
                                                 filters, &chosen);
        // Cancelling gives an empty name and ends the command without a message.
        if (name.isEmpty())
            return;
        name = withImageSuffix(name, chosen);
        image = frontend->grabScreen(true);
    }
    // Any reason, including the refused working folder, is shown in one notice with the path in
    // native separators.
    const QString why = writeScreenshot(image, name, workDir);
    if (!why.isEmpty())
        prompt::notice(this, tr8("Снимок экрана"),
                       tr8("Не удалось записать снимок экрана %1.").arg(QDir::toNativeSeparators(name)),
                       why);
}

void MainWindow::slot_Fullscreen()
{
    const bool full = actFullscreen->isChecked();
    if (full)
        showFullScreen();
    else
        showNormal();
    // The bars and the library dock hide in full screen and come back when it ends, following the
    // same checked state.
    statusBar()->setVisible(!full);
    menuBar()->setVisible(!full);
    libraryDock->setVisible(!full);
    mainBar->setVisible(!full);
    platformBar->setVisible(!full);
    promoBar->setVisible(!full);
    bool hide = false;
    if (full) {
        // hide-cursor is read per platform from Settings/Global/Platform-<name>/Input, false when
        // absent. Outside full screen the cursor is always a cross.
        AXObject *input = config->node(AString(
            (QStringLiteral("Settings/Global/Platform-") + platformName + QStringLiteral("/Input")).toUtf8().constData()));
        hide = input->attribute("hide-cursor", AVariant(false)).toBool();
    }
    frontend->setCursor(hide ? Qt::BlankCursor : Qt::CrossCursor);
}

void MainWindow::slot_Zoom()
{
    QObject *from = sender();
    // Zoom stays within 0 to 75: zooming in at 75 leaves 75. A sender other than the two actions
    // changes nothing.
    if (from == actZoomIn)
        frontend->zoom = qMin(frontend->zoom + 1, 75);
    else if (from == actZoomOut)
        frontend->zoom = qMax(frontend->zoom - 1, 0);
}

void MainWindow::slot_Highpol()
{
    // Copies the checked state rather than toggling, so the flag always matches the action.
    if (QAction *action = qobject_cast<QAction *>(sender()))
        frontend->highlightPolygons = action->isChecked();
}

void MainWindow::slot_Prof()
{
    if (QAction *action = qobject_cast<QAction *>(sender())) {
        // The saved Debug attribute and the frontend flag are set from the same checked state, so
        // they cannot disagree.
        config->node("Debug")->setAttribute("Prof", AVariant(action->isChecked()));
        frontend->showStatistics = action->isChecked();
        noteConfigChange();
    }
}

void MainWindow::slot_ProfExtra()
{
    if (QAction *action = qobject_cast<QAction *>(sender())) {
        // Same pattern as slot_Prof, under Debug/ProfExtra.
        config->node("Debug")->setAttribute("ProfExtra", AVariant(action->isChecked()));
        frontend->showPlatformStatus = action->isChecked();
        noteConfigChange();
    }
}

void MainWindow::slot_Mute()
{
    if (QAction *action = qobject_cast<QAction *>(sender())) {
        // Same pattern, under Audio/Mute.
        config->node("Audio")->setAttribute("Mute", AVariant(action->isChecked()));
        frontend->muted = action->isChecked();
        noteConfigChange();
    }
}

void MainWindow::slot_Settings()
{
    settings->exec(); // the result does not matter: Cancel applies too
    // The bindings are collected into the frontend first, then applySettings runs, then the
    // current platform's options go to the frontend.
    settings->collectBindings(&frontend->bindings, &frontend->inputs);
    applySettings();
    frontend->setOptions(settings->optionValues(platformInfo.options), platformInfo);
    noteConfigChange();
}

void MainWindow::slot_testM68K()
{
    const QStringList files = prompt::getOpenFileNames(
        this, tr8("Открыть тест"), QString(), tr8("Файл теста (*.tm68k);;Произвольный файл (*.*)"));
    // The sink is set before the runs, so every harness line reaches qDebug; its context is null.
    // Cancelling gives no files and runs nothing.
    setM68kTestLogSink(m68kLogToQt, nullptr);
    for (const QString &path : files) {
        qDebug().noquote() << QStringLiteral("Start test \"%1\"").arg(path);
        runM68kCpuTest(AString(path.toUtf8().constData()));
    }
}

void MainWindow::slot_genCPPArray()
{
    const QString path =
        prompt::getOpenFileName(this, tr8("Открыть файл"), library->lastPath(-1), tr8("Произвольный файл (*.*)"));
    if (path.isEmpty())
        return;
    const AString inPath(path.toUtf8().constData());
    AFile in(inPath);
    if (!in.open(AFileProto::Read))
        return;
    // The header goes beside the input: "rom.bin" gives "rom.bin.h", and the array name "rom_bin".
    const QString target = path + QStringLiteral(".h");
    const QString name = baseName(cleanPath(inPath)).toQString().replace(QLatin1Char('.'), QLatin1Char('_'));
    AData bytes;
    const int64_t size = in.size();
    // An empty file, one of INT32_MAX bytes or more, or a short read leaves bytes empty, and the
    // array text is still generated and written.
    if (size > 0 && size < INT32_MAX) {
        QByteArray buffer(int(size), '\0');
        if (in.read(buffer.data(), int32_t(size)) == int32_t(size))
            bytes = AData(buffer.constData(), int32_t(size));
    }
    in.close();
    const AString text = AData::toCppArray(bytes, AString(name.toUtf8().constData()), false);
    tellUnwritten(this, target, saveWholeFile(AString(target), text.constData(), text.length()));
}

void MainWindow::slot_GenBanner()
{
    QList<QImage> pictures;
    const QString platformFolder = workDir + QLatin1Char('/') + platformName + QLatin1Char('/');
    for (int32_t s = 0; s < platformInfo.media.length(); ++s) {
        const QDir folder(platformFolder + platformInfo.media.at(s).name.toQString());
        // Collects one picture from each *.anno file in every media folder of the platform that
        // has a banner element.
        for (const QString &file : folder.entryList({QStringLiteral("*.anno")}, QDir::Files)) {
            bool ok = false;
            const QImage banner = annotationBanner(folder.filePath(file), &ok);
            if (ok)
                pictures.append(banner);
        }
    }
    // No banners means no file is written.
    if (pictures.isEmpty())
        return;
    // n is at least 1 here, so r % n below is defined.
    const unsigned n = unsigned(pictures.size());

    // Drawing is recorded into a QPicture, then replayed onto the image with antialiasing and
    // smooth scaling.
    QPicture picture;
    {
        QPainter painter(&picture);
        // Unsigned: the sum of rand numbers wraps instead of going negative.
        unsigned r = unsigned(std::rand());
        QSvgRenderer logo(QStringLiteral(":/res/logo.svg"));
        // The logo fills x 651 to 795. The last left tile (i = 9) ends at 1 + 585 + 64 = 650, and
        // the last right tile starts at 1381 - 585 = 796.
        logo.render(&painter, QRectF(651, 2, 144, 144));
        // Three rows 49 pixels apart (y 1, 50, 99). Row j starts at column j, so the rows hold 10,
        // 9 and 8 tiles on each side.
        for (int j = 0; j < 3; ++j) {
            const int y = 1 + 49 * j;
            for (int i = j; i < 10; ++i) {
                // Each tile is forced to 64 by 48; the 65-pixel pitch leaves a 1-pixel gap.
                const QImage left = pictures.at(int(r % n)).scaled(64, 48, Qt::IgnoreAspectRatio, Qt::FastTransformation);
                painter.drawImage(QPoint(1 + 65 * i, y), left);
                r += unsigned(std::rand());
                const QImage right = pictures.at(int(r % n)).scaled(64, 48, Qt::IgnoreAspectRatio, Qt::FastTransformation);
                // The right side mirrors the left: i = 0 places a tile at 1381, ending at 1445,
                // inside the 1447-pixel width.
                painter.drawImage(QPoint(1381 - 65 * i, y), right);
                r += unsigned(std::rand());
            }
        }
    }
    QImage banner(1447, 148, QImage::Format_ARGB32);
    banner.fill(Qt::transparent);
    {
        QPainter painter(&banner);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPicture(0, 0, picture);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    banner.save(&buffer, "PNG");
    // A bare relative name, so it is resolved against the process's current directory, not
    // workDir.
    const QString target = platformName + QStringLiteral("_banner.png");
    tellUnwritten(this, target, saveWholeFile(AString(target), png.constData(), png.size()));
}
