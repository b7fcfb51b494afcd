// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line program's own texts, in English and Russian. They follow
// the string table's language: Russian with the built-in texts or
// Russian.ini, English with any other language file.
#pragma once

#include <QString>

namespace vormand::cli {

enum class Msg : int {
    SeeHelp,
    NoCommand,
    UnknownCommand,
    UnknownOption,
    UnknownOptionFor,
    UnexpectedArgument,
    NeedsValue,
    LangNeeds,
    TypesNeeds,
    SizeSyntax,
    SizeTooLarge,
    SizeReversed,
    SearchNeeds,
    SortNeeds,
    CodePageNeeds,
    CodePageUnknown,
    PartitionNeeds,
    ToNeeds,
    OnlyNeeds,
    FastFullExclude,
    NoSource,
    RestoreNeedsTo,
    LangUnknown,
    LangFileMissing,
    LangBrokenLines,
    LangCannotRead,
    StoredLangUnreadable,
    SourceNotFound,
    SourceDeviceDenied,
    SourceFileDenied,
    SourceNotAVolume,
    SourceUnreadable,
    NoFastScanFileSystem,
    FastScanNotForFileSystem,
    CannotBeRead,
    StoppingFullScan,
    StoppingFastScan,
    ScanCancelled,
    ScanStopped,
    HiddenByType,
    HiddenBySize,
    NoDrives,
    DrivesHeader,
    FolderColumn,
    JoinedMark,
    UnreadSectorsMark,
    DamagedMark,
    OnVolumeMark,
    HiddenOnVolume,
    NamesNeeds,
    StoppingRestore,
    ToIsFile,
    FolderNotWritable,
    TargetOnSource,
    TargetMaybeOnSource,
    RestoreThereAnyway,
    RefusedOnSource,
    NothingToRestore,
    OnlyNotListed,
    RestoringInto,
    CameOutEmpty,
    CouldNotBeRestored,
    NameRefusedByTarget,
    KeptPartial,
    RestoreInterrupted,
    SomeFailedCount,
    UnexpectedFailure,
    UDisksRefused,
    ImageNeedsTarget,
    RetriesNeeds,
    ImagingProgressLine,
    ImagingResumed,
    ImagingAllRead,
    ImagingSomeUnread,
    ImagingInterrupted,
    ImageExists,
    ImageMapUnreadable,
    ImageOnSource,
    ImageCannotCreate,
    ImageWriteFailed,
    WriteImageThereAnyway,
    AnswerYes,
    AnswerNo,
    PromptDefaultYes,
    PromptDefaultNo,
    Usage,
    Count
};

// True when the program speaks Russian.
bool RussianTexts();
const QString& Tr(Msg id);
// Both texts of an id, for tests of the table.
QString EnglishText(Msg id);
QString RussianText(Msg id);

}  // namespace vormand::cli
