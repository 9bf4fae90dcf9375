// dumpLibrary: the game library tree of the main window's "file-lib" dock.
//
// For the current platform it shows one folder per media slot with the
// dumps (disc images, ROMs, NVRAM files) the user added, the save-state
// stack of the current game ("Сохранения") and the recordings ("Видео
// прохождения"). It keeps the library's part of the configuration tree:
//   Library/Platform-<name>/<slot>            "attach", "last-path", "expanded"
//           .../<slot>/Dump<path="...">        "path", "size", "fast-md5", "md5", "sh1"
//           Platform-<name>/Machine-Save-States "expanded"
//           Platform-<name>/Records            "expanded", "last-path", Rec<path="...">
//           ErrorAccess                        answer for items without a node
// and the platform folders below the working folder (one per disc or ROM
// slot, and "Machine-Save-States").
//
// The main window builds it over the configuration node "Library", calls
// setPlatform at every platform switch, saveExpanded when it closes, hands
// the tasks of gen_task to its pool and recordings (at their start and
// their end) to addRecord.
// Every item carries its kind (KindRole) and key (KeyRole) in column 0;
// items are recreated by every rebuild, so item pointers never outlive one.
//
// Outside input: dump images, archives and recordings are read through the
// adapters and the chunk scanner, which refuse what does not hold together;
// a refused dump is listed with its reason for one message after the add,
// an archive is decoded in full and checked against its head's digests,
// a recording names its platform, and only the four known names are taken.
// A signing task files its result under the platform and slot it was made
// for, whatever is current when it ends. GUI thread only.
//
// The members are grouped by the file that defines them: dumplibrary.cpp
// (model, configuration, search, duplicates), dumplibrary_rebuild.cpp (the
// rebuild and the dump items), dumplibrary_add.cpp (adapter factory, adding
// dumps and recordings) and dumplibrary_select.cpp (selection, game name,
// last paths); the blocks below them belong to the other files.
#pragma once

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

#include "astring.h"
#include "atarray.h"
#include "platform.h"
#include "savestation.h"

class AXObject;
class QMenu;
class QTreeWidgetItem;
class TaskBase;
class dumpAdapter;
class dumpSignature;
class saveStation;

class dumpLibrary : public QTreeWidget
{
    Q_OBJECT

public:
    // Item kinds, stored under KindRole; the item key under KeyRole.
    enum ItemKind {
        slotItem = 1,    // top level, one per media slot; key: slot index
        savesItem = 2,   // top level after the slots
        dumpItem = 3,    // child of a slot folder; key: the dump's path
        fileItem = 4,    // entry of the attached dump's file tree; key "dir"/"file"
        stateItem = 5,   // child of the saves item; key: index in the stack
        stackItem = 6,   // child of the saves item; key: the stack's file name
        searchItem = 7,  // first child of a large slot folder; key: last search
        recordsItem = 8, // top level, last
        recordItem = 9   // child of the records item; key: the recording's path
    };
    static constexpr int KindRole = Qt::UserRole;
    static constexpr int KeyRole = Qt::UserRole + 1;

    // libraryNode: the configuration node "Library" (not owned).
    dumpLibrary(AXObject *libraryNode, QWidget *parent = nullptr);
    // Deletes the open station; writes nothing.
    ~dumpLibrary() override;

    // ---- model and configuration (dumplibrary.cpp) ---------------------------
    static int itemKind(const QTreeWidgetItem *item);
    static QString itemKey(const QTreeWidgetItem *item);
    // The item's configuration node, created when missing; never null
    // ("ErrorAccess" for items without a node of their own).
    AXObject *itemNode(QTreeWidgetItem *item);
    // Stores the expanded flags of the top-level items.
    void saveExpanded();
    // Inserts the (editable, empty) search item as the folder's first child.
    void addSearchItem(QTreeWidgetItem *folder);
    // Marks dumps with equal status tips and sets the folder's "Всего: %1".
    void markDuplicates(QTreeWidgetItem *folder);
    // Whether a name is one of the program's four machines; only these are
    // filed (a name read from a file becomes an element name of the
    // configuration) and chosen.
    static bool isMachineName(const QString &name);
    // "Platform-<platform>" under the library node, created when missing.
    AXObject *platformNode(const QString &platform);
    // The node of a slot of the current platform, created when missing;
    // "ErrorAccess" for an index outside the slot list.
    AXObject *slotNode(int mediaSlot);
    // "Platform-<current>/Records", created when missing.
    AXObject *recordsNode();
    // The node "ErrorAccess", created when missing.
    AXObject *errorNode();
    // The dump node of path in a slot of the current platform, or null
    // (never created).
    AXObject *findDumpNode(int mediaSlot, const QString &path);
    // The selector Dump<path="..."> of a path.
    static AString dumpSelector(const QString &path);

    // ---- rebuild and dump items (dumplibrary_rebuild.cpp) ---------------------
    // Rebuilds the whole tree for the platform (media: its slot list).
    void setPlatform(const QString &name, const ATArray<MediaSlotInfo> &media);
    // saveExpanded, then setPlatform with the current platform.
    void refresh();
    QTreeWidgetItem *addDiscItem(int mediaSlot, QTreeWidgetItem *folder, AXObject *dump);
    QTreeWidgetItem *addRomItem(int mediaSlot, QTreeWidgetItem *folder, AXObject *dump);
    void addNvramItem(int mediaSlot, QTreeWidgetItem *folder, AXObject *dump);
    // The picture of the first "IMAG" chunk of a recording; a null icon when
    // there is none or the chunk walk meets a damaged head.
    static QIcon recordingIcon(const QString &path);

    // ---- adapters, adding dumps and recordings (dumplibrary_add.cpp) -----------
    // The opened adapter of the slot's class for path, or null (why, when
    // given, says what is wrong with the file). Only a regular file is
    // opened. An NVRAM slot with an empty path gets (and writes back) its
    // default ".ram" file; a missing NVRAM file is made new (a link at its
    // name that leads nowhere is refused, never followed); an NVRAM file
    // reached through a link, or any while the working folder is not this
    // copy's to write, is opened for reading only (the view writes a
    // regular file in the link's place, QFrontend::xStoreMedia). Reasons are
    // the system's, in the user's words (fileErrorText).
    dumpAdapter *createAdapter(int mediaSlot, QString &path, QString *why = nullptr);
    // Why an archive is refused for a block that does not decode, in the
    // user's words: "повреждённый архив: блок N не распаковывается".
    static QString blockDamage(int64_t block);
    // Lists path in the slot (an archive or NVRAM file at once, an image
    // after its signing task); a path already listed changes nothing.
    bool addFile(int mediaSlot, QString path);
    // The files addFile refused since the last report, each as its file
    // name and the reason; reportRefusals shows them in one message (none
    // when the list is empty) and empties the list.
    QStringList refusals;
    void reportRefusals(QWidget *parent);
    // Why the last addRecord listed nothing; empty when it listed the file
    // (or found it listed).
    QString recordRefusal;
    // Files a recording under the platform named inside it: true when that
    // made a new entry, false when it was listed already or is refused
    // (with the reason in recordRefusal).
    bool fileRecord(const QString &path);
    // Remembers the current platform and the slot's name for a task whose
    // completion (slot_fileComplete, slot_binarComplete) files a dump: the
    // completion is filed there even after a platform switch. The packing
    // command calls it for its task; addFile does for the signing tasks.
    void trackTask(QObject *task, int mediaSlot);

    // ---- selection and game information (dumplibrary_select.cpp) ---------------
    // The item of the attached game medium (slots flagged 2), or null.
    QTreeWidgetItem *attachedItem();
    // The names of the attached dumps without their last extension, in slot
    // order, "@"-joined: the name of the game's stack ("v1.1.sms" and
    // "v1.2.sms" are two games). firstDot cuts each name at its first dot,
    // as stacks were named before.
    QString stateFileBaseName(bool firstDot = false);
    // The game's stack file: "<gameName>.states" ("default.states"), or, while
    // that does not exist, a stack under the former name whose newest state
    // was saved with the dumps attached now.
    QString gameStackPath(const QString &base, const QString &formerBase);
    // Whether the newest state of the stack file names exactly the disc and
    // ROM dumps attached now.
    bool stackFitsAttached(const QString &file);
    // Whether state index (< 0: the last) of the open stack was saved with the
    // media of the table (disc and ROM slots).
    bool stateMatchesMedia(int index, QHash<int, dumpAdapter *> &media);
    // The folder a file dialog of the slot (negative: the recordings) opens in.
    QString lastPath(int mediaSlot);

    // ---- fields ---------------------------------------------------------------------
    AString gameName;                  // attached dumps' base names, "@"-joined
    QString formerGameName;            // the same cut at the first dots
    saveStation *station = nullptr;    // the open stack (owned)
    AXObject *libraryNode;             // "Library" (not owned)
    ATArray<MediaSlotInfo> mediaSlots; // the current platform's slots
    QString platformName;              // the current platform
    QFont normalFont;
    QFont boldFont;                    // weight 75: the attached dump
    QMenu *popupMenu = nullptr;        // the context menu (Qt child)
    QString workDir;                   // QDir::currentPath at construction

private:
    // Where a dump is filed: platform, slot name and kind, fixed when the
    // work that files it starts.
    struct SlotRef
    {
        QString platform;
        AString slotName;
        int kind = -1;
        bool valid() const { return kind >= 0; }
    };
    SlotRef slotRef(int mediaSlot) const;
    AXObject *slotNode(const SlotRef &ref);
    void addFileTo(const SlotRef &ref, int mediaSlot, const QString &path);
    // Decodes an archive in full: empty when its image matches the head's
    // digests, else why it is refused.
    QString archiveDamage(dumpAdapter *adapter);
    void storeSignature(const SlotRef &ref, const QString &path, const dumpSignature &sig);
    // The origin of a completion: the tracked task's record (taken), the
    // current slot for a direct call, invalid for an untracked task.
    SlotRef completionOrigin(int mediaSlot);
    // why (may be null) gets the reason of a null answer.
    dumpAdapter *createAdapter(const SlotRef &ref, QString &path, AXObject *dumpNode,
                               QString *why = nullptr);
    QHash<QObject *, SlotRef> taskOrigins;
    // Signing failures wait for the signing tasks still running, so that one
    // add gives one message; the last completion shows them.
    bool signingPending() const;
    void reportSigningFailures();
    bool signingFailed = false;
    QTreeWidgetItem *appendDumpItem(QTreeWidgetItem *folder, AXObject *dump);
    bool applyAnnotation(int mediaSlot, QTreeWidgetItem *item, AXObject *dump);

public:

    // -- save-state stack, media tables, saving states --
    // ---- the stack and the attached dumps (dumplibrary_stack.cpp) ----------------
    // Lists the stack fileName (empty: the current game's, "<gameName>.states"
    // or "default.states") under the saves item, newest state first, with
    // the platform's other stacks; reopen replaces the station by one on that
    // file. Marks every slot's attached dump (bold, named in the folder) with
    // its file tree, read once and cached beside the image as ".fstree";
    // empties an "attach" whose dump is no longer listed.
    void fillDumpItem(const QString &fileName, bool reopen);
    // Appends the "dir" and "file" entries of one level of an image's file
    // tree below parent, directories first; false when the level is empty.
    bool addFileItems(AXObject *node, QTreeWidgetItem *parent);

    // ---- media tables (dumplibrary_media.cpp) ---------------------------------------
    // Each fills the table it is given (the view's, or a fresh one while a
    // machine runs), releasing it first; on false the table is empty. A
    // required slot left empty shows "Вы должны выбрать %1.".
    // From the attachments; reopenStation (power-on from an action) reopens
    // the game's stack when its file exists, else leaves none open.
    bool prepareMedia(QHash<int, dumpAdapter *> &media, bool reopenStation);
    // From the "SIGN" entries of a state of the open stack (< 0: the last);
    // the disc and ROM slots end up attached to the dumps the state names.
    bool prepareStateMedia(QHash<int, dumpAdapter *> &media, int stateIndex);
    // From the "SIGN" chunks before a recording's first key frame; an
    // unreadable or damaged head changes nothing (the table included).
    bool prepareRecordMedia(QHash<int, dumpAdapter *> &media, QString recordingFile);
    // Deletes every adapter of the table and empties it.
    void releaseMedia(QHash<int, dumpAdapter *> &media);
    // Restores state index (< 0: the last) of the open stack into platform.
    bool loadMachineState(Platform *platform, int index);
    // Whether state index (< 0: the last) of the open stack is there and
    // reads back whole, before any machine is touched; why says otherwise.
    bool canLoadState(int index, QString &why);
    // Why the last media table could not be filled when an attached or
    // listed file would not open (the file, its slot and the reason), else
    // empty; each prepare call sets it anew.
    QString mediaFault;
    // What the player must hear about a table that was filled all the same
    // (an NVRAM file that cannot be used: the game's saves will not be
    // kept), else empty; each prepare call sets it anew, and prepareMedia
    // has already shown it.
    QString mediaNotice;
    // The selector Dump<size="…", sh1="…", md5="…"> of a signature: the
    // identity under which a signed dump is stored (fast MD5 left out).
    static AString dumpIdentitySelector(const dumpSignature &sig);

    // ---- saving states (dumplibrary_savestate.cpp) --------------------------------
    // Appends the running machine's state (disc and ROM slots signed, the
    // shot as its picture, quick: the quick state) to the current game's
    // stack, then attaches the state's media and lists the stack again.
    bool saveMachineState(Platform *platform, QHash<int, dumpAdapter *> &media, QImage shot,
                          bool quick);
    // Why the last save failed: the file and the system's reason.
    QString saveError;
    // A new power-on: the quick state written or loaded before is no longer
    // the run's, and the next save keeps it.
    void startRun();
    // The quick state this run wrote or loaded, and its stack.
    stateMark runQuick;
    QString runQuickPath;
    // The user's words for a failed write of path with the system's error
    // number (saveStation::kFolderLocked: the folder is not this copy's to
    // write; the reason is the folder's refusal).
    static QString writeFailure(const QString &path, int error);
    // Tells the user why a delete of states did not happen (in whole or in part).
    void tellDeleteFailure(int error);

    // The file the open station was made on (set wherever one is made).
    QString stationPath;
    // Tells the user, once, where a write of the open station kept the
    // damaged file it found; the last such copy is remembered.
    void tellKeptCopy();
    QString keptCopy;
    // The icons of the listed stack's states by file, place and stored
    // picture: a relisting decodes only pictures it has not shown yet.
    QHash<QString, QIcon> stateIcons;
    // -- end of save-state stack, media tables, saving states --

    // -- annotations, mouse and keys --
    // The ".anno" file of a dump and the editor hook (dumplibrary_anno.cpp);
    // the double click, Delete and Copy of the tree (dumplibrary_input.cpp).
public:
    // The annotation editor as the hook drives it: the offered picture, the
    // annotation to show, a modal run (1: accepted) and the edited tree.
    class AnnotationEditor
    {
    public:
        virtual ~AnnotationEditor();
        virtual void setPicture(const QImage &picture) = 0;
        virtual void load(const AXObject &annotation) = 0;
        virtual int exec() = 0;
        virtual const AXObject &tree() const = 0;
    };
    // Makes the editor (parent, its window node); null opens none. The
    // default makes the real Annotator; tests put a scripted one here.
    static AnnotationEditor *(*annotationEditorFactory)(QWidget *parent, AXObject *windowNode);

    // The annotation file of a dump node: "md5.sh1.size.anno" in the slot's
    // folder below workDir, the three texts as stored.
    QString annotationPath(AXObject *dumpNode, const QString &slotName) const;
    // The banner of an annotation tree: Base64 of a picture in any format the
    // image loader knows; null when absent, nested or undecodable.
    static QImage annotationPicture(AXObject &annotation);
    // Opens the editor for a dump item and stores what the user accepted.
    void annotate(QTreeWidgetItem *item, const QImage &shot);
    // annotate on the attached game dump.
    void annotateAttached(QImage shot);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

public:
    // -- end of annotations, mouse and keys --

public slots:
    // Files a recording under the platform named inside it (one of the
    // four), then refreshes; "last-path" of the records node in any case.
    // A file it cannot list leaves the reason in recordRefusal. A file
    // already listed is not listed again. A change is told with
    // configChanged.
    void addRecord(QString path);
    // Completion of a signing task: stores the signature, then refreshes.
    void slot_fileComplete(QString path, int mediaSlot, QString packedSignature);
    // A signing task that could not read its image: nothing is filed, the
    // file is named with the reason in one message once no signing task of
    // the library runs any more.
    void slot_fileFailed(QString path, int mediaSlot, QString reason);
    // Completion of a packing task: lists the archive in the source's slot.
    void slot_binarComplete(QString archivePath, int mediaSlot);
    // A packing or copying task could not write its target: the file and
    // the reason in a message.
    void slot_writeFailed(QString target, int error);

signals:
    void gen_task(TaskBase *task);
    void signal_ForLoadState(int index);
    void signal_InfoUpdated(AXObject *info);
    void signal_videoSetup(QString path);
    // The library's configuration may have changed (an attachment, a dump
    // added or removed, a command's mark): the owner stores it.
    void configChanged();

    // -- context menu, library commands, checks --
    // The right-click menu of the current item and the commands behind it
    // (dumplibrary_popup.cpp), the compatibility report (dumplibrary_report.cpp)
    // and the commands that open a dump to check or read it out
    // (dumplibrary_check.cpp).
public slots:
    // Runs the command (the sending action's data) on the current item.
    void slot_popup();

public:
    // Drops from the library every dump of the folder whose file is gone,
    // then rebuilds.
    void removeMissingDumps(QTreeWidgetItem *folder);
    // Keeps the first dump of each signature in tree order and drops the
    // others (deleteFiles: their files too), then rebuilds.
    void removeDuplicates(QTreeWidgetItem *folder, bool deleteFiles);
    // Writes "comp.html" for the folder's annotated dumps and opens it.
    void makeHtml(QTreeWidgetItem *slotFolder);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void verifyFolder(QTreeWidgetItem *folder);
    void verifyDump(QTreeWidgetItem *dump);
    void parceDump(QTreeWidgetItem *dump);
    void exportEntry(QTreeWidgetItem *entry);
    // Exports the entry at inside (a dump path) into target; a host file or
    // folder that could not be written is told with the reason.
    void exportInto(dumpAdapter *adapter, const QString &target, const ATArray<AString> &inside);
    void ripDump(QTreeWidgetItem *dump);
    void packDump(QTreeWidgetItem *dump);
    void precompFolder(QTreeWidgetItem *folder);
    void precompDump(QTreeWidgetItem *dump);
    // -- end of context menu, library commands, checks --

    // -- search and selection (dumplibrary.cpp, dumplibrary_select.cpp) --
public slots:
    // Filters the search item's siblings by its text (itemChanged).
    void slot_on_search(QTreeWidgetItem *item, int column);
    // Sends the current dump's annotation, or null (currentItemChanged).
    void slot_currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
};
