#include "dumplibrary.h"

#include "taskpool.h"

dumpLibrary::dumpLibrary(AXObject *libraryNode, QWidget *parent)
    : QTreeWidget(parent), libraryNode(libraryNode)
{
    setHeaderHidden(true);
}

dumpLibrary::~dumpLibrary() = default;

void dumpLibrary::setPlatform(const QString &name, const ATArray<MediaSlotInfo> &media)
{
    platformName = name;
    mediaSlots = media;
    clear();
}

void dumpLibrary::saveExpanded() {}

void dumpLibrary::addRecord(QString) {}
