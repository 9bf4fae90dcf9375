// saveStation: one game's state file (".states") opened for one platform,
// the stack of saved machine states behind saving, quick saving, loading and
// the autosave.
//
// The file is a 16-byte head naming the platform, then one "ROOT" chunk per
// state, oldest first (savestate_format.h).  A state is full or a delta
// against the state before it; the station decides which when it saves, keeps
// the tree of one state in memory (`cached`) as the reference for the next
// delta and for loading, and steps over deltas in either direction from it.
// The library creates a station per file, asks it about the states (time
// text, screenshot, media signatures), calls Save, Load and deleteStates, and
// destroys it; nothing is written at destruction.
//
// The file is outside input, and opening it never changes it.  A head of
// another format, platform or version leaves the station closed; a damaged
// chunk list lists the states before the damage and those found again after
// it (a state whose length field is wrong is skipped; so are the deltas that
// lost the state before them).  The first write to a damaged file first
// copies it aside ("<name>.bak", numbered when taken) and then starts over
// from the states it could read: the bytes of the damage stay in the copy.  A
// read error is never taken for a short file.  A file that can be read but
// not written is opened for reading: its states list and load, and a save
// fails with the system's reason in `error`.
//
// A save never leaves the stack with less than it had before the new state
// is whole on the disk.  It appends the new state; a quick state is
// replaced only when it is `ownQuick` (written or loaded by the caller's
// run) and has the same media: then the stack is written beside the file
// ("<name>.new", made new whatever stood there) without it, with the new
// state, and renamed over the file.  When that file cannot be made or
// written whole (no room for a second copy, say), it is removed and the
// state is appended: the quick state stays as an ordinary state.  A quick
// state of another run stays as an ordinary state too (its quick bit
// cleared once the new state is written).  Deleting states writes the kept
// ones beside the file and renames it over the file as well (in place only
// where no file can be written beside it).  A symbolic link at the stack's
// name is read through but never written: a write puts a regular stack in
// its place the same way.  Before it writes, the station reads the stack
// again when the file changed since it read it (another copy of the
// program), so it never appends where the file no longer ends; opening the
// stack for writing removes a "<name>.new" a killed process left.  Every
// write is checked: a failed save cuts the file back to its length before
// the save.  Load checks the stored checksum before the machine is touched
// and puts the machine's own bytes back when a restore fails.  Messages go
// to the debug log, one line each, with file, line and function.
//
// Members are grouped by the file that defines them: savestation.cpp (opening
// and the accessors), savestation_save.cpp (Save, Load and the delta chain),
// savestation_chunks.cpp (chunk reading and writing), savestation_tree.cpp
// (device state trees and delta records), savestation_delete.cpp (deleting
// states in place).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "adata.h"
#include "aimage.h"
#include "astring.h"
#include "atarray.h"
#include "athash.h"
#include "device.h"
#include "dumpsignature.h"
#include "platform.h"
#include "savestate_format.h"
#include "state_file.h"

// The saved state of one device: its own name, state version, a copy of every
// named block in the device's order and one node per child in child order.
// Copies share the block hash and the child array copy-on-write.
struct saveDevState
{
    AString name;
    uint16_t version = 0;
    ATHash<AString, AData> blocks;
    ATArray<saveDevState> children;

    bool isEmpty() const { return name.isEmpty() && blocks.isEmpty() && children.isEmpty(); }
};

// What tells one saved state from another: where it lies, its head and its
// time text.
struct stateMark
{
    int64_t position = -1;
    saveStateChunk head;
    AString time;

    bool isNull() const { return position < 0; }
    bool operator==(const stateMark &o) const
    {
        return position == o.position && head.tag == o.head.tag && head.flags == o.head.flags &&
               head.nameLength == o.head.nameLength && head.totalLength == o.head.totalLength &&
               time == o.time;
    }
};

// Deepest "DEV " nesting a load accepts; machines nest four or fewer.
constexpr int kMaxDeviceDepth = 64;
// Most block bytes one full "DEV " tree may unpack to (a 3DO state, the
// largest here, is 3 MiB): a damaged record that claims more is refused
// before anything is made for it.
constexpr int64_t kMaxStateBytes = int64_t(64) << 20;

class saveStation
{
public:
    // ---- savestation.cpp: opening and the accessors -------------------------
    // A station on a disk file; opens it when it exists.
    saveStation(const AString &fileName, const AString &platformName);
    // A station on a file object it takes over (a memory file in tests).
    saveStation(stateFileProto *file, const AString &platformName);
    // Makes the file of a station on a path (a stateDiskFile unless set:
    // tests put a layer here that refuses or fails as a disk would).
    static inline std::function<stateFileProto *(const AString &)> diskFileMaker;
    ~saveStation();

    saveStation(const saveStation &) = delete;
    saveStation &operator=(const saveStation &) = delete;

    bool isOpen() const;
    int count() const;
    bool lastIsQuick() const;

    // What the last open found wrong with the file, until a write copies it
    // aside: chunks that cannot be read, or a head that is not this
    // platform's stack.
    enum Damage { DamagedChunks = 1, UnreadableHead = 2 };
    int damage = 0;
    // Where a state that a save left half written begins (-1: none).  It is
    // no damage: it holds nothing that can be loaded, and the next write
    // cuts it off without a copy.
    int64_t unfinished = -1;
    // The copy a write made of a damaged file, for the caller to name to the
    // user once; empty after it was taken.
    AString takeKeptCopy();
    // Opened for reading only: the file (or its folder) cannot be written.
    bool readOnly = false;
    // The stack's name is a symbolic link: read through it, rewritten
    // beside it into a regular file.
    bool linked = false;
    // The system's error number of the last failed open or write (0: none),
    // or kFolderLocked: the working folder is not this copy's to write (see
    // work_folder.h).
    static constexpr int kFolderLocked = -1;
    // Or kStackChanged: another program changed the file since it was read;
    // it has been read again and nothing was deleted.
    static constexpr int kStackChanged = -2;
    int error = 0;
    // The quick state the caller's run wrote or loaded; a save replaces the
    // quick state only when it is this one.  Save and Load set it.
    stateMark ownQuick;
    stateMark mark(int index);
    // Whether the file on disk is no longer the one the station read.
    bool stackChanged();
    // Reads the stack again when another writer changed it.
    void readAgainIfChanged();

    // Whether state index can be rebuilt and matches its stored checksum;
    // the machine is not touched.
    bool canLoad(int index);

    // The "TIME" text, the screenshot ("IMAG" PNG or "AIMG") and the "SIGN"
    // entries of a state; empty results for a bad index or a closed file.
    AString stateTime(int index);
    AImage stateImage(int index);
    ATHash<AString, dumpSignature> signatures(int index);
    // The stored checksum, 0xFFFFFFFF without one.
    uint32_t storedCrc(int index);

    void openInternal();
    bool writeHead();
    // Empties the file down to its head (no caller in the program).
    void reset();
    void selectState(int index);
    void selectIfNeeded(int index);

    // ---- savestation_save.cpp: saving and loading -----------------------------
    // Appends a state: full or a delta, flags 2 marks the quick state.
    bool Save(Platform *platform, const ATHash<AString, dumpSignature> &signatures,
              const AImage *image, int flags);
    // Restores a state into the machine; index < 0 is the last one.
    bool Load(Platform *platform, int index);
    // Makes `cached` hold the tree of state index.
    bool loadChain(int index);
    // Save without the bookkeeping around it.
    bool saveInner(Platform *platform, const ATHash<AString, dumpSignature> &signatures,
                   const AImage *image, int flags);
    // Appends a state at the end of `file`.
    bool appendState(Platform *platform, const ATHash<AString, dumpSignature> &signatures,
                     const AImage *image, int flags);
    // The first `keep` states and the new one, written beside the file and
    // renamed over it; false leaves the file as it was.
    bool replaceSave(int keep, Platform *platform, const ATHash<AString, dumpSignature> &signatures,
                     const AImage *image, int flags);
    // Runs body on a new file beside the stack (`file` still the stack) and
    // renames that file over the stack: 1 done; 0 the stack as it was (no
    // file beside it, the body failed or the rename did), `error` says why.
    int replaceStack(const std::function<bool(stateFileProto *)> &body);
    // Copies the bytes [from, to) of the stack to `at` in next.
    bool copyTo(stateFileProto *next, int64_t from, int64_t to, int64_t at);
    // Runs fn with `file` set to f.
    template <typename F>
    bool onFile(stateFileProto *f, F fn)
    {
        stateFileProto *const was = file;
        file = f;
        const bool ok = fn();
        file = was;
        return ok;
    }

    // ---- savestation_delete.cpp -------------------------------------------------
    // Deletes the states of these indices in one in-place pass; a delta whose
    // predecessor goes is rewritten in full first.
    void deleteStates(const ATArray<int> &indices);
    void deleteInner(const ATArray<int> &indices);
    // The kept states written beside the stack; false leaves it as it was.
    bool replaceDeleted(std::vector<bool> &gone);
    // The kept states moved down in place.
    void deleteInPlace(std::vector<bool> &gone);
    void logStates();

    // ---- savestation_chunks.cpp: chunks of the file ---------------------------
    // Appends a leaf chunk at the end of the file in one write.
    bool writeChunk(uint32_t tag, uint32_t flags, const AString &name, const AData &data);
    // The children of a container, by the walk that stops at the first child
    // that is shorter than its head, longer than its parent or whose name
    // runs past its own end.
    ATArray<saveChunkEntry> readChildren(const saveChunkEntry &entry);
    // The name and data of a chunk; empty (and *ok false) when they cannot be
    // read whole.
    AString readChunkName(const saveChunkEntry &entry, bool *ok = nullptr);
    AData readChunkData(const saveChunkEntry &entry, bool *ok = nullptr);

    // Exact reads and writes at a position; false on any shortfall.
    bool readAt(int64_t position, void *buffer, int64_t count);
    bool writeAt(int64_t position, const void *buffer, int64_t count);
    // Reads up to count bytes: the count read, -1 on a read error.
    int64_t readSome(int64_t position, void *buffer, int64_t count);
    // Cuts the file; on failure the station closes (its list no longer
    // matches the disk).
    bool cutFile(int64_t size);

    // ---- savestation_tree.cpp: device state trees -------------------------------
    static saveDevState collectState(Device *root, const AString &path);
    static uint32_t stateCrc(const saveDevState &node);
    bool saveState(const saveDevState *node, const saveDevState *prev);
    bool loadDev(const saveChunkEntry &dev, saveDevState &node);
    bool upload_state(int index, saveDevState &node);
    bool patch_state(int index, saveDevState &node);
    static bool updateState(Device *platform, const AString &path, const saveDevState &state);

    // ---- fields ---------------------------------------------------------------
    AString platformName;
    stateFileProto *file;
    int cachedIndex = -1;
    saveDevState cached;
    ATArray<saveChunkEntry> states;
    int current = -1;
    ATArray<saveChunkEntry> currentChildren;
    // The offset of the first state: right after the head.
    int64_t firstChunk = 0;
    AString keptCopy;
    // The file as the station last read or wrote it.
    stateFileStamp seen;
    // The "TIME" text of a save; the local time unless a test fixes it.
    std::function<AString()> clock;

private:
    // 1: a "ROOT" head at p that ends inside the file; 0: none (why says
    // what is wrong); -1: read error.
    int readRoot(int64_t p, int64_t size, saveChunkEntry &e, const char **why);
    // 1: the state's chunks fill it exactly; 0: they do not; -1: read error.
    int fillsExactly(const saveChunkEntry &e);
    // 1: the bytes from p to the end are a state whose save stopped half
    // way (a head without its length, or one running past the end, over
    // whole chunks but the last); 0: they are not; -1: read error.
    int unfinishedState(int64_t p, int64_t size);
    // Cuts the unfinished state off before a write; false when that fails.
    bool dropUnfinished();
    // The next offset from `from` on that holds a plausible state, -1 when
    // there is none, -2 on a read error.
    int64_t findRoot(int64_t from, int64_t size);
    // Before the first write to a damaged file: the copy aside, then the
    // file rebuilt from what could be read.  False leaves the file alone.
    bool keepDamagedCopy();
    bool loadDevAt(const saveChunkEntry &dev, saveDevState &node, int depth, int64_t &budget);
    bool loadFirstDev(int index, saveDevState &node, const char *line);
};
