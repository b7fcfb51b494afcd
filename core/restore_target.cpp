/*
 * Decides, without any dialog, where a restore writes and whether it restores at all.
 * PrepareFolderTarget checks the user's folder against the source, proves it writable, then makes
 * a dated folder below it. PrepareDeliveryTarget uses either the working folder, emptied for a
 * fresh restore, or the folder that already holds restored files.
 */
#include "core/restore_target.h"

#include "core/restore.h"
#include "core/source_guard.h"

namespace vormand {

TargetDecision PrepareFolderTarget(const QString& chosen, const QString& source, const QDate& today,
                                   bool onSourceConfirmed) {
    TargetDecision decision;
    // Set before the checks so that AskOnSource and NoAccess report the folder the user picked.
    decision.restFolder = chosen;
    // Asked first: proving the folder writable already writes to it.
    if (!onSourceConfirmed && TargetIsOnSource(chosen, source)) {
        decision.outcome = TargetDecision::Outcome::AskOnSource;
        return decision;
    }
    if (!EnsureWritableFolder(chosen)) {
        decision.outcome = TargetDecision::Outcome::NoAccess;
        return decision;
    }
    decision.restFolder = DatedRestoreFolder(chosen, today);
    if (!EnsureWritableFolder(decision.restFolder)) {
        decision.outcome = TargetDecision::Outcome::NoRestFolder;
        return decision;
    }
    decision.outcome = TargetDecision::Outcome::Ready;
    decision.restore = true;
    return decision;
}

TargetDecision PrepareDeliveryTarget(const QString& appFolder, const QString& restFolder, bool needRestoring,
                                     const QString& source, bool onSourceConfirmed) {
    TargetDecision decision;
    // A folder chosen afresh is empty: it is always restored into.
    decision.restore = needRestoring || restFolder.isEmpty();
    decision.restFolder = decision.restore ? appFolder : restFolder;
    if (decision.restore) {
        if (!onSourceConfirmed && TargetIsOnSource(appFolder, source)) {
            decision.outcome = TargetDecision::Outcome::AskOnSource;
            return decision;
        }
        // The folder is emptied only after the source check has passed.
        ClearFolderFiles(appFolder);
    }
    decision.outcome = EnsureWritableFolder(decision.restFolder) ? TargetDecision::Outcome::Ready
                                                                 : TargetDecision::Outcome::NoRestFolder;
    return decision;
}

}  // namespace vormand
