// SPDX-License-Identifier: GPL-3.0-or-later
// What the preview window needs from the results view and the engine: the
// rows shown and their catalogue entries, the selection, the marks, the
// engine's record of a file and the temporary copy.
#pragma once

#include "core/recovery/catalogue.h"
#include "core/recovery/engine_binding.h"
#include "core/sources/write_gate.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vormand::app {

class ResultsPage;

class PreviewHost {
public:
    virtual ~PreviewHost() = default;
    virtual int CatalogueCount() const = 0;
    // Rows the results view shows, the selected one (-1: none) and the
    // catalogue index of a row (-1: none).
    virtual int RowCount() const = 0;
    virtual int CurrentRow() const = 0;
    virtual void SelectRow(int row) = 0;
    virtual int EntryOfRow(int row) const = 0;
    virtual const Restoring& Entry(int index) const = 0;
    // Sets the restore mark and updates the results view and its counts.
    virtual void SetMark(int index, bool marked) = 0;
    virtual bool ReadRecord(uint32_t engineIndex, FoundRecord& record) const = 0;
    virtual bool RestoreFile(uint32_t engineIndex, const QString& target) const = 0;
    // Restore-now into a name the user chose: target stays as it was unless
    // the whole file could be written.
    virtual bool SaveFile(const Restoring& entry, const QString& target) const = 0;
    // The working folder temporary copies go to, ending in "/".
    virtual QString TempFolder() const = 0;
    // The write gate's decision for writing kind into folder, and the
    // user's Yes to an Ask (remembered for the same kind and folder).
    virtual GateVerdict CheckWrite(WriteKind kind, const QString& folder) const = 0;
    virtual void ConfirmWrite(WriteKind kind, const QString& folder) = 0;
};

// The preview over the wizard's results page.
class ResultsPreviewHost : public PreviewHost {
public:
    // gate: the window's gate of the scanned source (null: nothing is on it).
    ResultsPreviewHost(ResultsPage& page, Catalogue& catalogue, const EngineBinding& engine, QString tempFolder,
                       bool fatNames, WriteGate* gate);
    // Tests: onSource says which folders count as on the source.
    ResultsPreviewHost(ResultsPage& page, Catalogue& catalogue, const EngineBinding& engine, QString tempFolder,
                       bool fatNames, std::function<bool(const QString&)> onSource);
    int CatalogueCount() const override;
    int RowCount() const override;
    int CurrentRow() const override;
    void SelectRow(int row) override;
    int EntryOfRow(int row) const override;
    const Restoring& Entry(int index) const override;
    void SetMark(int index, bool marked) override;
    bool ReadRecord(uint32_t engineIndex, FoundRecord& record) const override;
    bool RestoreFile(uint32_t engineIndex, const QString& target) const override;
    bool SaveFile(const Restoring& entry, const QString& target) const override;
    QString TempFolder() const override { return tempFolder_; }
    GateVerdict CheckWrite(WriteKind kind, const QString& folder) const override;
    void ConfirmWrite(WriteKind kind, const QString& folder) override;

private:
    ResultsPage& page_;
    Catalogue& catalogue_;
    const EngineBinding& engine_;
    QString tempFolder_;
    bool fatNames_;
    WriteGate* gate_ = nullptr;
    std::function<bool(const QString&)> onSource_;
    QStringList confirmed_;  // the Yes answers when onSource_ decides
};

}  // namespace vormand::app
