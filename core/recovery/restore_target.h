// SPDX-License-Identifier: GPL-3.0-or-later
// The choice of a restore target on the target page, without the dialogs:
// which folder the restore writes into, whether it restores at all, and
// which message the window shows instead.
#pragma once

#include "core/sources/write_gate.h"

#include <QDate>
#include <QString>

#include <functional>

namespace vormand {

struct TargetDecision {
    enum class Outcome {
        // restFolder is set; restore into it when `restore`, then go on to the
        // final or delivery page.
        Ready,
        // The folder lies (or may lie) on the scanned volume. Nothing has
        // been written yet: ask kRestoreOnSourceQuestion (default No) and, on
        // Yes, call again with onSourceConfirmed.
        AskOnSource,
        // MSG_INF_NO_ACCESS: the folder the user chose cannot be written.
        NoAccess,
        // MSG_NO_RESTFOLDER followed by restFolder.
        NoRestFolder,
    };
    Outcome outcome = Outcome::NoRestFolder;
    QString restFolder;
    bool restore = false;
};

// Folder target (the window's and the command line's --to): chosen (ending
// in "/") is put to the write gate before anything is created in it, then
// proved writable; the restore goes into a new dated folder below it.
TargetDecision PrepareFolderTarget(const QString& chosen, const WriteGate& gate, const QDate& today,
                                   bool onSourceConfirmed);
// Its first half, for a front end that makes the dated folder later (the
// command line, once the scan found something): AskOnSource, NoAccess, or
// Ready with restFolder = chosen. With kind WorkingFolder (the settings'
// folder for temporary files, made only when the working folder is) the
// proof leaves nothing behind (ProveWritableFolder).
TargetDecision CheckFolderTarget(const QString& chosen, const WriteGate& gate, bool onSourceConfirmed,
                                 WriteKind kind = WriteKind::RestoreFolder);
TargetDecision PrepareFolderTarget(const QString& chosen, const QString& source, const QDate& today,
                                   bool onSourceConfirmed);

// Disc and FTP targets: when the files must be restored afresh (or no
// folder holds them yet) the working folder appFolder becomes the restore
// folder: put to the write gate, made the program's own (mode 0700; someone
// else's folder is refused) and cleared of what the program wrote there
// before (never of anything else); otherwise the files already in
// restFolder are delivered as they are. restoreOptions.created of a restore
// into the working folder: RecordCreated(decision.restFolder).
TargetDecision PrepareDeliveryTarget(const QString& appFolder, const QString& restFolder, bool needRestoring,
                                     const WriteGate& gate, bool onSourceConfirmed);
TargetDecision PrepareDeliveryTarget(const QString& appFolder, const QString& restFolder, bool needRestoring,
                                     const QString& source, bool onSourceConfirmed);

// Records what a restore creates in the working folder, so that only that is
// ever cleared (RestoreOptions::created).
std::function<void(const QString&)> RecordCreated(const QString& workingFolder);

}  // namespace vormand
