// The choice of a restore target on the target page, without the dialogs:
// which folder the restore writes into, whether it restores at all, and
// which message the window shows instead.
#pragma once

#include <QDate>
#include <QString>

namespace vormand {

struct TargetDecision {
    enum class Outcome {
        // restFolder is set; restore into it when `restore`, then go on to the
        // final or delivery page.
        Ready,
        // The folder lies on the scanned volume. Nothing has been written
        // yet: ask kRestoreOnSourceQuestion (default No) and, on Yes, call
        // again with onSourceConfirmed.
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

// Folder target: chosen (ending in "/") is checked against the source
// before anything is created in it, then proved writable; the restore goes
// into a new dated folder below it.
TargetDecision PrepareFolderTarget(const QString& chosen, const QString& source, const QDate& today,
                                   bool onSourceConfirmed);

// Disc and FTP targets: when the files must be restored afresh (or no
// folder holds them yet) the working folder appFolder becomes the restore
// folder and is emptied first; otherwise the files already in restFolder
// are delivered as they are.
TargetDecision PrepareDeliveryTarget(const QString& appFolder, const QString& restFolder, bool needRestoring,
                                     const QString& source, bool onSourceConfirmed);

}  // namespace vormand
