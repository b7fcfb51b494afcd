// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * Kolvex: the deleted-file recovery engine.
 *
 * Flat C interface. Paths are zero-terminated UTF-16 (char16_t). Narrow
 * strings handed out in FoundFileInfo are the bytes as stored on the volume
 * (FAT short names) or UTF-8 (NTFS, converted names).
 *
 * FAT short names: the 8.3 bytes without trailing spaces, the first byte as
 * on disk (0xE5 for a deleted entry). Where the entry's case flags (byte
 * 0x0C: 0x08 name, 0x10 extension) say a part was written in lower case,
 * its ASCII letters are reported lower case in short_name, in a long name
 * made from the short name and in directory paths, so "beach.jpg" comes
 * back as written. The extension field keeps the stored (upper) case, like
 * an extension taken from a long name.
 *
 * Volumes: FindErasedFiles reads NTFS, FAT12/16/32 and exFAT volumes, and
 * whole disks or disk images with an MBR or GPT partition table (the
 * records of partition N then have paths starting "\pN"). A path
 * "DISK/pN" names partition N of DISK for every find function.
 *
 * A volume path "/proc/self/fd/N" (or "/dev/fd/N") reads through the
 * caller's descriptor N when it is open read-only (such as one UDisks2's
 * OpenForBackup hands out): the engine duplicates it and never reopens the
 * device. The caller may close N once the find function has returned.
 *
 * Calling order: one find function; then any number of count, info, update
 * and restore calls; then CloseErasedFiles once. Everything a handle hands
 * out stays valid until that call.
 */
#ifndef KOLVEX_H
#define KOLVEX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KOLVEX_EXTERN_C extern "C"
#else
#include <uchar.h>
#define KOLVEX_EXTERN_C
#endif

#define KOLVEX_API KOLVEX_EXTERN_C __attribute__((visibility("default")))

/* Mode flags of FindErasedFiles and FindErasedFilesOnPartition. */
enum {
    KOLVEX_RECURSE_LIVE_DIRS = 0x1,
    KOLVEX_RECURSE_DELETED_DIRS = 0x2,
    KOLVEX_TRACK_CLUSTERS = 0x4,
    KOLVEX_MODE_ALL = 0x7
};

/* Request flags of FoundFileInfo; also the bits GetFileInfo returns. */
enum {
    KOLVEX_INFO_NAMES = 0x1,
    KOLVEX_INFO_EXIF = 0x2,
    KOLVEX_INFO_STATE = 0x4,
    KOLVEX_INFO_ALL = 0x7,
    /* title and author; only in a block of KOLVEX_FOUND_FILE_INFO_SIZE
       (an older, shorter block is still accepted without them) */
    KOLVEX_INFO_TITLE = 0x8
};

/* Recovery states. NOT_RECOVERABLE: the file's clusters or runs lie past
 * the end of the volume as it is (a truncated image or device), or its
 * record is broken; a restore of it fails. */
enum {
    KOLVEX_STATE_NOT_RECOVERABLE = 0,
    KOLVEX_STATE_INTACT = 1,         /* clusters free, chain complete, and the bytes
                                        agree: the first ones carry the signature
                                        the extension names, a photo decodes to its
                                        end; or a photo joined from free clusters
                                        that decodes to its end (KOLVEX_ATTR_JOINED) */
    KOLVEX_STATE_OVERWRITTEN = 2,    /* the cluster after the first is in use */
    KOLVEX_STATE_PARTIAL = 3,        /* some clusters are in use, the chain loops,
                                        leaves the volume or ends early, the size is
                                        larger than the volume, or the bytes are not
                                        the file's */
    KOLVEX_STATE_UNKNOWN_FOUND = 4   /* found by the scan or on NTFS */
};

/* Bit of FoundFileInfo.attributes (never set in a FAT entry of a file):
 * the file is read from pieces joined across clusters that other data
 * holds, not from its clusters in a row. */
enum { KOLVEX_ATTR_JOINED = 0x80 };
/* Bit of FoundFileInfo.attributes: a photo whose bytes do not decode to its
 * end, however the free clusters are read; its state is never INTACT. */
enum { KOLVEX_ATTR_DAMAGED = 0x40 };
/* Bit of FoundFileInfo.attributes of a full-scan record (kind not 0): the
 * file starts in clusters a live file of the volume's FAT holds; it is
 * still on the volume. */
enum { KOLVEX_ATTR_LIVE = 0x20 };
/* Bit of FoundFileInfo.attributes, set and cleared whenever GetFileInfo
 * returns KOLVEX_INFO_STATE on a handle given unread ranges
 * (KolvexSetUnreadRanges): some of the file's bytes come from ranges the
 * caller said were never read, so what is there is not the file. The bit is
 * the directory bit of FAT, exFAT and NTFS; no folder is ever a found file,
 * and a record claiming the bit has it cleared, so here it means only this. */
enum { KOLVEX_ATTR_UNREAD = 0x10 };
/* Bits of GetLimitsReached. */
enum {
    KOLVEX_LIMIT_LONG_NAME = 0x1,     /* FAT: a run of long-name parts longer than any name */
    KOLVEX_LIMIT_PATH_LENGTH = 0x2,   /* folders nested past the longest path kept (1,024 units) */
    KOLVEX_LIMIT_FOLDER_COUNT = 0x4,  /* exFAT: more folders than are read */
    KOLVEX_LIMIT_CHAIN_WALK = 0x8,    /* looping or endless cluster chains, joins of fragments:
                                         the walks of all files together spent their budget */
    KOLVEX_LIMIT_PDF_SECTIONS = 0x10  /* full scan: PDF cross-reference sections naming each
                                         other through /Prev, or more than are read */
};
/* Win32 error numbers that KolvexGetLastError reports. */
enum {
    KOLVEX_ERROR_SUCCESS = 0,
    KOLVEX_ERROR_FILE_NOT_FOUND = 2,
    KOLVEX_ERROR_PATH_NOT_FOUND = 3,
    KOLVEX_ERROR_ACCESS_DENIED = 5,
    KOLVEX_ERROR_NOT_ENOUGH_MEMORY = 8,
    KOLVEX_ERROR_INVALID_ACCESS = 12,
    KOLVEX_ERROR_INVALID_DRIVE = 15,
    KOLVEX_ERROR_NO_MORE_FILES = 18,
    KOLVEX_ERROR_NOT_READY = 21,
    KOLVEX_ERROR_READ_FAULT = 30,
    KOLVEX_ERROR_WRITE_FAULT = 29,
    KOLVEX_ERROR_FILE_EXISTS = 80,
    KOLVEX_ERROR_INVALID_PARAMETER = 87,
    KOLVEX_ERROR_DISK_FULL = 112,
    KOLVEX_ERROR_INVALID_NAME = 123,
    KOLVEX_ERROR_OPERATION_ABORTED = 995,
    KOLVEX_ERROR_FILE_CORRUPT = 1392,
    KOLVEX_ERROR_INVALID_MFT_RECORD = 1200
};

#pragma pack(push, 1)

/* EXIF data of a JPEG file. Pointer fields are pointer-sized; on a 32-bit
 * build the block is 1198 bytes. */
typedef struct ExifInfo {
    char version[5];
    char make[32];
    char model[40];
    char datetime[20];
    int32_t height;
    int32_t width;
    int32_t orientation;
    int32_t is_color;
    int32_t flash_fired;
    float focal_length;
    float exposure_time;
    float f_number;
    float subject_distance;
    float ccd_width;
    float exposure_bias;
    int32_t light_source;
    int32_t metering_mode;
    int32_t exposure_program;
    int32_t iso_speed;
    int32_t compressed_bits_per_pixel;
    float focal_plane_x_res;
    float focal_plane_y_res;
    float focal_plane_units;
    float x_resolution;
    float y_resolution;
    float resolution_unit;
    float brightness;
    char comment[1000];
    const uint8_t* thumbnail;
    uint32_t thumbnail_size;
    uint8_t exif_present;
} ExifInfo;

/* One found file as GetFileInfo describes it. The caller sets struct_size to
 * KOLVEX_FOUND_FILE_INFO_SIZE and request to the wanted KOLVEX_INFO_* bits. */
typedef struct FoundFileInfo {
    uint16_t struct_size;
    uint32_t request;
    const char* short_name;
    const char* extension;
    const char16_t* long_name;
    uint8_t state;
    const char* path;
    const char16_t* path_wide;
    uint32_t size_low;
    uint32_t size_high;
    uint8_t attributes;
    int32_t kind;
    ExifInfo exif;
    /* Asked with KOLVEX_INFO_TITLE, for a file without a name of its own (a
     * full-scan record), and set only when GetFileInfo returns that bit:
     * what the file says of itself, UTF-8, at most 255 bytes each, either
     * may be empty. An MP3's ID3 title and artist, a
     * PDF's document title and author (its information dictionary or XMP),
     * an Office Open XML document's core properties. Text from the volume:
     * the caller makes it safe before it names anything. */
    const char* title;
    const char* author;
} FoundFileInfo;

#pragma pack(pop)

#define KOLVEX_EXIF_INFO_SIZE ((uint16_t)sizeof(ExifInfo))
#define KOLVEX_FOUND_FILE_INFO_SIZE ((uint16_t)sizeof(FoundFileInfo))
/* The block as it was before title and author. */
#define KOLVEX_FOUND_FILE_INFO_SIZE_V1 ((uint16_t)offsetof(FoundFileInfo, title))

#if defined(__cplusplus) && (UINTPTR_MAX == 0xFFFFFFFFu)
static_assert(sizeof(ExifInfo) == 1198, "ExifInfo layout");
static_assert(sizeof(FoundFileInfo) == 1246, "FoundFileInfo layout");
static_assert(offsetof(FoundFileInfo, title) == 1238, "FoundFileInfo layout");
#endif

/* Progress and found-file callback of the full scan. A progress call has
 * object, extension and kind null/0; returning 0 stops the scan. The user
 * value is pointer-sized so a caller can pass an object. */
typedef uint8_t (*ScanCallback)(void* object, const char* extension, int32_t kind,
                                uint32_t size_low, uint32_t size_high, int32_t found_count,
                                uint32_t cluster, uint32_t cluster_bound, intptr_t user);

typedef struct KolvexUndeleter* KolvexHandle;

/* Settings of one handle, given to FindErasedFilesWithOptions. The caller
 * sets struct_size to KOLVEX_OPEN_OPTIONS_SIZE; a field past a smaller
 * struct_size takes its default. */
typedef struct KolvexOpenOptions {
    uint16_t struct_size;
    /* The 8-bit code page FAT short names are read in (long names made from
     * them, directory paths): 0 for the default 437; one iconv(3) does not
     * know reads as 437. Partitions opened from the handle
     * (FindErasedFilesOnPartition) take it over. Full-scan records have no
     * names, so the scan functions have no options. */
    uint16_t code_page;
} KolvexOpenOptions;

#define KOLVEX_OPEN_OPTIONS_SIZE ((uint16_t)sizeof(KolvexOpenOptions))

KOLVEX_API KolvexHandle FindErasedFiles(const char16_t* volume_path, int32_t mode_flags);
/* FindErasedFiles with settings; null options mean every default. A block
 * smaller than its first two fields fails with error 87. */
KOLVEX_API KolvexHandle FindErasedFilesWithOptions(const char16_t* volume_path, int32_t mode_flags,
                                                   const KolvexOpenOptions* options);
KOLVEX_API KolvexHandle FindErasedFilesOnPartition(KolvexHandle parent, uint32_t index,
                                                   int32_t mode_flags);
KOLVEX_API KolvexHandle FindErasedFilesScan(const char16_t* volume_path, ScanCallback callback,
                                            intptr_t user, uint32_t block_size);
KOLVEX_API KolvexHandle FindErasedFilesOnPartitionScan(KolvexHandle parent, uint32_t index,
                                                       ScanCallback callback, intptr_t user,
                                                       uint32_t block_size);
KOLVEX_API int32_t GetFoundFilesCount(KolvexHandle handle);
KOLVEX_API uint8_t UpdateFileFirstClusterData(KolvexHandle handle);
KOLVEX_API int32_t GetFileInfo(KolvexHandle handle, uint32_t index, FoundFileInfo* info);
/* Writes the found file's bytes to target_path, created or truncated
 * (O_WRONLY|O_CREAT|O_TRUNC). The target may be "/proc/self/fd/N", a file
 * the caller created and holds open: the engine then writes that same file.
 * The restored file gets the modification time the volume kept (FAT write
 * time, NTFS $STANDARD_INFORMATION) where there is one.
 *
 * Cancelling: the engine checks before every write, at least once per
 * 8 MiB, whether the target has lost its last name (st_nlink == 0). A
 * caller that unlinks the target so stops the restore: it returns 0 with
 * last error 995 (ERROR_OPERATION_ABORTED).
 *
 * NTFS compressed files are written decompressed. An NTFS encrypted (EFS)
 * file is listed with state 0 and its restore fails with last error 6002
 * (ERROR_FILE_ENCRYPTED): its bytes are useless without the owner's key.
 *
 * Any failure (a read or write error, a full disk, a failed close, a record
 * claiming more than its allocation or its volume) returns 0 with the last
 * error set, and leaves the bytes written so far in the target; whether to
 * keep or delete them is the caller's choice. A file listed as overwritten
 * or partial is written as far as it can be read, never past the real end
 * of its chain, and then returns 0 with last error 1392
 * (ERROR_FILE_CORRUPT): what was written is not the whole file. */
KOLVEX_API uint8_t RestoreErasedFile(KolvexHandle handle, uint32_t index,
                                     const char16_t* target_path);
/* The byte ranges a found file's bytes come from: offsets in the file or
 * device the find function opened (beneath any partition), merged, in
 * order. Fills up to capacity (offset, length) pairs into ranges (2 x
 * capacity values) and returns how many there are (call again with more
 * room when that is more than capacity), or -1 with the last error set when
 * the file cannot be read (as RestoreErasedFile would fail). Reads the
 * file's bytes as a restore does and writes nothing; a caller that knows
 * which sectors of an image were never read (a rescue map) learns from it
 * which files touch them. */
KOLVEX_API int32_t GetFileVolumeRanges(KolvexHandle handle, uint32_t index, uint64_t* ranges,
                                       uint32_t capacity);
/* Tells the handle which bytes of the file or device the find function
 * opened were never read (the holes a rescue map lists in an image: zeros
 * stand there, not the volume): count (offset, length) pairs in ranges (2 x
 * count values), in the offsets GetFileVolumeRanges reports. Overlapping and
 * unordered pairs are merged; past 1048576 distinct ranges, neighbours are
 * joined (the gap between them counts as unread too), so memory stays
 * bounded. Replaces what an earlier call set; count 0 clears it.
 *
 * Afterwards, for every file system: GetFileInfo of a file whose bytes come
 * from an unread range sets KOLVEX_ATTR_UNREAD and reports a state 1 or 4 as
 * KOLVEX_STATE_PARTIAL (states 0, 2 and 3 stay); RestoreErasedFile of such a
 * file writes what it reads, as ever, and then returns 0 with last error
 * 1392 (ERROR_FILE_CORRUPT): the target holds zeros where the file's bytes
 * were never read. GetFileVolumeRanges still answers for it. Where a file
 * lies is learnt as GetFileVolumeRanges learns it, once per file, at its
 * first GetFileInfo with KOLVEX_INFO_STATE; a handle never given ranges
 * pays nothing. Returns 0 (error 87) for a null handle, null ranges with a
 * count, or a pair whose end passes 2^64; 0 while a find runs. */
KOLVEX_API uint8_t KolvexSetUnreadRanges(KolvexHandle handle, const uint64_t* ranges, uint32_t count);
/* Limits a crafted or damaged volume made the engine reach while it read
 * through this handle (the find function and every call since): an OR of
 * KOLVEX_LIMIT_* bits, 0 when none. Past a limit the engine lists or reads
 * less than the volume claims, so that no input costs more than it is
 * worth. */
KOLVEX_API uint32_t GetLimitsReached(KolvexHandle handle);
KOLVEX_API void CloseErasedFiles(KolvexHandle handle);
/* The file formats the engine knows, for grouping, picturing and previewing
 * found files by their extension. Index 0 up to KolvexGetFormatCount() - 1;
 * the texts are the engine's constants, valid for the process's life. */
enum {
    KOLVEX_GROUP_IMAGES = 0,
    KOLVEX_GROUP_DOCUMENTS = 1,
    KOLVEX_GROUP_MULTIMEDIA = 2,
    KOLVEX_GROUP_ARCHIVES = 3,
    KOLVEX_GROUP_OTHER = 4
};
enum {
    KOLVEX_PREVIEW_NONE = 0,
    KOLVEX_PREVIEW_PICTURE = 1, /* a picture the common image decoders read */
    KOLVEX_PREVIEW_RAW = 2,     /* a camera RAW file */
    KOLVEX_PREVIEW_VIDEO = 3,
    KOLVEX_PREVIEW_AUDIO = 4
};
typedef struct KolvexFormat {
    const char* name;       /* "JPEG" */
    const char* extensions; /* upper case, separated by blanks; the first is the one the
                               full scan gives its files */
    const char* family;     /* the format choice that covers it ("jpeg", "raw"); "" when
                               only its group does */
    const char* icon;       /* its picture's key ("jpg", "mp3"); "" for the generic one */
    int32_t group;          /* KOLVEX_GROUP_* */
    int32_t preview;        /* KOLVEX_PREVIEW_* */
} KolvexFormat;
KOLVEX_API uint32_t KolvexGetFormatCount(void);
/* Fills *format with format `index`; 0 (error 87) past the last or for a
 * null format. */
KOLVEX_API uint8_t KolvexGetFormat(uint32_t index, KolvexFormat* format);

/* The calling thread's last error (Win32 numbering). */
KOLVEX_API uint32_t KolvexGetLastError(void);
/* The calling thread's last error in words, UTF-8: the step that failed and
 * the system's words for the reason, such as "write the target: No space
 * left on device"; either part alone when there is only one, "" when the
 * error has neither. The system's words follow the C library's locale.
 * Valid until the thread's next call into the engine. */
KOLVEX_API const char* KolvexGetLastErrorMessage(void);

#endif
