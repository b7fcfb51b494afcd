#include "app/preview/preview_host.h"

#include "app/wizard/results_page.h"
#include "core/restore.h"

namespace vormand::app {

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
const Restoring& ResultsPreviewHost::Entry(int index) const { return catalogue_.Entries().at(static_cast<size_t>(index)); }
void ResultsPreviewHost::SetMark(int index, bool marked) { page_.SetEntryMark(index, marked); }

bool ResultsPreviewHost::ReadRecord(uint32_t engineIndex, FoundRecord& record) const {
    return engine_.ReadRecord(engineIndex, record, fatNames_);
}

bool ResultsPreviewHost::RestoreFile(uint32_t engineIndex, const QString& target) const {
    return engine_.Restore(engineIndex, target);
}

bool ResultsPreviewHost::SaveFile(const Restoring& entry, const QString& target) const {
    return RestoreFileAs(engine_, entry, target);
}

}  // namespace vormand::app
