// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/preview/preview_host.h"

#include "app/wizard/results_page.h"
#include "core/recovery/restore.h"

#include <QDir>
#include <QFileInfo>

namespace vormand::app {

// With a gate, CheckWrite and ConfirmWrite hand every decision to it; onSource_ stays empty and
// confirmed_ is never used.
ResultsPreviewHost::ResultsPreviewHost(ResultsPage& page, Catalogue& catalogue, const EngineBinding& engine,
                                       QString tempFolder, bool fatNames, WriteGate* gate)
    : page_(page),
      catalogue_(catalogue),
      engine_(engine),
      tempFolder_(std::move(tempFolder)),
      fatNames_(fatNames),
      gate_(gate) {}

// gate_ keeps its null default here, so CheckWrite and ConfirmWrite fall back to onSource_ and the
// confirmed_ list.
ResultsPreviewHost::ResultsPreviewHost(ResultsPage& page, Catalogue& catalogue, const EngineBinding& engine,
                                       QString tempFolder, bool fatNames,
                                       std::function<bool(const QString&)> onSource)
    : page_(page),
      catalogue_(catalogue),
      engine_(engine),
      tempFolder_(std::move(tempFolder)),
      fatNames_(fatNames),
      onSource_(std::move(onSource)) {}

int ResultsPreviewHost::CatalogueCount() const { return catalogue_.CatalogueCount(); }
int ResultsPreviewHost::RowCount() const { return page_.RowCount(); }
int ResultsPreviewHost::CurrentRow() const { return page_.CurrentRow(); }
void ResultsPreviewHost::SelectRow(int row) { page_.SelectRow(row); }
int ResultsPreviewHost::EntryOfRow(int row) const { return page_.EntryOfRow(row); }
// at() throws std::out_of_range for an index outside the catalogue instead of reading past its
// end.
const Restoring& ResultsPreviewHost::Entry(int index) const { return catalogue_.Entries().at(static_cast<size_t>(index)); }
void ResultsPreviewHost::SetMark(int index, bool marked) { page_.SetEntryMark(index, marked); }

bool ResultsPreviewHost::ReadRecord(uint32_t engineIndex, FoundRecord& record) const {
    return engine_.ReadRecord(engineIndex, record, fatNames_);
}

bool ResultsPreviewHost::RestoreFile(uint32_t engineIndex, const QString& target) const {
    // A damaged file's copy is shown for what it holds, though it is not the file.
    bool notWhole = false;
    // The result is true also when Restore fails but sets notWhole.
    const bool restored = engine_.Restore(engineIndex, target, nullptr, &notWhole) || notWhole;
    // A copy in the working folder is recorded there: only what the program
    // wrote is ever cleared from it.
    if (QFileInfo::exists(target) && target.startsWith(tempFolder_)) FolderManifest(tempFolder_).Record(target);
    return restored;
}

// The order matters: a gate decides alone. Without one, a folder that onSource_ does not claim (or
// any folder when onSource_ is empty) is Write. A claimed folder is Write only if ConfirmWrite
// stored the same kind and cleaned path, so confirming "D:/x/" matches a later check of "D:/x".
// Otherwise it is Ask.
GateVerdict ResultsPreviewHost::CheckWrite(WriteKind kind, const QString& folder) const {
    if (gate_) return gate_->Check(kind, folder);
    if (!onSource_ || !onSource_(folder)) return GateVerdict::Write;
    for (const QString& yes : confirmed_)
        if (yes == QString::number(int(kind)) + QDir::cleanPath(folder)) return GateVerdict::Write;
    return GateVerdict::Ask;
}

// The key is built exactly as CheckWrite builds it: the kind's number followed by the cleaned
// path. A repeated Yes appends a duplicate, which the lookup tolerates.
void ResultsPreviewHost::ConfirmWrite(WriteKind kind, const QString& folder) {
    if (gate_)
        gate_->Confirm(kind, folder);
    else
        confirmed_ << QString::number(int(kind)) + QDir::cleanPath(folder);
}

// Goes by the whole catalogue entry through RestoreFileAs, not by engine index. Unlike
// RestoreFile, it records nothing in the working folder's manifest.
bool ResultsPreviewHost::SaveFile(const Restoring& entry, const QString& target) const {
    return RestoreFileAs(engine_, entry, target);
}

}  // namespace vormand::app
