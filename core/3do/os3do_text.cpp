/*
 * Turns raw guest values into diagnostic text: error values, CLIO interrupt masks and system-call
 * numbers. osErrorText splits an Err into bit fields and names the severity and owner from small
 * word tables. It then finds the reporting object in KnownObjects by its six-bit type and
 * twelve-bit id, and looks the low byte up in that object's MessageTable or in the standard one.
 * osIdChar and code6 are inverse mappings between characters and six-bit codes, shared by the id
 * constants and the printed ID(..) text. The interrupt and prototype lookups keep no state, and
 * only osErrorText writes the shared result buffer.
 */
#include "os3do_text.h"

#include <algorithm>
#include <iterator>

// ---- Error texts -----------------------------------------------------------

namespace {

// A message table: codes first..first+count-1, null for a hole.
struct MessageTable
{
    // First code the table covers; a table built with first 20 maps code 20 to its row 0.
    int first;
    // Row count, taken from the array length by table(), so the table covers codes
    // first..first+count-1.
    int count;
    const char *const *messages;

    // Returns null both outside the range and for a hole, so callers treat the two cases alike as
    // an unknown code.
    const char *find(uint32_t code) const
    {
        // Computed in 64 bits so subtracting first from any uint32_t code cannot wrap, and a code
        // below first gives a negative index that is rejected. E.g. Graphics (first 20) with code
        // 5 gives -5 and so null, while code 43 gives index 23, its last row.
        const int64_t i = int64_t(code) - first;
        return i >= 0 && i < count ? messages[i] : nullptr;
    }
};

// Deduces the row count from the array type, so adding or removing a message string keeps count
// right without a hand-kept number.
template <size_t N>
constexpr MessageTable table(int first, const char *const (&m)[N])
{
    return MessageTable{first, int(N), m};
}

// Rows for codes 1 upward, via table(1, ...) below. The standard codes are shared by every object
// and used whenever the error's non-standard bit is clear.
const char *const StandardMessages[] = {
    "undefined Item passed in",
    "undefined tag",
    "bad value in tagarg list",
    "attempt to do privileged op by nonpriv task",
    "Item with that name not found",
    "insufficient memory to complete",
    "Bad SubType for this Folio/Cmd",
    "Evil OS error, should not occur!",
    "ptr/range is illegal for this task",
    "operation aborted",
    "Bad Unit field in IOReq",
    "Bad Command field in IOReq",
    "Bad field in IOReq",
    "Bad Name for Item",
    "IO in progress for this IOReq",
    "Function not supported in this rev",
    "IO terminated but incomplete (bytes left over)",
    "Attempt to manipulate object not owned by task",
    "Device is off-line and inaccessible",
    "I/O error due to device/hardware trouble",
    "I/O error due to media (e.g. scratched CD)",
    "Physical/logical end of medium or file",
    "I/O error due to illegal operation or parameters",
    "No signals available",
    "Required HW isn't available",
};

// Holes are null entries that find() returns just like out-of-range codes, so the text then shows
// UnkCode with the number.
const char *const KernelMessages[] = {
    "No such Folio for _type_",
    nullptr, // code 2 has no message
    "couldn't extend task resource table",
    "DriverItem is not valid",
    "Item is not opened by you",
    "Item Table Full",
    "Bad Command for ControlMem",
    "Out of signals",
    "Msg already sent",
    "No Reply Port in Msg",
    "size less than min or grtr than max",
    "Bad Priority for SetItemPri",
    "illegal operation for thread",
    "bad quanta size request",
    "bad stack size request",
    "No more hardware timers",
    "Can't open that item",
    "RSA failed in CreateTask",
    "No Devices on Expansion Bus",
    "Too many Devices on Expansion Bus",
    "Reply needed in this call",
    "attempt to use an unallocated signal",
    "arg to LockItem is bad",
    "Bad AIF Header detected creating task",
    "Can't transfer ownership",
    "Can't delete because there are still openers",
    "A unique item of same type & name already exists",
    "A bad exit status; reserved for system use",
    "The task got killed",
};

const char *const FileSystemMessages[] = {
    "ER_Fs_NoFile",        "ER_Fs_NotADirectory", "ER_Fs_NoFileSystem",  "ER_Fs_BadName",
    "ER_Fs_MediaError",    "ER_Fs_Offline",       "ER_Fs_DeviceError",   "ER_Fs_ParamError",
    "ER_Fs_NoSpace",       "ER_Fs_Damaged",       "ER_Fs_Busy",          "ER_FS_DuplicateFile",
    "ER_FS_ReadOnly",      "ER_Fs_DuplicateLink", "ER_Fs_CircularLink",  "ER_Fs_LAST",
};

const char *const AudioMessages[] = {
    "BADFILENAME",
    "NOFIFO",
    "NOSAMPLE",
    "No knobs defined for this instrument.",
    "Named thing not found.",
    "Item not attached to instrument.",
    "Bad calculation type for converting knob value. Bad OFX file.",
    "Knob connected to illegal resource. Bad OFX file.",
    "BADFILEIO",
    "External reference in instrument not satisfied.",
    "Illegal Audio Resource type. Bad OFX file.",
    "Relocation Resource type out of bounds. Bad OFX file.",
    "DSPP Code Relocation error. Bad OFX file.",
    "Illegal Resource Attribute. OFX file error.",
    "Item is still in use or attached.",
    "Already freed or detached.",
    "Too many Markers in AIFF file.",
    "General OFX File error.",
    "Could not allocate Audio Resource.",
    "Bad IFF File type",
    "File not open",
    "Could not allocate a signal",
    "Value out of range.",
    "Unimplemented feature",
    "Data address NULL",
    "DSPP Not Responding",
    "Illegal security violation.",
    "Caller does not own item.",
    "Thread did not call OpenAudioFolio().",
    "Error involving special dsp file.  Head, tail or splitexec.dsp.",
    "Duplicated tags or tags that contradict each other.",
};

// Graphics codes begin at 20 (see Graphics below), so these 24 names cover codes 20 through 43.
const char *const GraphicsMessages[] = {
    "GRAFERR_CELTIMEOUT",    "GRAFERR_BADCLIP",       "GRAFERR_BADVDLTYPE",     "GRAFERR_INDEXRANGE",
    "GRAFERR_BUFWIDTH",      "GRAFERR_COORDRANGE",    "GRAFERR_VDLWIDTH",       "GRAFERR_NOTYET",
    "GRAFERR_MIXEDSCREENS",  "GRAFERR_BADFONTFILE",   "GRAFERR_BADDEADBOLT",    "GRAFERR_VDLINUSE",
    "GRAFERR_PROOF_ERR",     "GRAFERR_VDL_LENGTH",    "GRAFERR_NO_FONT",        "GRAFERR_BADDISPDIMS",
    "GRAFERR_BADBITMAPSPEC", "GRAFERR_INTERNALERROR", "GRAFERR_SGINUSE",        "GRAFERR_SGNOTINUSE",
    "GRAFERR_GRAFNOTOPEN",   "GRAFERR_NOWRITEACCESS", "GRAFERR_BADDISPLAYTYPE", "GRAFERR_MIXEDDISPLAYS",
};

const char *const InternationalMessages[] = {
    "INTL_ERR_BADRESULTBUFFER", "INTL_ERR_BUFFERTOOSMALL",  "INTL_ERR_BADNUMERICSPEC",
    "INTL_ERR_FRACTOOLARGE",    "INTL_ERR_IMPOSSIBLEDATE",  "INTL_ERR_BADGREGORIANDATE",
    "INTL_ERR_BADDATESPEC",     "INTL_ERR_CANTFINDCOUNTRY", "INTL_ERR_BADCHARACTERSET",
    "INTL_ERR_BADSOURCEBUFFER", "INTL_ERR_BADFLAGS",
};

const char *const CompressionMessages[] = {
    "More data than needed",
    "Not enough data",
    "Too much data for target buffer",
};

const char *const JStringMessages[] = {"JSTR_ERR_BUFFERTOOSMALL"};

const char *const AccessMessages[] = {
    "Unknown request argument",
    "No screen specified",
    "Something about the args was bad",
};

const char *const MemDebugMessages[] = {"MEMDEBUG_ERR_BADFLAGS"};

const char *const MusicMessages[] = {
    "Illegal IFF format.",
    "Could not open file.",
    "Stream or file not open.",
    "Bad seek mode or offset.",
    "Unexpected end of file.",
    "Sample format has no instrument to play it.",
    "File format is incorrect.",
    "UserData in MIDI Parser bad.",
    "Input parameter out of range.",
    "No Template mapped to that Program number.",
    "No voices could be allocated.",
    "Invalid or conflicting argument(s) supplied to function.",
    "Sample not properly DMA aligned",
    "Invalid sample address/length (e.g. NULL address)",
    "sound is incompatible with player",
    "some music.lib data has become corrupt",
    "inappropriate marker (e.g. not a \"to\" marker) (soundplayer)",
    "inappropriate file type (e.g. not an AIFF)",
    " named thing already exists",
    "named thing not found",
    "A (sound) buffer is too small",
};

// The only table starting at code 0 (see Cdrom below), so code 0 names its first entry and code 23
// its last.
const char *const CdromMessages[] = {
    "MEI_CDROM_no_error",      "MEI_CDROM_recv_retry",     "MEI_CDROM_recv_ecc",      "MEI_CDROM_not_ready",
    "MEI_CDROM_toc_error",     "MEI_CDROM_unrecv_error",   "MEI_CDROM_seek_error",    "MEI_CDROM_track_error",
    "MEI_CDROM_ram_error",     "MEI_CDROM_diag_error",     "MEI_CDROM_focus_error",   "MEI_CDROM_clv_error",
    "MEI_CDROM_data_error",    "MEI_CDROM_address_error",  "MEI_CDROM_cdb_error",     "MEI_CDROM_end_address",
    "MEI_CDROM_mode_error",    "MEI_CDROM_media_changed",  "MEI_CDROM_hard_reset",    "MEI_CDROM_rom_error",
    "MEI_CDROM_cmd_error",     "MEI_CDROM_disc_out",       "MEI_CDROM_hardware_error", "MEI_CDROM_illegal_request",
};

// Start code of each component's table; a code outside first..first+count-1 of the chosen table
// falls through to the UnkCode text.
const MessageTable Standard = table(1, StandardMessages);
const MessageTable Kernel = table(1, KernelMessages);
const MessageTable FileSystem = table(1, FileSystemMessages);
const MessageTable Audio = table(1, AudioMessages);
const MessageTable Graphics = table(20, GraphicsMessages);
const MessageTable International = table(1, InternationalMessages);
const MessageTable Compression = table(1, CompressionMessages);
const MessageTable JString = table(1, JStringMessages);
const MessageTable Access = table(1, AccessMessages);
const MessageTable MemDebug = table(1, MemDebugMessages);
const MessageTable Music = table(1, MusicMessages);
const MessageTable Cdrom = table(0, CdromMessages);

// The six-bit code of a character (the inverse of osIdChar).
constexpr uint32_t code6(char c)
{
    return c >= '0' && c <= '9' ? uint32_t(c - 47)
        : c >= 'a' && c <= 'z'  ? uint32_t(c - 86)
                                : uint32_t(c - 28);
}

// Packs two characters into a twelve-bit id, first character in the high six bits: idOf('K','r') =
// 47 * 64 + 28 = 3036, the value the static_assert below checks.
constexpr uint32_t idOf(char a, char b)
{
    return code6(a) << 6 | code6(b);
}

// Object type codes compared against bits 25..30 of an Err; 'F' gives 70 - 28 = 42.
constexpr uint32_t TypeDevice = code6('D');
constexpr uint32_t TypeFolio = code6('F');
constexpr uint32_t TypeLinkLib = code6('L');
constexpr uint32_t TypeTask = code6('T');
constexpr uint32_t TypeUser = code6('U');

// One row per component osErrorText can name. The (type, id) pair is the key, name is printed with
// its trailing space, and table is used only for non-standard codes.
struct KnownObject
{
    uint32_t type;
    uint32_t id;
    const char *name;
    const MessageTable *table; // null: no table of its own
};

// The 'C','O' id appears twice but under different types (folio and device), so each row matches
// only its own errors.
const KnownObject KnownObjects[] = {
    {TypeFolio, idOf('K', 'r'), "Kernel ", &Kernel},
    {TypeFolio, idOf('G', 'r'), "Graphics ", &Graphics},
    {TypeFolio, idOf('F', 'S'), "FileSystem ", &FileSystem},
    {TypeFolio, idOf('A', 'u'), "Audio ", &Audio},
    {TypeFolio, idOf('I', 'N'), "International ", &International},
    {TypeFolio, idOf('C', 'O'), "Compression ", &Compression},
    {TypeFolio, idOf('J', 'S'), "JString ", &JString},
    {TypeTask, idOf('A', 'C'), "Access ", &Access},
    {TypeLinkLib, idOf('M', 'u'), "Music ", &Music},
    {TypeLinkLib, idOf('M', 'D'), "MemDebug ", &MemDebug},
    {TypeLinkLib, idOf('D', 'S'), "DataStreaming ", nullptr},
    {TypeDevice, idOf('T', 'M'), "Timer ", nullptr},
    {TypeDevice, idOf('C', 'P'), "ControlPort ", nullptr},
    {TypeDevice, idOf('C', 'O'), "Codec ", nullptr},
    {TypeDevice, idOf('C', 'D'), "CD-ROM ", &Cdrom},
};

// Checks that code6 and idOf agree with the ids the table expects: 'C','D' gives 39 * 64 + 40 =
// 2536.
static_assert(idOf('K', 'r') == 3036, "six-bit ids");
static_assert(idOf('C', 'D') == 2536, "six-bit ids");

// Indexed by two-bit fields of the Err, so every value of each field has a word and no bounds
// check is needed.
const char *const SeverityWords[] = {"INFORM ", "WARNING ", "TROUBLE ", "FATAL "};
const char *const OwnerWords[] = {"Ow(System) ", "Ow(Application) ", "Ow(User) ", "Ow(Unknown) "};

// The result buffer: one for the process, overwritten by every call.
AString &resultBuffer()
{
    static AString buffer;
    return buffer;
}

// A zero from osIdChar (code 0) adds nothing, so an id half of 0 leaves no character inside
// ID(..).
void appendIdChar(AString &s, uint32_t code)
{
    if (const char c = osIdChar(code))
        s.appendChar(c);
}

// Prints the code in decimal after a leading space, e.g. " UnkCode 7".
void appendUnknownCode(AString &s, uint32_t code)
{
    s += " UnkCode ";
    s += AString::number<int>(int(code), 10);
}

// Used for codes whose non-standard bit is clear, whatever object reported them.
void appendStandard(AString &s, uint32_t code)
{
    s += "STD: ";
    if (const char *m = Standard.find(code))
        s += m;
    else
        appendUnknownCode(s, code);
}

// With no table, the code is printed right after the prefix; with a table, a missing row falls
// through to appendUnknownCode.
void appendNonStandard(AString &s, const MessageTable *t, uint32_t code)
{
    if (!t) {
        s += "UNSTD: UnkCode ";
        s += AString::number<int>(int(code), 10);
        return;
    }
    s += "UNSTD: ";
    if (const char *m = t->find(code))
        s += m;
    else
        appendUnknownCode(s, code);
}

// For objects not found in KnownObjects, prints the id as its two six-bit characters, high half
// first, so id 3036 gives ID(Kr). A non-standard code is only shown as a number, since no table is
// known for such an object.
void appendIdPart(AString &s, uint32_t id, bool nonStandard, uint32_t code)
{
    s += "ID(";
    appendIdChar(s, id >> 6);
    appendIdChar(s, id & 63);
    s += ") ";
    if (nonStandard) {
        s += "UNSTD: UnkCode ";
        s += AString::number<int>(int(code), 10);
    } else {
        appendStandard(s, code);
    }
}

} // namespace

// Only the low six bits count, so codes 64 and 0 both give 0, and 75 gives the same 'a' as 11.
// Ranges: 1..10 give '0'..'9', 11..36 give 'a'..'z', 37..63 give 'A'..'['.
char osIdChar(uint32_t code)
{
    code &= 63;
    if (code == 0)
        return 0;
    if (code <= 10)
        return char(code + 47);
    if (code <= 36)
        return char(code + 86);
    return char(code + 28);
}

// Field layout of a negative Err, as read by the shifts below: bit 31 sign, 30..25 object type,
// 24..13 id, 12..11 severity, 10..9 owner, bit 8 non-standard flag, 7..0 code.
const char *osErrorText(int32_t err)
{
    AString &s = resultBuffer();
    s = "";
    // Every value from 0 up counts as success; only negative values are decoded.
    if (err >= 0) {
        s = "No Error";
    } else {
        // Reinterprets the bits so the shifts below are logical and do not drag in the sign.
        const uint32_t u = uint32_t(err);
        const uint32_t type = (u >> 25) & 63;
        const uint32_t id = (u >> 13) & 0xFFF;
        const bool nonStandard = (u >> 8) & 1;
        const uint32_t code = u & 0xFF;
        // Worked example: 0xD57B9806 has type 42 (folio), id 3036, severity 3, owner 0,
        // non-standard 0 and code 6. It gives "FATAL Ow(System) FOLIO Kernel STD: insufficient
        // memory to complete".
        s += SeverityWords[(u >> 11) & 3];
        s += OwnerWords[(u >> 9) & 3];
        // Only these four types are looked up in KnownObjects; USER and every other type always go
        // through appendIdPart.
        if (type == TypeFolio || type == TypeTask || type == TypeLinkLib || type == TypeDevice) {
            s += type == TypeFolio ? "FOLIO " : type == TypeTask ? "TASK " : type == TypeLinkLib ? "LINKLIB " : "DEVICE ";
            // The loop keeps the last matching row, but no two rows share a (type, id) pair, so at
            // most one matches.
            const KnownObject *known = nullptr;
            for (const KnownObject &o : KnownObjects)
                if (o.type == type && o.id == id)
                    known = &o;
            if (known) {
                s += known->name;
                // Non-standard codes use the object's own table, and standard codes use the shared
                // table whatever the object.
                if (nonStandard)
                    appendNonStandard(s, known->table, code);
                else
                    appendStandard(s, code);
            } else {
                s += "Unknown ";
                appendIdPart(s, id, nonStandard, code);
            }
        } else if (type == TypeUser) {
            s += "USER ";
            s += "Unknown ";
            appendIdPart(s, id, nonStandard, code);
        } else {
            // Any other type is printed as its six-bit character; type 0 prints ObjType() because
            // osIdChar gives 0.
            s += "ObjType(";
            appendIdChar(s, type);
            s += ") ";
            appendIdPart(s, id, nonStandard, code);
        }
    }
    s.detach();
    return s.constData();
}

// ---- CLIO interrupt words ----------------------------------------------------

namespace {
// Indexed by bit number in the first interrupt word: bit 0 is VINT0, bit 31 is SCNDPINT.
const char *const ClioFirstWord[32] = {
    "VINT0",   "VINT1",   "EXINT",   "TIMINT15", "TIMINT13", "TIMINT11", "TIMINT9",  "TIMINT7",
    "TIMINT5", "TIMINT3", "TIMINT1", "DSPPINT",  "DDRINT0",  "DDRINT1",  "DDRINT2",  "DDRINT3",
    "DRDINT0", "DRDINT1", "DRDINT2", "DRDINT3",  "DRDINT4",  "DRDINT5",  "DRDINT6",  "DRDINT7",
    "DRDINT8", "DRDINT9", "DRDINT10", "DRDINT11", "DRDINT12", "DEXTINT", "SOFT",     "SCNDPINT",
};
// Bit names of the second word; bits 9 to 31 carry the placeholder names as they stand.
const char *const ClioSecondWord[32] = {
    "PLYINT", "DIPIR",  "PDINT",  "DRDINTN", "DTU",    "DFU",    "DTE",    "DFE",
    "BADBITS", "UNK1",  "UNK2",   "UNK3",    "UNK4",   "UNK5",   "UNK6",   "UNK7",
    "UNK8",   "UNK9",   "UNK10",  "UNK11",   "UNK12",  "UNK13",  "UNK14",  "UNK15",
    "UNK16",  "UNK17",  "UNK18",  "UNK19",   "UNK20",  "UNK21",  "UNK22",  "UNK23",
};
} // namespace

// Returns an empty string when neither word has a bit set. E.g. first = 0x5 and second = 0x1 give
// "VINT0|EXINT|PLYINT".
AString clioIrqMaskText(uint32_t first, uint32_t second)
{
    AString s;
    for (int bit = 0; bit < 32; ++bit)
        if (first >> bit & 1) {
            s += ClioFirstWord[bit];
            s += "|";
        }
    for (int bit = 0; bit < 32; ++bit)
        if (second >> bit & 1) {
            s += ClioSecondWord[bit];
            s += "|";
        }
    // Every name is followed by "|", so the last one is dropped by rebuilding from all but the
    // final character. The length check keeps an empty result from being cut to length -1.
    if (s.length() > 0)
        s = AString(s.constData(), s.length() - 1);
    return s;
}

// ---- System-call prototypes --------------------------------------------------

namespace {

// One table row: the full call number (folio in the high 16 bits, index in the low 16) and its
// prototype text.
struct Prototype
{
    int32_t number;
    const char *text;
};

// Shared text for the numbers printed as NULLProc; these numbers still match a row exactly, so
// they never reach the fallback name.
constexpr const char *NullProc = "void NULLProc()";

// Sorted by number.
const Prototype Prototypes[] = {
    // System
    {0x11, "void TerminateTask()"},
    {0x101, "void Debug(void)"},
    // Kernel
    {0x10000, "Item CreateSizedItem(int32 ctype,TagArg *p,int32 size)"},
    {0x10001, "int32 WaitSignal(uint32 sigMask)"},
    {0x10002, "Err SendSignal(Item task, uint32 sigMask)"},
    {0x10003, "Err DeleteItem(Item i)"},
    {0x10004, "Item FindItem(int32 ctype, TagArg *tp)"},
    {0x10005, "Item OpenItem(Item FoundItem, void *args)"},
    {0x10006, "Err UnlockItem(Item s)"},
    {0x10007, "int32 LockItem(Item s, uint32 flags)"},
    {0x10008, "Err CloseItem(Item i)"},
    {0x10009, "void Yield(void)"},
    {0x1000A, "int32 SetItemPri(Item i, uint8 newpri)"},
    {0x1000B, "void NULLProc1000b()"},
    {0x1000C, "void NULLProc1000c()"},
    {0x1000D, "void *AllocMemBlocks(int32 size, uint32 typebits)"},
    {0x1000E, "void kprintf(char *fmt, ...)"},
    {0x1000F, "Item GetThisMsg(Item msg)"},
    {0x10010, "Err SendMsg(Item mp, Item msg, void *dataptr, int32 datasize)"},
    {0x10011, "uint32 ReadHardwareRandomNumber(void)"},
    {0x10012, "Err ReplyMsg(Item msg, int32 result, void *dataptr, int32 datasize)"},
    {0x10013, "Item GetMsg(Item mp)"},
    {0x10014, "Err ControlMem(void *p, int32 size, int32 cmd, Item it)"},
    {0x10015, "int32 AllocSignal(int32 sigMask)"},
    {0x10016, "Err FreeSignal(int32 sigMask)"},
    {0x10017, "void *SetFunction(Item, int32 vnum, int32 vtype, void *newfunc)"},
    {0x10018, "Err SendIO(Item ior, IOInfo *ioiP)"},
    {0x10019, "Err AbortIO(Item ior)"},
    {0x1001A, "? dbugtrigger(?)"},
    {0x1001B, "? bcopy(?)"},
    {0x1001C, "Err SetItemOwner(Item i, Item newOwner)"},
    {0x1001E, "int MayGetChar(void)"},
    {0x1001F, "void NULLProc1001f()"},
    {0x10020, "void NULLProc10020()"},
    {0x10021, "void SystemScavengeMem(void)"},
    {0x10022, "void CompleteIO(IOReq *ior)"},
    {0x10024, "Item FindAndOpenItem(int32 ctype, TagArg *tp)"},
    {0x10025, "Err DoIO(Item ior, IOInfo *ioiP)"},
    {0x10026, "void SampleSystemTime(void)"},
    {0x10027, "Err SetExitStatus(int32 status)"},
    {0x10028, "Item WaitPort(Item mp, Item msg)"},
    {0x10029, "Err WaitIO(Item ior)"},
    // Graphics
    {0x20001, "Err SetReadAddress( Item bitmapItem, ubyte *buffer, int32 width )"},
    {0x20002, "Err ResetReadAddress( Item bitmapItem )"},
    {0x20003, "Err SetClipOrigin( Item bitmapItem, int32 x, int32 y)"},
    {0x20004, NullProc},
    {0x20005, "Err EnableVAVG( Item screenItem )"},
    {0x20006, "Err DisableVAVG( Item screenItem )"},
    {0x20007, "Err EnableHAVG( Item screenItem )"},
    {0x20008, "Err DisableHAVG( Item screenItem )"},
    {0x20009, "Err SetScreenColor( Item screenItem, uint32 colorEntry )"},
    {0x2000A, "Err ResetScreenColors( Item screenItem )"},
    {0x2000B, NullProc},
    {0x2000C, NullProc},
    {0x2000D, "Err SetScreenColors( Item screenItem, uint32 *entries, int32 count )"},
    {0x2000E, "? swiSuperResetCurrentFont(?)"},
    {0x2000F, NullProc},
    {0x20010, NullProc},
    {0x20011, "Err AddScreenGroup( Item screenGroup, TagArg *targs )"},
    {0x20012, "Err RemoveScreenGroup( Item screenGroup )"},
    {0x20013, "Err SetClipWidth( Item bitmapItem, int32 clipWidth )"},
    {0x20014, "Err SetClipHeight( Item bitmapItem, int32 clipHeight )"},
    {0x20015, NullProc},
    {0x20016, NullProc},
    {0x20017, "Err DrawScreenCels(Item screenItem, CCB *ccb)"},
    {0x20018, NullProc},
    {0x20019, NullProc},
    {0x2001A, NullProc},
    {0x2001B, "? swiSuperOpenRAMFont(?)"},
    {0x2001C, NullProc},
    {0x2001D, "Err DrawText16( GrafCon *gcon, Item bitmapItem, uint16 *text )"},
    {0x2001E, NullProc},
    {0x2001F, "Err DrawChar( GrafCon *gcon, Item bitmapItem, uint32 character )"},
    {0x20020, NullProc},
    {0x20021, "Err DrawTo( Item bitmapItem, GrafCon *grafcon, Coord x, Coord y )"},
    {0x20022, NullProc},
    {0x20023, "Err FillRect( Item bitmapItem, GrafCon *gc, Rect *r )"},
    {0x20024, "Err SetCurrentFontCCB( CCB *ccb )"},
    {0x20025, "Font *GetCurrentFont( void )"},
    {0x20026, "Err DrawText8( GrafCon *gcon, Item bitmapItem, uint8 *text )"},
    {0x20027, "Err DrawCels (Item bitmapItem, CCB *ccb)"},
    {0x20028, NullProc},
    {0x20029, "int32 SetCEControl( Item bitmapItem, int32 controlWord, int32 controlMask )"},
    {0x2002A, "int32 SetCEWatchDog( Item bitmapItem, int32 db_ctr )"},
    {0x2002B, NullProc},
    {0x2002C, NullProc},
    {0x2002D, "Err DisplayScreen( Item ScreenItem0, Item ScreenItem1 )"},
    {0x2002E, NullProc},
    {0x2002F, "Err SetVDL( Item screenItem, Item vdlItem )"},
    {0x20030, NullProc},
    {0x20031, NullProc},
    {0x20032, "? realCreateScreenGroup(?)"},
    {0x20033, "Err ModifyVDL (Item vdlItem, TagArg* vdlTags)"},
    {0x20034, "? _SETVBLATTRS_(?)"},
    {0x20035, "? _GETVBLATTRS_(?)"},
    // File system
    {0x30000, "Item OpenDiskFile(char *path)"},
    {0x30001, "int32 CloseDiskFile(Item fileItem)"},
    {0x30002, "? InitFS(?)"},
    {0x30003, NullProc},
    {0x30004, "Item MountFileSystem(Item deviceItem, int32 unit, uint32 blockOffset)"},
    {0x30005, "Item OpenDiskFileInDir(Item dirItem, char *path)"},
    {0x30006, "Item MountMacFileSystem(char *path)"},
    {0x30007, "Item ChangeDirectory(char *path)"},
    {0x30008, "Item GetDirectory(char *pathBuf, int32 pathBufLen)"},
    {0x30009, "Item CreateFile(char *path)"},
    {0x3000A, "Err DeleteFile(char *path)"},
    {0x3000B, "Item CreateAlias(char *aliasPath, char *realPath)"},
    {0x3000C, "int32 LoadOverlay(void *mumble)"},
    {0x3000D, "Err DismountFileSystem(char *name)"},
    // Audio
    {0x40000, "Err TweakKnob(Item KnobItem, int32 Value)"},
    {0x40001, "Err StartInstrument(Item Instrument, TagArg *tp)"},
    {0x40002, "Err ReleaseInstrument(Item Instrument, TagArg *tp)"},
    {0x40003, "Err StopInstrument(Item Instrument, TagArg *tp)"},
    {0x40004, "Err TuneInsTemplate(Item InsTemplate, Item Tuning)"},
    {0x40005, "Err TuneInstrument(Item Instrument, Item Tuning)"},
    {0x40006, "Err Recall SetAudioItemInfo(Item AnyItem, TagArg *tp)"},
    {0x40007, "Err TestHack(TagArg *args)"},
    {0x40008, "Err ConnectInstruments(Item SrcIns, char *SrcName, Item DstIns, char *DstName)"},
    {0x40009, "Err TraceAudio(int32 Mask)"},
    {0x4000A, "int32 AllocAmplitude(int32 Amplitude)"},
    {0x4000B, "Err FreeAmplitude(int32 Amplitude)"},
    {0x4000C, "Err DisconnectInstruments(Item SrcIns, char *SrcName, Item DstIns, char *DstName)"},
    {0x4000D, "Err SignalAtTime(Item Cue, AudioTime Time)"},
    {0x4000F, "Err SetAudioRate(Item Owner, frac16 Rate)"},
    {0x40010, "Err SetAudioDuration(Item Owner, uint32 Frames)"},
    {0x40011, "Err TweakRawKnob(Item KnobItem, int32 Value)"},
    {0x40012, "Err StartAttachment(Item Attachment, TagArg *tp)"},
    {0x40013, "Err ReleaseAttachment(Item Attachment, TagArg *tp)"},
    {0x40014, "Err StopAttachment(Item Attachment, TagArg *tp)"},
    {0x40015, "Err LinkAttachments(Item At1, Item At2)"},
    {0x40016, "Err MonitorAttachment(Item Attachment, Item Cue, int32 Index)"},
    {0x40017, "Err SetMasterTuning(frac16 Frequency)"},
    {0x40018, "Err AbandonInstrument(Item Instrument)"},
    {0x40019, "Item AdoptInstrument(Item InsTemplate)"},
    {0x4001A, "Item ScavengeInstrument(Item InsTemplate, uint8 Priority, int32 MaxActivity, int32 IfSystemWide)"},
    {0x4001B, "Err SetAudioItemInfo(Item AnyItem, TagArg *tp)"},
    {0x4001C, "Err PauseInstrument(Item Instrument)"},
    {0x4001D, "Err ResumeInstrument(Item Instrument)"},
    {0x4001E, "int32 WhereAttachment(Item Attachment)"},
    {0x4001F, "uint32 IncrementGlobalIndex(void)"},
    {0x40020, "Err BendInstrumentPitch(Item Instrument, frac16 BendFrac)"},
    {0x40021, "Err AbortTimerCue(Item Cue)"},
    {0x40022, "Err EnableAudioInput(int32 OnOrOff, TagArg *Tags)"},
    {0x40024, "Err ReadProbe(Item Probe, int32 *ValuePtr)"},
    {0x40025, "void AudioInfiniteLoop()"},
    {0x40026, "uint16 GetAudioFrameCount(void)"},
    {0x40027, "int32 GetAudioCyclesUsed(void)"},
    // Math
    {0x50000, "void MulVec3Mat33_F16(vec3f16 dest, vec3f16 vec, mat33f16 mat)"},
    {0x50001, "void MulMat33Mat33_F16(mat33f16 dest, mat33f16 src1, mat33f16 src2)"},
    {0x50002, "void MulManyVec3Mat33_F16(vec3f16 *dest, vec3f16 *src, mat33f16 mat, int32 count)"},
    {0x50003, "void MulObjectVec3Mat33_F16(void *objectlist[], ObjOffset1 *offsetstruct, int32 count)"},
    {0x50004, "void MulObjectMat33_F16(void *objectlist[], ObjOffset2 *offsetstruct, mat33f16 mat, int32 count)"},
    {0x50005, "void MulManyF16(frac16 *dest, frac16 *src1, frac16 *src2, int32 count)"},
    {0x50006, "void MulScalarF16(frac16 *dest, frac16 *src, frac16 scalar, int32 count)"},
    {0x50007, "void MulVec4Mat44_F16(vec4f16 dest, vec4f16 vec, mat44f16 mat)"},
    {0x50008, "void MulMat44Mat44_F16(mat44f16 dest, mat44f16 src1, mat44f16 src2)"},
    {0x50009, "void MulManyVec4Mat44_F16(vec4f16 *dest, vec4f16 *src, mat44f16 mat, int32 count)"},
    {0x5000A, "void MulObjectVec4Mat44_F16(void *objectlist[], ObjOffset1 *offsetstruct, int32 count)"},
    {0x5000B, "void MulObjectMat44_F16(void *objectlist[], ObjOffset2 *offsetstruct, mat44f16 mat, int32 count)"},
    {0x5000C, "frac16 Dot3_F16(vec3f16 v1, vec3f16 v2)"},
    {0x5000D, "frac16 Dot4_F16(vec4f16 v1, vec4f16 v2)"},
    {0x5000E, "void Cross3_F16(vec3f16 dest, vec3f16 v1, vec3f16 v2)"},
    {0x5000F, "frac16 AbsVec3_F16(vec3f16 vec)"},
    {0x50010, "frac16 AbsVec4_F16(vec4f16 vec)"},
    {0x50011, "void MulVec3Mat33DivZ_F16(vec3f16 dest, vec3f16 vec, mat33f16 mat, frac16 n)"},
    {0x50012, "void MulManyVec3Mat33DivZ_F16(mmv3m33d *s)"},
};

// Adding or removing a row fails to compile until this count is changed as well.
static_assert(sizeof(Prototypes) / sizeof(Prototypes[0]) == 166, "one row per known call");

// Indexed by folio number 0..5, the high half of a call number; any other folio uses "?
// UnkUnkVector".
const char *const FallbackNames[] = {
    "? UnkSystemVector", "? UnkKernelVector", "? UnkGrathVector",
    "? UnkFSVector",     "? UnkAudioVector",  "? UnkMathVector",
};

} // namespace

// Binary search is correct only while Prototypes stays sorted by number with no duplicate numbers.
AString osCallPrototype(int32_t number)
{
    const Prototype *end = std::end(Prototypes);
    // lower_bound yields the first row whose number is not less than the one asked for; it is a
    // hit only if that row's number is equal, which is checked next.
    const Prototype *at = std::lower_bound(std::begin(Prototypes), end, number,
                                           [](const Prototype &p, int32_t n) { return p.number < n; });
    if (at != end && at->number == number)
        return AString(at->text);
    const int32_t folio = number >> 16; // arithmetic: negative numbers stay negative
    // E.g. 0x1001D has no row, since the table jumps from 0x1001C to 0x1001E, so folio 1 picks "?
    // UnkKernelVector" and the hex number and "(?)" follow it.
    AString s(folio >= 0 && folio <= 5 ? FallbackNames[folio] : "? UnkUnkVector");
    s += AString::number<int>(number, 16, true);
    s += "(?)";
    return s;
}
