// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/restore_target.h"

#include "core/recovery/restore.h"

namespace vormand {

TargetDecision CheckFolderTarget(const QString& chosen, const WriteGate& gate, bool onSourceConfirmed, WriteKind kind) {
    TargetDecision decision;
    decision.restFolder = chosen;
    // Asked first: proving the folder writable already writes to it.
    if (!onSourceConfirmed && gate.Check(kind, chosen) != GateVerdict::Write) {
        decision.outcome = TargetDecision::Outcome::AskOnSource;
        return decision;
    }
    // A working folder gets a proof that leaves nothing behind, while other kinds may keep the
    // folders made on the way.
    const bool writable = kind == WriteKind::WorkingFolder ? ProveWritableFolder(chosen) : EnsureWritableFolder(chosen);
    decision.outcome = writable ? TargetDecision::Outcome::Ready : TargetDecision::Outcome::NoAccess;
    return decision;
}

TargetDecision PrepareFolderTarget(const QString& chosen, const WriteGate& gate, const QDate& today,
                                   bool onSourceConfirmed) {
    // Only a chosen folder found Ready gets a dated sub-folder; any other outcome is returned as
    // it came.
    TargetDecision decision = CheckFolderTarget(chosen, gate, onSourceConfirmed);
    if (decision.outcome != TargetDecision::Outcome::Ready) return decision;
    // The name carries today's date as dd.mm.yyyy, with "(k)" added while a folder of that name
    // already exists; a folder made here that cannot be written is reported as NoRestFolder.
    decision.restFolder = DatedRestoreFolder(chosen, today);
    if (!EnsureWritableFolder(decision.restFolder)) {
        decision.outcome = TargetDecision::Outcome::NoRestFolder;
        return decision;
    }
    decision.outcome = TargetDecision::Outcome::Ready;
    decision.restore = true;
    return decision;
}

TargetDecision PrepareFolderTarget(const QString& chosen, const QString& source, const QDate& today,
                                   bool onSourceConfirmed) {
    // Builds the write gate from the source path and defers to the gate-taking overload.
    return PrepareFolderTarget(chosen, WriteGate(source), today, onSourceConfirmed);
}

TargetDecision PrepareDeliveryTarget(const QString& appFolder, const QString& restFolder, bool needRestoring,
                                     const WriteGate& gate, bool onSourceConfirmed) {
    TargetDecision decision;
    // A folder chosen afresh is empty: it is always restored into.
    decision.restore = needRestoring || restFolder.isEmpty();
    decision.restFolder = decision.restore ? appFolder : restFolder;
    if (decision.restore) {
        if (!onSourceConfirmed && gate.Check(WriteKind::DeliveryFolder, appFolder) != GateVerdict::Write) {
            decision.outcome = TargetDecision::Outcome::AskOnSource;
            return decision;
        }
        // Made or proved the program's own first: only then is its record
        // acted on (clearing may remove the folder, so it is made again).
        if (EnsureOwnFolder(appFolder)) ClearFolderFiles(appFolder);
        if (!EnsureOwnFolder(appFolder)) {
            decision.outcome = TargetDecision::Outcome::NoRestFolder;
            return decision;
        }
    }
    // Both paths end with the chosen delivery folder checked for writability.
    decision.outcome = EnsureWritableFolder(decision.restFolder) ? TargetDecision::Outcome::Ready
                                                                 : TargetDecision::Outcome::NoRestFolder;
    return decision;
}

TargetDecision PrepareDeliveryTarget(const QString& appFolder, const QString& restFolder, bool needRestoring,
                                     const QString& source, bool onSourceConfirmed) {
    return PrepareDeliveryTarget(appFolder, restFolder, needRestoring, WriteGate(source), onSourceConfirmed);
}

std::function<void(const QString&)> RecordCreated(const QString& workingFolder) {
    // Each closure holds its own manifest for the working folder and records every created path in
    // it; it fits RestoreOptions::created.
    return [manifest = FolderManifest(workingFolder)](const QString& path) { manifest.Record(path); };
}

}  // namespace vormand
