// SPDX-License-Identifier: GPL-3.0-or-later
// What the preview window decides without painting: the kind of a file, the
// size limit, picture fitting, the camera texts, the save dialog's
// extension rule, navigation and the lifetime of temporary copies.
#pragma once

#include "core/recovery/engine_binding.h"

#include <QLocale>
#include <QSize>
#include <QString>

namespace vormand {

enum class PreviewKind { Picture, Raw, Video, Audio, None };

// Kind from the catalogue entry's extension (substring tests on the
// upper-cased extension, picture before video before audio).
PreviewKind PreviewKindOf(const QString& fileExt);

// Nothing larger is copied for a preview; exactly this size still is.
inline constexpr qint64 kPreviewSizeLimit = 104857600;
inline bool TooLargeForPreview(qint64 size) { return size > kPreviewSizeLimit; }

// The preview's picture box.
inline constexpr QSize kPreviewBox{800, 600};

// The largest rectangle of source's aspect ratio inside box, in whole pixels
// (source itself when it already measures box).
QSize FitKeepingAspect(QSize source, QSize box);
// The size a decoded picture is shown at: shrunk to the box when wider or
// taller than it, else unchanged.
QSize PreviewSizeOf(QSize source, QSize box = kPreviewBox);

// The camera group of the preview.
struct CameraTexts {
    QString camera;
    QString date;
    QString exposure;
    QString aperture;
    QString focalLength;
    bool visible = false;
};
CameraTexts CameraGroupTexts(const ExifSummary& exif, const QLocale& locale = QLocale());

// A number in fixed notation with `decimals` decimals after rounding to
// `precision` significant digits; exponent notation when it has more than
// `precision` integer digits.
QString FixedNumberText(double value, int precision, int decimals, const QLocale& locale = QLocale());

// "95%" for state 1 and so on.
QString RecoveryChanceText(int state);
// What a found file's bytes are, where the engine can tell: intact, joined
// from pieces, damaged (a photo that does not decode to its end),
// overwritten in part, still on the card; empty for files found by the scan.
QString BytesStateText(const FoundRecord& record);
// The chance with what the bytes are: "95% (joined from pieces)".
QString RecoveryText(const FoundRecord& record);

// The save dialog of "restore now": the proposed name's extension with its
// dot, and the chosen name with that extension appended unless the chosen
// name already ends in it (case-sensitive).
QString SaveExtension(const QString& proposedName);
QString WithSaveExtension(const QString& chosen, const QString& extension);

// A player time as "H:MM:SS" (hours unpadded); negative counts as 0.
QString PlayerTimeText(qint64 milliseconds);

// Row after (forward) or before the current one, wrapping; -1 for no rows.
int NeighbourRow(int current, int rowCount, bool forward);

// The path of a new temporary copy of a found file in folder (ending in
// "/"): the name made safe, never replacing a file already there.
QString TempCopyPath(const QString& folder, const QString& untrustedName);

// A temporary copy that is removed when the object lets go of it: on
// Remove(), on Set() of another path and on destruction. Removing works
// while a player still holds the file open (the name goes at once; the
// bytes when the player closes it).
class TempCopy {
public:
    TempCopy() = default;
    explicit TempCopy(QString path) : path_(std::move(path)) {}
    ~TempCopy() { Remove(); }
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;

    void Set(const QString& path);
    // Hands the path over to another holder without removing the file.
    QString Release();
    void Remove();
    const QString& Path() const { return path_; }
    bool IsEmpty() const { return path_.isEmpty(); }

private:
    QString path_;
};

}  // namespace vormand
