/*
 * Builds the settings dialog from four pages and routes loading, saving and affect notifications
 * through them. setPlatform hands each page the platform's controllers and options and reloads
 * them, then strips the keys the pages added without values to the shared nodes "Video", "Audio"
 * and "Others". showEvent reloads the pages and restores the current row and geometry; closeEvent
 * stores every page, the row and the geometry. The input page works on the subnode "<platform
 * path>/Input", and the other pages get the settings node and the platform path.
 */
#include "qfsettings.h"

#include "platform_options.h"
#include "qfconfigaudio.h"
#include "qfconfiginput.h"
#include "qfconfigother.h"
#include "qfconfigvideo.h"
#include "toolscontaner.h"

#include "atranslation.h"
#include "axobject.h"
#include "skin.h"

#include <QCloseEvent>
#include <QIcon>
#include <QVBoxLayout>
#include <QVector>

namespace {

QString trText(const char *russian)
{
    // translate works on AString, so the text converts both ways and call sites stay in QString.
    return translate(AString(russian)).toQString();
}

// One constant serves as the node path, so showEvent and closeEvent read and write the same node.
const AString geometryPath("Window/Geometry");

} // namespace

qfSettings::qfSettings(AXObject *settingsNode, qfRawInput *rawInput, QWidget *parent)
    : QDialog(parent), settingsNode(settingsNode)
{
    setWindowTitle(trText("Настройки"));
    pages = new ToolsContaner(this);
    // Only the input page takes the raw input poller.
    inputPage = new qfConfigInput(rawInput, this);
    videoPage = new qfConfigVideo(this);
    audioPage = new qfConfigAudio(this);
    otherPage = new qfConfigOther(this);
    pages->addPage(inputPage, trText("Ввод"), iconInput);
    pages->addPage(videoPage, trText("Видео"), iconVideo);
    pages->addPage(audioPage, trText("Аудио"), iconAudio);
    pages->addPage(otherPage, trText("Прочее"), iconConfig);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    setModal(true);
    // Any of the three pages can raise an affect. slotAffect passes it to all three, the sender
    // included, so each keeps the same view of the mask.
    connect(videoPage, &qfConfigVideo::signalAffect, this, &qfSettings::slotAffect);
    connect(audioPage, &qfConfigAudio::signalAffect, this, &qfSettings::slotAffect);
    connect(otherPage, &qfConfigOther::signalAffect, this, &qfSettings::slotAffect);
}

qfSettings::~qfSettings() = default;

QString qfSettings::platformPath() const
{
    return QStringLiteral("Global/Platform-") + platformName;
}

AXObject *qfSettings::inputNode()
{
    return settingsNode->node(AString(platformPath() + QStringLiteral("/Input")));
}

void qfSettings::loadPages()
{
    inputPage->loadConfig(inputNode());
    videoPage->loadConfig(settingsNode, platformPath());
    audioPage->loadConfig(settingsNode, platformPath());
    otherPage->loadConfig(settingsNode, platformPath());
}

void qfSettings::setPlatform(const QString &name, int capacity,
                             const ATArray<ControllerInfo> &controllers,
                             const ATArray<OptionInfo> &options)
{
    platformName = name;
    inputPage->setPlatform(capacity, controllers, name);
    videoPage->setPlatformOptions(options);
    audioPage->setPlatformOptions(options);
    otherPage->setPlatformOptions(options);
    // The pages add every key they read, without a value. At a switch that
    // would pre-empt the main window, which reads the same keys right after
    // with its own defaults (and so writes them): take such keys back out.
    const char *shared[] = {"Video", "Audio", "Others"};
    // Each shared node's attribute keys are captured before loading. An absent node gives an empty
    // list, so before stays aligned index for index with shared.
    QVector<QStringList> before;
    for (const char *name : shared) {
        QStringList keys;
        if (AXObject *n = settingsNode->find(AString(name))) {
            for (int i = 0; i < n->attributes.count(); ++i)
                keys << n->attributes.keyAt(i).toQString();
        }
        before << keys;
    }
    loadPages();
    // k runs over the three entries of shared, so before.at(k) is the snapshot of the same node.
    for (int k = 0; k < 3; ++k) {
        AXObject *n = settingsNode->find(AString(shared[k]));
        if (!n)
            continue;
        QStringList added;
        for (int i = 0; i < n->attributes.count(); ++i) {
            const QString key = n->attributes.keyAt(i).toQString();
            // Only keys that are both new and still valueless are taken out. With before {a} and
            // after {a, b = none, c = 2}, only b is removed.
            if (!before.at(k).contains(key) && n->attributes.valueAt(i).isNone())
                added << key;
        }
        // Keys are collected first and removed after the scan, because removing while indexing
        // attributes by position would shift later entries.
        for (const QString &key : added)
            n->removeAttribute(AString(key));
    }
}

void qfSettings::collectBindings(QMultiHash<QString, QString> *bindings,
                                 ATArray<feInputData> *liveInput)
{
    inputPage->collectBindings(bindings, liveInput);
}

ATArray<int> qfSettings::optionValues(const ATArray<OptionInfo> &options)
{
    // The qualified name calls the free function from platform_options.h, not this member.
    return ::optionValues(settingsNode, platformName, options);
}

void qfSettings::slotShaderList(QStringList names)
{
    videoPage->setShaderList(names);
}

void qfSettings::slotScalerList(QStringList names)
{
    videoPage->setScalerList(names);
}

void qfSettings::slotAffect(int mask, int value)
{
    videoPage->affect(mask, value);
    audioPage->affect(mask, value);
    otherPage->affect(mask, value);
}

// The base show handling is left out: position and size come from the
// stored geometry alone.
void qfSettings::showEvent(QShowEvent *)
{
    loadPages();
    // The stored row defaults to 0 when the attribute is absent.
    pages->setCurrentRow(int(settingsNode->attribute(AString("current"), AVariant(0)).toInt()));
    AXObject *geometry = settingsNode->node(geometryPath);
    QString hex;
    // The stored value is used only when the node is a leaf with a value. Otherwise the dialog's
    // own current geometry is saved and restored, which leaves it where it is.
    if (geometry->children.isEmpty() && !geometry->value.isNone())
        hex = geometry->value.toString().toQString();
    else
        hex = QString::fromLatin1(saveGeometry().toHex());
    restoreGeometry(QByteArray::fromHex(hex.toLatin1()));
}

// The event stays accepted and the base handling is left out: the window
// hides and exec returns.
void qfSettings::closeEvent(QCloseEvent *event)
{
    inputPage->saveConfig(inputNode());
    videoPage->saveConfig(settingsNode, platformPath());
    audioPage->saveConfig(settingsNode, platformPath());
    otherPage->saveConfig(settingsNode, platformPath());
    settingsNode->setAttribute(AString("current"), AVariant(qint64(pages->currentRow())));
    // toHex writes lower-case hex text, which fromHex in showEvent reads back.
    settingsNode->node(geometryPath)->setValue(AVariant(AString(saveGeometry().toHex().constData())));
    event->accept();
}
