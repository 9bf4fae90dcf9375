#include "qfsettings.h"

qfSettings::qfSettings(AXObject *settingsNode, qfRawInput *rawInput, QWidget *parent)
    : QDialog(parent), settingsNode(settingsNode), rawInput(rawInput)
{
}

qfSettings::~qfSettings() = default;

void qfSettings::setPlatform(const QString &name, int, const ATArray<ControllerInfo> &,
                             const ATArray<OptionInfo> &)
{
    platformName = name;
}

void qfSettings::collectBindings(QMultiHash<QString, QString> *bindings,
                                 ATArray<feInputData> *liveInput)
{
    if (bindings)
        bindings->clear();
    if (liveInput)
        liveInput->clear();
}

void qfSettings::slotScalerList(QStringList names)
{
    scalers = names;
}

void qfSettings::slotShaderList(QStringList names)
{
    shaders = names;
}
