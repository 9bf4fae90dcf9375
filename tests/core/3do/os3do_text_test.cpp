// The guest-OS texts: error values, CLIO interrupt words and system-call
// prototypes, against a second typing of their tables.

#include "os3do_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <set>
#include <string>

namespace {

// One expected error text: a code for the low byte of an error value and the exact text the
// printer must give after the prefix.
struct Row
{
    // Kept within 0..255, since err places it in the low eight bits; each table lists its codes in
    // ascending order, some with gaps such as 2 in KernelRows.
    int code;
    const char *text;
};

// One system-call vector number paired with the function name its prototype must contain.
struct NamedCall
{
    // The high 16 bits pick the group, which the fallback names at the end show (0 System, 1
    // Kernel, 2 "Grath", 3 FS, 4 Audio, 5 Math); the low 16 bits count within it.
    int32_t number;
    // The name as it must appear in the prototype, followed by '(' or ' ('.
    const char *name;
};

// Texts for codes whose nonStandard bit is clear; EveryTableRow and the Timer and unknown-id cases
// show they apply whatever the object type and id are.
const Row StandardRows[] = {
    {1, "undefined Item passed in"},
    {2, "undefined tag"},
    {3, "bad value in tagarg list"},
    {4, "attempt to do privileged op by nonpriv task"},
    {5, "Item with that name not found"},
    {6, "insufficient memory to complete"},
    {7, "Bad SubType for this Folio/Cmd"},
    {8, "Evil OS error, should not occur!"},
    {9, "ptr/range is illegal for this task"},
    {10, "operation aborted"},
    {11, "Bad Unit field in IOReq"},
    {12, "Bad Command field in IOReq"},
    {13, "Bad field in IOReq"},
    {14, "Bad Name for Item"},
    {15, "IO in progress for this IOReq"},
    {16, "Function not supported in this rev"},
    {17, "IO terminated but incomplete (bytes left over)"},
    {18, "Attempt to manipulate object not owned by task"},
    {19, "Device is off-line and inaccessible"},
    {20, "I/O error due to device/hardware trouble"},
    {21, "I/O error due to media (e.g. scratched CD)"},
    {22, "Physical/logical end of medium or file"},
    {23, "I/O error due to illegal operation or parameters"},
    {24, "No signals available"},
    {25, "Required HW isn't available"},
};
// Texts for the Kernel folio's nonStandard codes; code 2 has no row, so it prints in the unknown
// form.
const Row KernelRows[] = {
    {1, "No such Folio for _type_"},
    {3, "couldn't extend task resource table"},
    {4, "DriverItem is not valid"},
    {5, "Item is not opened by you"},
    {6, "Item Table Full"},
    {7, "Bad Command for ControlMem"},
    {8, "Out of signals"},
    {9, "Msg already sent"},
    {10, "No Reply Port in Msg"},
    {11, "size less than min or grtr than max"},
    {12, "Bad Priority for SetItemPri"},
    {13, "illegal operation for thread"},
    {14, "bad quanta size request"},
    {15, "bad stack size request"},
    {16, "No more hardware timers"},
    {17, "Can't open that item"},
    {18, "RSA failed in CreateTask"},
    {19, "No Devices on Expansion Bus"},
    {20, "Too many Devices on Expansion Bus"},
    {21, "Reply needed in this call"},
    {22, "attempt to use an unallocated signal"},
    {23, "arg to LockItem is bad"},
    {24, "Bad AIF Header detected creating task"},
    {25, "Can't transfer ownership"},
    {26, "Can't delete because there are still openers"},
    {27, "A unique item of same type & name already exists"},
    {28, "A bad exit status; reserved for system use"},
    {29, "The task got killed"},
};
// FileSystem folio ('F', "FS") nonStandard texts; some are symbol names, and their mixed "Fs"/"FS"
// case is part of the expected output.
const Row FileSystemRows[] = {
    {1, "ER_Fs_NoFile"},
    {2, "ER_Fs_NotADirectory"},
    {3, "ER_Fs_NoFileSystem"},
    {4, "ER_Fs_BadName"},
    {5, "ER_Fs_MediaError"},
    {6, "ER_Fs_Offline"},
    {7, "ER_Fs_DeviceError"},
    {8, "ER_Fs_ParamError"},
    {9, "ER_Fs_NoSpace"},
    {10, "ER_Fs_Damaged"},
    {11, "ER_Fs_Busy"},
    {12, "ER_FS_DuplicateFile"},
    {13, "ER_FS_ReadOnly"},
    {14, "ER_Fs_DuplicateLink"},
    {15, "ER_Fs_CircularLink"},
    {16, "ER_Fs_LAST"},
};
// Audio folio ('F', "Au") nonStandard texts; code 0 has no row.
const Row AudioRows[] = {
    {1, "BADFILENAME"},
    {2, "NOFIFO"},
    {3, "NOSAMPLE"},
    {4, "No knobs defined for this instrument."},
    {5, "Named thing not found."},
    {6, "Item not attached to instrument."},
    {7, "Bad calculation type for converting knob value. Bad OFX file."},
    {8, "Knob connected to illegal resource. Bad OFX file."},
    {9, "BADFILEIO"},
    {10, "External reference in instrument not satisfied."},
    {11, "Illegal Audio Resource type. Bad OFX file."},
    {12, "Relocation Resource type out of bounds. Bad OFX file."},
    {13, "DSPP Code Relocation error. Bad OFX file."},
    {14, "Illegal Resource Attribute. OFX file error."},
    {15, "Item is still in use or attached."},
    {16, "Already freed or detached."},
    {17, "Too many Markers in AIFF file."},
    {18, "General OFX File error."},
    {19, "Could not allocate Audio Resource."},
    {20, "Bad IFF File type"},
    {21, "File not open"},
    {22, "Could not allocate a signal"},
    {23, "Value out of range."},
    {24, "Unimplemented feature"},
    {25, "Data address NULL"},
    {26, "DSPP Not Responding"},
    {27, "Illegal security violation."},
    {28, "Caller does not own item."},
    {29, "Thread did not call OpenAudioFolio()."},
    {30, "Error involving special dsp file.  Head, tail or splitexec.dsp."},
    {31, "Duplicated tags or tags that contradict each other."},
};
// Graphics folio texts start at 20, so codes 19 and 44 sit just outside and print in the unknown
// form.
const Row GraphicsRows[] = {
    {20, "GRAFERR_CELTIMEOUT"},
    {21, "GRAFERR_BADCLIP"},
    {22, "GRAFERR_BADVDLTYPE"},
    {23, "GRAFERR_INDEXRANGE"},
    {24, "GRAFERR_BUFWIDTH"},
    {25, "GRAFERR_COORDRANGE"},
    {26, "GRAFERR_VDLWIDTH"},
    {27, "GRAFERR_NOTYET"},
    {28, "GRAFERR_MIXEDSCREENS"},
    {29, "GRAFERR_BADFONTFILE"},
    {30, "GRAFERR_BADDEADBOLT"},
    {31, "GRAFERR_VDLINUSE"},
    {32, "GRAFERR_PROOF_ERR"},
    {33, "GRAFERR_VDL_LENGTH"},
    {34, "GRAFERR_NO_FONT"},
    {35, "GRAFERR_BADDISPDIMS"},
    {36, "GRAFERR_BADBITMAPSPEC"},
    {37, "GRAFERR_INTERNALERROR"},
    {38, "GRAFERR_SGINUSE"},
    {39, "GRAFERR_SGNOTINUSE"},
    {40, "GRAFERR_GRAFNOTOPEN"},
    {41, "GRAFERR_NOWRITEACCESS"},
    {42, "GRAFERR_BADDISPLAYTYPE"},
    {43, "GRAFERR_MIXEDDISPLAYS"},
};
// International folio ('F', "IN") texts for codes 1 to 11.
const Row InternationalRows[] = {
    {1, "INTL_ERR_BADRESULTBUFFER"},
    {2, "INTL_ERR_BUFFERTOOSMALL"},
    {3, "INTL_ERR_BADNUMERICSPEC"},
    {4, "INTL_ERR_FRACTOOLARGE"},
    {5, "INTL_ERR_IMPOSSIBLEDATE"},
    {6, "INTL_ERR_BADGREGORIANDATE"},
    {7, "INTL_ERR_BADDATESPEC"},
    {8, "INTL_ERR_CANTFINDCOUNTRY"},
    {9, "INTL_ERR_BADCHARACTERSET"},
    {10, "INTL_ERR_BADSOURCEBUFFER"},
    {11, "INTL_ERR_BADFLAGS"},
};
// Music link library ('L', "Mu") texts; the leading space in code 19's text belongs to the
// expected output.
const Row MusicRows[] = {
    {1, "Illegal IFF format."},
    {2, "Could not open file."},
    {3, "Stream or file not open."},
    {4, "Bad seek mode or offset."},
    {5, "Unexpected end of file."},
    {6, "Sample format has no instrument to play it."},
    {7, "File format is incorrect."},
    {8, "UserData in MIDI Parser bad."},
    {9, "Input parameter out of range."},
    {10, "No Template mapped to that Program number."},
    {11, "No voices could be allocated."},
    {12, "Invalid or conflicting argument(s) supplied to function."},
    {13, "Sample not properly DMA aligned"},
    {14, "Invalid sample address/length (e.g. NULL address)"},
    {15, "sound is incompatible with player"},
    {16, "some music.lib data has become corrupt"},
    {17, "inappropriate marker (e.g. not a \"to\" marker) (soundplayer)"},
    {18, "inappropriate file type (e.g. not an AIFF)"},
    {19, " named thing already exists"},
    {20, "named thing not found"},
    {21, "A (sound) buffer is too small"},
};
// CD-ROM device ('D', "CD") texts, the only table with a row for code 0.
const Row CdromRows[] = {
    {0, "MEI_CDROM_no_error"},
    {1, "MEI_CDROM_recv_retry"},
    {2, "MEI_CDROM_recv_ecc"},
    {3, "MEI_CDROM_not_ready"},
    {4, "MEI_CDROM_toc_error"},
    {5, "MEI_CDROM_unrecv_error"},
    {6, "MEI_CDROM_seek_error"},
    {7, "MEI_CDROM_track_error"},
    {8, "MEI_CDROM_ram_error"},
    {9, "MEI_CDROM_diag_error"},
    {10, "MEI_CDROM_focus_error"},
    {11, "MEI_CDROM_clv_error"},
    {12, "MEI_CDROM_data_error"},
    {13, "MEI_CDROM_address_error"},
    {14, "MEI_CDROM_cdb_error"},
    {15, "MEI_CDROM_end_address"},
    {16, "MEI_CDROM_mode_error"},
    {17, "MEI_CDROM_media_changed"},
    {18, "MEI_CDROM_hard_reset"},
    {19, "MEI_CDROM_rom_error"},
    {20, "MEI_CDROM_cmd_error"},
    {21, "MEI_CDROM_disc_out"},
    {22, "MEI_CDROM_hardware_error"},
    {23, "MEI_CDROM_illegal_request"},
};
// Compression texts apply only under folio type 'F'; the same id under device type 'D' is Codec,
// which has no table.
const Row CompressionRows[] = {
    {1, "More data than needed"},
    {2, "Not enough data"},
    {3, "Too much data for target buffer"},
};
// JString folio ('F', "JS") has a single row.
const Row JStringRows[] = {
    {1, "JSTR_ERR_BUFFERTOOSMALL"},
};
// Access texts belong to the task type 'T' with id "AC"; under user type 'U' the same id has no
// table.
const Row AccessRows[] = {
    {1, "Unknown request argument"},
    {2, "No screen specified"},
    {3, "Something about the args was bad"},
};
// MemDebug link library ('L', "MD") has a single row.
const Row MemDebugRows[] = {
    {1, "MEMDEBUG_ERR_BADFLAGS"},
};
// Every call that has a prototype, in ascending number order; "NULLProc" repeats many times and
// SetAudioItemInfo appears twice, which the distinct count below relies on.
const NamedCall CallNames[] = {
    {0x11, "TerminateTask"},
    {0x101, "Debug"},
    {0x10000, "CreateSizedItem"},
    {0x10001, "WaitSignal"},
    {0x10002, "SendSignal"},
    {0x10003, "DeleteItem"},
    {0x10004, "FindItem"},
    {0x10005, "OpenItem"},
    {0x10006, "UnlockItem"},
    {0x10007, "LockItem"},
    {0x10008, "CloseItem"},
    {0x10009, "Yield"},
    {0x1000A, "SetItemPri"},
    {0x1000B, "NULLProc1000b"},
    {0x1000C, "NULLProc1000c"},
    {0x1000D, "AllocMemBlocks"},
    {0x1000E, "kprintf"},
    {0x1000F, "GetThisMsg"},
    {0x10010, "SendMsg"},
    {0x10011, "ReadHardwareRandomNumber"},
    {0x10012, "ReplyMsg"},
    {0x10013, "GetMsg"},
    {0x10014, "ControlMem"},
    {0x10015, "AllocSignal"},
    {0x10016, "FreeSignal"},
    {0x10017, "SetFunction"},
    {0x10018, "SendIO"},
    {0x10019, "AbortIO"},
    {0x1001A, "dbugtrigger"},
    {0x1001B, "bcopy"},
    {0x1001C, "SetItemOwner"},
    {0x1001E, "MayGetChar"},
    {0x1001F, "NULLProc1001f"},
    {0x10020, "NULLProc10020"},
    {0x10021, "SystemScavengeMem"},
    {0x10022, "CompleteIO"},
    {0x10024, "FindAndOpenItem"},
    {0x10025, "DoIO"},
    {0x10026, "SampleSystemTime"},
    {0x10027, "SetExitStatus"},
    {0x10028, "WaitPort"},
    {0x10029, "WaitIO"},
    {0x20001, "SetReadAddress"},
    {0x20002, "ResetReadAddress"},
    {0x20003, "SetClipOrigin"},
    {0x20004, "NULLProc"},
    {0x20005, "EnableVAVG"},
    {0x20006, "DisableVAVG"},
    {0x20007, "EnableHAVG"},
    {0x20008, "DisableHAVG"},
    {0x20009, "SetScreenColor"},
    {0x2000A, "ResetScreenColors"},
    {0x2000B, "NULLProc"},
    {0x2000C, "NULLProc"},
    {0x2000D, "SetScreenColors"},
    {0x2000E, "swiSuperResetCurrentFont"},
    {0x2000F, "NULLProc"},
    {0x20010, "NULLProc"},
    {0x20011, "AddScreenGroup"},
    {0x20012, "RemoveScreenGroup"},
    {0x20013, "SetClipWidth"},
    {0x20014, "SetClipHeight"},
    {0x20015, "NULLProc"},
    {0x20016, "NULLProc"},
    {0x20017, "DrawScreenCels"},
    {0x20018, "NULLProc"},
    {0x20019, "NULLProc"},
    {0x2001A, "NULLProc"},
    {0x2001B, "swiSuperOpenRAMFont"},
    {0x2001C, "NULLProc"},
    {0x2001D, "DrawText16"},
    {0x2001E, "NULLProc"},
    {0x2001F, "DrawChar"},
    {0x20020, "NULLProc"},
    {0x20021, "DrawTo"},
    {0x20022, "NULLProc"},
    {0x20023, "FillRect"},
    {0x20024, "SetCurrentFontCCB"},
    {0x20025, "GetCurrentFont"},
    {0x20026, "DrawText8"},
    {0x20027, "DrawCels"},
    {0x20028, "NULLProc"},
    {0x20029, "SetCEControl"},
    {0x2002A, "SetCEWatchDog"},
    {0x2002B, "NULLProc"},
    {0x2002C, "NULLProc"},
    {0x2002D, "DisplayScreen"},
    {0x2002E, "NULLProc"},
    {0x2002F, "SetVDL"},
    {0x20030, "NULLProc"},
    {0x20031, "NULLProc"},
    {0x20032, "realCreateScreenGroup"},
    {0x20033, "ModifyVDL"},
    {0x20034, "_SETVBLATTRS_"},
    {0x20035, "_GETVBLATTRS_"},
    {0x30000, "OpenDiskFile"},
    {0x30001, "CloseDiskFile"},
    {0x30002, "InitFS"},
    {0x30003, "NULLProc"},
    {0x30004, "MountFileSystem"},
    {0x30005, "OpenDiskFileInDir"},
    {0x30006, "MountMacFileSystem"},
    {0x30007, "ChangeDirectory"},
    {0x30008, "GetDirectory"},
    {0x30009, "CreateFile"},
    {0x3000A, "DeleteFile"},
    {0x3000B, "CreateAlias"},
    {0x3000C, "LoadOverlay"},
    {0x3000D, "DismountFileSystem"},
    {0x40000, "TweakKnob"},
    {0x40001, "StartInstrument"},
    {0x40002, "ReleaseInstrument"},
    {0x40003, "StopInstrument"},
    {0x40004, "TuneInsTemplate"},
    {0x40005, "TuneInstrument"},
    {0x40006, "SetAudioItemInfo"},
    {0x40007, "TestHack"},
    {0x40008, "ConnectInstruments"},
    {0x40009, "TraceAudio"},
    {0x4000A, "AllocAmplitude"},
    {0x4000B, "FreeAmplitude"},
    {0x4000C, "DisconnectInstruments"},
    {0x4000D, "SignalAtTime"},
    {0x4000F, "SetAudioRate"},
    {0x40010, "SetAudioDuration"},
    {0x40011, "TweakRawKnob"},
    {0x40012, "StartAttachment"},
    {0x40013, "ReleaseAttachment"},
    {0x40014, "StopAttachment"},
    {0x40015, "LinkAttachments"},
    {0x40016, "MonitorAttachment"},
    {0x40017, "SetMasterTuning"},
    {0x40018, "AbandonInstrument"},
    {0x40019, "AdoptInstrument"},
    {0x4001A, "ScavengeInstrument"},
    {0x4001B, "SetAudioItemInfo"},
    {0x4001C, "PauseInstrument"},
    {0x4001D, "ResumeInstrument"},
    {0x4001E, "WhereAttachment"},
    {0x4001F, "IncrementGlobalIndex"},
    {0x40020, "BendInstrumentPitch"},
    {0x40021, "AbortTimerCue"},
    {0x40022, "EnableAudioInput"},
    {0x40024, "ReadProbe"},
    {0x40025, "AudioInfiniteLoop"},
    {0x40026, "GetAudioFrameCount"},
    {0x40027, "GetAudioCyclesUsed"},
    {0x50000, "MulVec3Mat33_F16"},
    {0x50001, "MulMat33Mat33_F16"},
    {0x50002, "MulManyVec3Mat33_F16"},
    {0x50003, "MulObjectVec3Mat33_F16"},
    {0x50004, "MulObjectMat33_F16"},
    {0x50005, "MulManyF16"},
    {0x50006, "MulScalarF16"},
    {0x50007, "MulVec4Mat44_F16"},
    {0x50008, "MulMat44Mat44_F16"},
    {0x50009, "MulManyVec4Mat44_F16"},
    {0x5000A, "MulObjectVec4Mat44_F16"},
    {0x5000B, "MulObjectMat44_F16"},
    {0x5000C, "Dot3_F16"},
    {0x5000D, "Dot4_F16"},
    {0x5000E, "Cross3_F16"},
    {0x5000F, "AbsVec3_F16"},
    {0x50010, "AbsVec4_F16"},
    {0x50011, "MulVec3Mat33DivZ_F16"},
    {0x50012, "MulManyVec3Mat33DivZ_F16"},
};


// An error value from its fields; type and id as characters.
int32_t err(char type, const char *id, int severity, int owner, bool nonStandard, int code)
{
    // Inverse of osIdChar: 0 stays 0, '0'..'9' become 1..10, 'a'..'z' 11..36, and any other
    // character is taken as 'A'..'Z' (37..62) or '[' (63), giving a six-bit value.
    auto six = [](char c) -> uint32_t {
        // A zero character gives zero, so an id of two zero characters prints as "ID()".
        if (c == 0)
            return 0;
        // '0' is 48, so 48 - 47 = 1, and '9' gives 10.
        if (c >= '0' && c <= '9')
            return uint32_t(c - 47);
        // 'a' is 97, so 97 - 86 = 11, and 'z' gives 36.
        if (c >= 'a' && c <= 'z')
            return uint32_t(c - 86);
        // 'A' is 65, so 65 - 28 = 37; 'Z' gives 62 and '[' gives 63, the largest six-bit value.
        return uint32_t(c - 28);
    };
    // From the top: bit 31 set, type in bits 25-30, the two id characters in bits 13-24 (first
    // above second), severity in 11-12, owner in 9-10, the nonStandard flag in bit 8 and the code
    // in bits 0-7. For 'F' the type field holds 70 - 28 = 42.
    const uint32_t v = 0x80000000u | six(type) << 25 | (six(id[0]) << 6 | six(id[1])) << 13
        | uint32_t(severity) << 11 | uint32_t(owner) << 9 | uint32_t(nonStandard) << 8 | uint32_t(code);
    // The set top bit makes the result negative, which is what separates an error value from the
    // "No Error" values.
    return int32_t(v);
}

// Returns a std::string so each expected text is compared against its own copy.
std::string text(int32_t e)
{
    return osErrorText(e);
}

} // namespace

// Covers non-negative values, every severity and owner word, unknown types and ids, the
// unknown-code spacing, and the character mapping osIdChar uses.
TEST(OsErrorText, EdgeCases)
{
    // Two zero characters, so both id fields encode as zero.
    const char none[2] = {0, 0};
    // A code with no text prints one space after the colon when the object has no table, as for
    // Timer or Codec, and two when it has a table lacking that code, as for Kernel code 2 or
    // Graphics 19.
    struct Case
    {
        // Raw value handed to the printer, mostly built by err.
        int32_t value;
        // Whole expected text, severity word through code text.
        const char *want;
    } cases[] = {
        {0, "No Error"},
        {1, "No Error"},
        {INT32_MAX, "No Error"},
        {err('F', "Kr", 2, 0, true, 6), "TROUBLE Ow(System) FOLIO Kernel UNSTD: Item Table Full"},
        {err('F', "Kr", 2, 0, false, 6), "TROUBLE Ow(System) FOLIO Kernel STD: insufficient memory to complete"},
        {err('F', "Kr", 0, 1, true, 2), "INFORM Ow(Application) FOLIO Kernel UNSTD:  UnkCode 2"},
        {err('F', "Au", 0, 0, false, 0), "INFORM Ow(System) FOLIO Audio STD:  UnkCode 0"},
        {err('D', "CD", 0, 0, false, 26), "INFORM Ow(System) DEVICE CD-ROM STD:  UnkCode 26"},
        {err('D', "CD", 1, 1, true, 0), "WARNING Ow(Application) DEVICE CD-ROM UNSTD: MEI_CDROM_no_error"},
        {err('D', "TM", 3, 2, true, 5), "FATAL Ow(User) DEVICE Timer UNSTD: UnkCode 5"},
        {err('D', "CO", 0, 0, true, 1), "INFORM Ow(System) DEVICE Codec UNSTD: UnkCode 1"},
        {err('F', "CO", 0, 0, true, 1), "INFORM Ow(System) FOLIO Compression UNSTD: More data than needed"},
        {err('L', "DS", 0, 0, true, 255), "INFORM Ow(System) LINKLIB DataStreaming UNSTD: UnkCode 255"},
        {err('D', "CP", 0, 0, true, 7), "INFORM Ow(System) DEVICE ControlPort UNSTD: UnkCode 7"},
        {err('F', "Gr", 0, 0, true, 19), "INFORM Ow(System) FOLIO Graphics UNSTD:  UnkCode 19"},
        {err('F', "Gr", 0, 0, true, 44), "INFORM Ow(System) FOLIO Graphics UNSTD:  UnkCode 44"},
        {err('F', "Gr", 0, 0, true, 20), "INFORM Ow(System) FOLIO Graphics UNSTD: GRAFERR_CELTIMEOUT"},
        {err('F', "Gr", 0, 0, true, 43), "INFORM Ow(System) FOLIO Graphics UNSTD: GRAFERR_MIXEDDISPLAYS"},
        {err('F', "Xy", 3, 3, false, 1), "FATAL Ow(Unknown) FOLIO Unknown ID(Xy) STD: undefined Item passed in"},
        {err('T', "Kr", 0, 0, true, 9), "INFORM Ow(System) TASK Unknown ID(Kr) UNSTD: UnkCode 9"},
        {err('U', "Kr", 0, 0, false, 5), "INFORM Ow(System) USER Unknown ID(Kr) STD: Item with that name not found"},
        {err('U', "AC", 0, 0, true, 1), "INFORM Ow(System) USER Unknown ID(AC) UNSTD: UnkCode 1"},
        {int32_t(0x80000000u), "INFORM Ow(System) ObjType() ID() STD:  UnkCode 0"},
        {err('[', "[[", 1, 2, false, 25), "WARNING Ow(User) ObjType([) ID([[) STD: Required HW isn't available"},
        {err('a', "0z", 0, 0, true, 100), "INFORM Ow(System) ObjType(a) ID(0z) UNSTD: UnkCode 100"},
        {err('F', none, 0, 0, false, 3), "INFORM Ow(System) FOLIO Unknown ID() STD: bad value in tagarg list"},
        {err('T', "AC", 0, 0, true, 3), "INFORM Ow(System) TASK Access UNSTD: Something about the args was bad"},
        {err('L', "Mu", 0, 0, true, 19), "INFORM Ow(System) LINKLIB Music UNSTD:  named thing already exists"},
        {err('F', "FS", 0, 0, true, 12), "INFORM Ow(System) FOLIO FileSystem UNSTD: ER_FS_DuplicateFile"},
    };
    for (const auto &c : cases) {
        // Tags any failure with the expected text so the failing case can be told apart from
        // similar ones.
        SCOPED_TRACE(c.want);
        EXPECT_EQ(text(c.value), c.want);
    }
    // osIdChar maps six-bit values back to characters, exactly undoing six inside err: 0 to 0,
    // 1..10 to digits, 11..36 to lower case, 37..62 to upper case, 63 to '['.
    EXPECT_EQ(osIdChar(0), 0);
    EXPECT_EQ(osIdChar(1), '0');
    EXPECT_EQ(osIdChar(10), '9');
    EXPECT_EQ(osIdChar(11), 'a');
    EXPECT_EQ(osIdChar(36), 'z');
    EXPECT_EQ(osIdChar(37), 'A');
    EXPECT_EQ(osIdChar(62), 'Z');
    EXPECT_EQ(osIdChar(63), '[');
}

// Prints every code 0..255 for each table's object and compares it with a lookup in the second
// typing, so every present row and every gap is checked.
TEST(OsErrorText, EveryTableRow)
{
    // One object with its table: the encoding fields, the expected name prefix and the rows.
    struct Table
    {
        // Type character passed to err.
        char type;
        // Two-character id passed to err.
        const char *id;
        // Selects the standard table when false, the object's own table when true.
        bool nonStandard;
        // Expected text after the owner word, ending in a space after the colon.
        const char *prefix;
        // Second typing of the table for this object.
        const Row *rows;
        // Number of rows, filled together with rows by ROWS.
        size_t count;
        int first, last; // codes the table may hold
    };
// Expands to the array and its element count, so both fields come from the one array.
#define ROWS(r) r, sizeof(r) / sizeof(r[0])
    const Table tables[] = {
        {'F', "Kr", false, "FOLIO Kernel STD: ", ROWS(StandardRows), 1, 25},
        {'F', "Kr", true, "FOLIO Kernel UNSTD: ", ROWS(KernelRows), 1, 29},
        {'F', "FS", true, "FOLIO FileSystem UNSTD: ", ROWS(FileSystemRows), 1, 16},
        {'F', "Au", true, "FOLIO Audio UNSTD: ", ROWS(AudioRows), 1, 31},
        {'F', "Gr", true, "FOLIO Graphics UNSTD: ", ROWS(GraphicsRows), 20, 43},
        {'F', "IN", true, "FOLIO International UNSTD: ", ROWS(InternationalRows), 1, 11},
        {'F', "CO", true, "FOLIO Compression UNSTD: ", ROWS(CompressionRows), 1, 3},
        {'F', "JS", true, "FOLIO JString UNSTD: ", ROWS(JStringRows), 1, 1},
        {'T', "AC", true, "TASK Access UNSTD: ", ROWS(AccessRows), 1, 3},
        {'L', "Mu", true, "LINKLIB Music UNSTD: ", ROWS(MusicRows), 1, 21},
        {'L', "MD", true, "LINKLIB MemDebug UNSTD: ", ROWS(MemDebugRows), 1, 1},
        {'D', "CD", true, "DEVICE CD-ROM UNSTD: ", ROWS(CdromRows), 0, 23},
    };
#undef ROWS
    for (const Table &t : tables) {
        SCOPED_TRACE(t.prefix);
        // All 256 values the code field holds, including those beyond each table's range.
        for (int code = 0; code < 256; ++code) {
            const Row *row = nullptr;
            // Linear search; with no match row stays null and the expected text takes the unknown
            // form.
            for (size_t i = 0; i < t.count; ++i)
                if (t.rows[i].code == code)
                    row = &t.rows[i];
            // Severity 3 and owner 3 are used throughout, giving "FATAL" and "Ow(Unknown)".
            const std::string head = std::string("FATAL Ow(Unknown) ") + t.prefix;
            // The unknown form starts with a space, added after the prefix's own trailing space:
            // "UNSTD:  UnkCode 7".
            const std::string want = row ? head + row->text : head + " UnkCode " + std::to_string(code);
            EXPECT_EQ(text(err(t.type, t.id, 3, 3, t.nonStandard, code)), want) << code;
            // A row outside first..last shows a typing error in this table rather than in the
            // printer.
            if (row) {
                EXPECT_GE(code, t.first);
                EXPECT_LE(code, t.last);
            }
        }
    }
    // The standard table is the same for every object.
    EXPECT_EQ(text(err('D', "TM", 0, 2, false, 22)), "INFORM Ow(User) DEVICE Timer STD: Physical/logical end of medium or file");
}

// Checks that every value gets a text: non-negative values give "No Error", and random negative
// ones start with a severity word and carry a standard or nonstandard marker.
TEST(OsErrorText, EveryValueGivesAText)
{
    // A fixed seed keeps the sequence, and any failure, repeatable.
    std::mt19937 rng(7);
    // mt19937 yields 32-bit values; shifting right by one clears bit 31, so each is non-negative.
    for (int i = 0; i < 1000; ++i)
        EXPECT_STREQ(osErrorText(int32_t(rng() >> 1)), "No Error");
    static const char *const severities[] = {"INFORM ", "WARNING ", "TROUBLE ", "FATAL "};
    // Counts malformed texts, so one check reports the total instead of a million separate
    // failures.
    int bad = 0;
    for (int i = 0; i < 1000000; ++i) {
        // Forcing bit 31 makes each sample an error value with random fields, including type and
        // id characters that no table knows.
        const int32_t v = int32_t(rng() | 0x80000000u);
        const char *t = osErrorText(v);
        bool sev = false;
        // Compares only the leading characters against each severity word.
        for (const char *s : severities)
            sev = sev || std::strncmp(t, s, std::strlen(s)) == 0;
        // A text fails when it lacks a severity word at the start or any "STD: " marker.
        if (!sev || (!std::strstr(t, "STD: ") && !std::strstr(t, "UNSTD: ")))
            ++bad;
    }
    EXPECT_EQ(bad, 0);
    // The next call reuses the buffer: a text is copied to be kept.
    const std::string first = osErrorText(err('F', "Kr", 2, 0, true, 6));
    (void)osErrorText(0);
    EXPECT_EQ(first, "TROUBLE Ow(System) FOLIO Kernel UNSTD: Item Table Full");
}

// Names the set bits of two interrupt words, bit 0 of the first word upward, joined by '|', with
// the second word's names after the first's.
TEST(ClioIrqMaskText, NamesInBitOrder)
{
    struct Case
    {
        // first runs from VINT0 at bit 0 to SCNDPINT at bit 31; second starts with PLYINT at bit 0
        // and ends with UNK23 at bit 31. So 0x9 gives VINT0|TIMINT15 and 0x101 gives
        // PLYINT|BADBITS.
        uint32_t first, second;
        // Expected names; an all-clear pair gives an empty text and no separators.
        const char *want;
    } cases[] = {
        {0, 0, ""},
        {1, 0, "VINT0"},
        {0x80000000u, 0, "SCNDPINT"},
        {0x9, 0x101, "VINT0|TIMINT15|PLYINT|BADBITS"},
        {0, 1u << 9, "UNK1"},
        {0, 0x80000000u, "UNK23"},
        {0x7F8, 0, "TIMINT15|TIMINT13|TIMINT11|TIMINT9|TIMINT7|TIMINT5|TIMINT3|TIMINT1"},
        {0x40000000u, 0x2, "SOFT|DIPIR"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(std::string(clioIrqMaskText(c.first, c.second).constData()), c.want);
    // All 64 bits set give 64 names and so 63 separators.
    const std::string all = clioIrqMaskText(0xFFFFFFFFu, 0xFFFFFFFFu).constData();
    EXPECT_EQ(std::count(all.begin(), all.end(), '|'), 63);
    EXPECT_EQ(all.substr(0, 12), "VINT0|VINT1|");
    // The last two names are UNK22 and UNK23, bits 30 and 31 of the second word.
    EXPECT_EQ(all.substr(all.size() - 11), "UNK22|UNK23");
    // The run across the word boundary: SOFT and SCNDPINT are bits 30 and 31 of the first word,
    // PLYINT and DIPIR bits 0 and 1 of the second, BADBITS bit 8 and UNK1 bit 9.
    EXPECT_NE(all.find("|DRDINT12|DEXTINT|SOFT|SCNDPINT|PLYINT|DIPIR|PDINT|DRDINTN|DTU|DFU|DTE|DFE|BADBITS|UNK1|UNK2|"),
              std::string::npos);
}

// Checks that each listed call has a prototype naming it, then the row counts, exact texts, and
// the fallback names for numbers without a row.
TEST(OsCallPrototype, EveryRowAndTheFallbacks)
{
    // Prototype texts seen; the twenty repeated "void NULLProc()" rows collapse into one, so 166 -
    // 20 = 146.
    std::set<std::string> distinct;
    // nullProcs counts exactly "void NULLProc()", not numbered forms such as "void
    // NULLProc1000b()"; unknownForms counts calls known only by name, as "? name(?)".
    int nullProcs = 0, unknownForms = 0;
    for (const NamedCall &c : CallNames) {
        const std::string t = osCallPrototype(c.number).constData();
        SCOPED_TRACE(t);
        // Every fallback begins with "? Unk", so a listed number must never produce it.
        EXPECT_EQ(t.find("? Unk"), std::string::npos);
        distinct.insert(t);
        // The comparison adds as 0 or 1.
        nullProcs += t == "void NULLProc()";
        // Calls with no known signature: dbugtrigger, bcopy, the two swiSuper calls,
        // realCreateScreenGroup, the two VBL attribute calls and InitFS, eight in all.
        if (t.compare(0, 2, "? ") == 0) {
            ++unknownForms;
            EXPECT_EQ(t, std::string("? ") + c.name + "(?)");
        }
        const std::string name = c.name;
        // Some prototypes put a space before the parenthesis, as in "DrawCels (", so that form is
        // tried when the direct one is absent.
        const size_t at = t.find(name + "(") != std::string::npos ? t.find(name + "(") : t.find(name + " (");
        ASSERT_NE(at, std::string::npos);
        // The name must start a word: at the very start, after a space, or after the '*' of a
        // pointer return such as "void *AllocMemBlocks".
        EXPECT_TRUE(at == 0 || t[at - 1] == ' ' || t[at - 1] == '*');
        EXPECT_EQ(t.back(), ')');
    }
    // Guards the table itself so the counts below keep their meaning.
    EXPECT_EQ(sizeof(CallNames) / sizeof(CallNames[0]), 166u);
    EXPECT_EQ(distinct.size(), 146u);
    // Twenty in the graphics range plus 0x30003.
    EXPECT_EQ(nullProcs, 21);
    EXPECT_EQ(unknownForms, 8);

    // Exact texts include both SetAudioItemInfo rows: 0x40006 carries "Recall" before the name,
    // 0x4001B does not.
    struct Case
    {
        // For the fallbacks, the group word comes from the high 16 bits and is followed by the
        // whole number in upper-case hex.
        int32_t number;
        // Negative numbers print as a minus sign and the magnitude in hex, so -1 gives "-1" and
        // INT32_MIN gives "-80000000".
        const char *want;
    } cases[] = {
        {0x11, "void TerminateTask()"},
        {0x101, "void Debug(void)"},
        {0x10000, "Item CreateSizedItem(int32 ctype,TagArg *p,int32 size)"},
        {0x10001, "int32 WaitSignal(uint32 sigMask)"},
        {0x10002, "Err SendSignal(Item task, uint32 sigMask)"},
        {0x1000B, "void NULLProc1000b()"},
        {0x1000C, "void NULLProc1000c()"},
        {0x1001F, "void NULLProc1001f()"},
        {0x10020, "void NULLProc10020()"},
        {0x1000D, "void *AllocMemBlocks(int32 size, uint32 typebits)"},
        {0x1000E, "void kprintf(char *fmt, ...)"},
        {0x10017, "void *SetFunction(Item, int32 vnum, int32 vtype, void *newfunc)"},
        {0x1001A, "? dbugtrigger(?)"},
        {0x1001B, "? bcopy(?)"},
        {0x1001E, "int MayGetChar(void)"},
        {0x20001, "Err SetReadAddress( Item bitmapItem, ubyte *buffer, int32 width )"},
        {0x20003, "Err SetClipOrigin( Item bitmapItem, int32 x, int32 y)"},
        {0x20004, "void NULLProc()"},
        {0x2002B, "void NULLProc()"},
        {0x30003, "void NULLProc()"},
        {0x2000E, "? swiSuperResetCurrentFont(?)"},
        {0x20017, "Err DrawScreenCels(Item screenItem, CCB *ccb)"},
        {0x2001B, "? swiSuperOpenRAMFont(?)"},
        {0x20025, "Font *GetCurrentFont( void )"},
        {0x20027, "Err DrawCels (Item bitmapItem, CCB *ccb)"},
        {0x20032, "? realCreateScreenGroup(?)"},
        {0x20033, "Err ModifyVDL (Item vdlItem, TagArg* vdlTags)"},
        {0x20034, "? _SETVBLATTRS_(?)"},
        {0x20035, "? _GETVBLATTRS_(?)"},
        {0x30002, "? InitFS(?)"},
        {0x3000C, "int32 LoadOverlay(void *mumble)"},
        {0x40006, "Err Recall SetAudioItemInfo(Item AnyItem, TagArg *tp)"},
        {0x4001B, "Err SetAudioItemInfo(Item AnyItem, TagArg *tp)"},
        {0x40007, "Err TestHack(TagArg *args)"},
        {0x40025, "void AudioInfiniteLoop()"},
        {0x40026, "uint16 GetAudioFrameCount(void)"},
        {0x50012, "void MulManyVec3Mat33DivZ_F16(mmv3m33d *s)"},
        // Fallbacks.
        {0x1001D, "? UnkKernelVector1001D(?)"},
        {0x10023, "? UnkKernelVector10023(?)"},
        {0x4000E, "? UnkAudioVector4000E(?)"},
        {0x40023, "? UnkAudioVector40023(?)"},
        {0x20000, "? UnkGrathVector20000(?)"},
        {0x20036, "? UnkGrathVector20036(?)"},
        {0x3000E, "? UnkFSVector3000E(?)"},
        {0x50013, "? UnkMathVector50013(?)"},
        {0, "? UnkSystemVector0(?)"},
        {0x12, "? UnkSystemVector12(?)"},
        {0x60000, "? UnkUnkVector60000(?)"},
        {-1, "? UnkUnkVector-1(?)"},
        {INT32_MIN, "? UnkUnkVector-80000000(?)"},
        {0x7FFFFFFF, "? UnkUnkVector7FFFFFFF(?)"},
    };
    // Exact comparison for each case, listed and fallback alike.
    for (const auto &c : cases)
        EXPECT_EQ(std::string(osCallPrototype(c.number).constData()), c.want);
}
