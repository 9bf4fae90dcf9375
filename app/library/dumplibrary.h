// dumpLibrary: the game library tree of the main window's "file-lib" dock.
//
// The main window builds it over the configuration node "Library", calls
// setPlatform at every platform switch (name and media slots of the new
// platform) and saveExpanded when the window closes; it listens to the four
// signals below and hands finished recordings to addRecord.
//
// This is the part the shell drives; the tree of dumps, states and
// recordings, its commands and its configuration layout come with the
// library itself. GUI thread only.
#pragma once

#include <QString>
#include <QTreeWidget>

#include "atarray.h"
#include "platform.h"

class AXObject;
class TaskBase;

class dumpLibrary : public QTreeWidget
{
    Q_OBJECT

public:
    // libraryNode: the configuration subtree the library keeps its data in
    // (not owned).
    dumpLibrary(AXObject *libraryNode, QWidget *parent = nullptr);
    ~dumpLibrary() override;

    // Makes the platform's tree current.
    void setPlatform(const QString &name, const ATArray<MediaSlotInfo> &media);
    // Stores which items are expanded.
    void saveExpanded();

    AXObject *libraryNode;
    QString platformName;
    ATArray<MediaSlotInfo> mediaSlots;

public slots:
    void addRecord(QString path);

signals:
    void gen_task(TaskBase *task);
    void signal_ForLoadState(int index);
    void signal_InfoUpdated(AXObject *info);
    void signal_videoSetup(QString path);
};
