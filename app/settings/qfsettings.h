// qfSettings: the settings dialog over the configuration node "Settings".
//
// Four pages in a ToolsContaner: "Ввод" (bindings), "Видео", "Аудио" and
// "Прочее". The main window makes one with the raw input poller, calls
// setPlatform at every platform switch (the pages are rebuilt and reloaded
// from "Global/Platform-<name>" at once), runs it with exec, and after the
// switch and after each run has collectBindings refill the view's binding map
// and live input records and reads optionValues and the stored settings.
//
// Every show reloads the pages from the tree (discarding what was never
// stored), shows the page named by the attribute "current" and restores the
// geometry stored as lower-case hex in "Window/Geometry"; closing the window
// stores every page, the current row and the geometry. Escape rejects without
// a close event and stores nothing, yet the input page keeps its rows, so the
// following collectBindings reads them as edited. GUI thread only.
#pragma once

#include <QDialog>
#include <QMultiHash>
#include <QString>
#include <QStringList>

#include "atarray.h"
#include "frontend.h"
#include "platform.h"

class AXObject;
class QCloseEvent;
class QShowEvent;
class ToolsContaner;
class qfConfigAudio;
class qfConfigInput;
class qfConfigOther;
class qfConfigVideo;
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
    // Empties both tables, then fills them from the input page's rows.
    void collectBindings(QMultiHash<QString, QString> *bindings, ATArray<feInputData> *liveInput);
    // The stored choice of every option for the current platform.
    ATArray<int> optionValues(const ATArray<OptionInfo> &options);

    QString platformName;
    AXObject *settingsNode;
    ToolsContaner *pages;
    qfConfigInput *inputPage;
    qfConfigVideo *videoPage;
    qfConfigAudio *audioPage;
    qfConfigOther *otherPage;

public slots:
    void slotShaderList(QStringList names);
    void slotScalerList(QStringList names);
    void slotAffect(int mask, int value);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QString platformPath() const;
    AXObject *inputNode();
    void loadPages();
};
