// qfSettings: the settings dialog over the configuration node "Settings".
//
// The main window makes one with the raw input poller, calls setPlatform at
// every platform switch, has collectBindings refill the view's binding map
// and live input records after the switch and after each run of the dialog
// (exec; the settings are applied afterwards whatever the result), and feeds
// the names of the view's scaling scripts and shader programs into the two
// list slots.
//
// This is the part the shell calls; the pages, their stored values and the
// bindings come with the dialog itself. Until then collectBindings leaves
// both tables empty. GUI thread only.
#pragma once

#include <QDialog>
#include <QMultiHash>
#include <QString>
#include <QStringList>

#include "atarray.h"
#include "frontend.h"
#include "platform.h"

class AXObject;
class qfRawInput;

class qfSettings : public QDialog
{
    Q_OBJECT

public:
    // settingsNode and rawInput are not owned.
    qfSettings(AXObject *settingsNode, qfRawInput *rawInput, QWidget *parent = nullptr);
    ~qfSettings() override;

    // The platform's controllers (capacity and types) and options.
    void setPlatform(const QString &name, int capacity, const ATArray<ControllerInfo> &controllers,
                     const ATArray<OptionInfo> &options);
    // Empties both tables, then fills them from the current platform's bindings.
    void collectBindings(QMultiHash<QString, QString> *bindings, ATArray<feInputData> *liveInput);

    AXObject *settingsNode;
    qfRawInput *rawInput;
    QString platformName;
    QStringList scalers;
    QStringList shaders;

public slots:
    void slotScalerList(QStringList names);
    void slotShaderList(QStringList names);
};
