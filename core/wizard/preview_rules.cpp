// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/wizard/preview_rules.h"

#include "core/recovery/file_naming.h"
#include "core/recovery/format_table.h"
#include "core/sources/write_gate.h"
#include "core/texts/string_table.h"

#include <QFile>

#include <kolvex.h>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vormand {

using namespace Qt::StringLiterals;

// The kind comes from the format table's preview field for the extension; an unknown extension, or
// a preview value other than the four handled, gives None.
PreviewKind PreviewKindOf(const QString& fileExt) {
    const KnownFormat* format = KnownFormatOf(fileExt);
    if (!format) return PreviewKind::None;
    switch (format->preview) {
    case KOLVEX_PREVIEW_PICTURE: return PreviewKind::Picture;
    case KOLVEX_PREVIEW_RAW: return PreviewKind::Raw;
    case KOLVEX_PREVIEW_VIDEO: return PreviewKind::Video;
    case KOLVEX_PREVIEW_AUDIO: return PreviewKind::Audio;
    default: return PreviewKind::None;
    }
}

QSize FitKeepingAspect(QSize source, QSize box) {
    // An empty source comes back unchanged; otherwise an empty box, or a source equal to the box,
    // gives the box itself.
    if (source == box || source.isEmpty() || box.isEmpty()) return source.isEmpty() ? source : box;
    // The smaller ratio makes the limiting side fill the box: 1600x900 into 800x600 gives min(0.5,
    // 0.667) = 0.5, so 800x450.
    const double scale = std::min(double(box.width()) / source.width(), double(box.height()) / source.height());
    // Rounding could reach 0 for a very thin source or overshoot the box; clamping keeps each side
    // within 1 to the box's side. For example, 4000x1 into 800x600 scales by 0.2, and the height
    // rounds to 0 before being raised to 1.
    const int w = std::clamp(static_cast<int>(std::lround(source.width() * scale)), 1, box.width());
    const int h = std::clamp(static_cast<int>(std::lround(source.height() * scale)), 1, box.height());
    return {w, h};
}

QSize PreviewSizeOf(QSize source, QSize box) {
    // A source no wider and no taller than the box keeps its own size; pictures are never
    // enlarged.
    if (source.width() > box.width() || source.height() > box.height()) return FitKeepingAspect(source, box);
    return source;
}

QString FixedNumberText(double value, int precision, int decimals, const QLocale& locale) {
    // NaN and infinities give an empty text; zero is handled apart because its log10 is minus
    // infinity.
    if (!std::isfinite(value)) return QString();
    if (value == 0) return locale.toString(0.0, 'f', decimals);
    // Rounded to the significant digits first: 6666.67 at 4 digits is 6667.
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1;
    // unit is the place value of the last kept digit: 12345 at precision 4 has magnitude 5, so
    // unit 10 and 12350.
    const double unit = std::pow(10.0, magnitude - precision);
    double rounded = std::round(value / unit) * unit;
    // Counted again because rounding can add a digit: 9999.6 at precision 4 rounds to 10000, five
    // integer digits, so exponent notation follows.
    const int integerDigits = static_cast<int>(std::floor(std::log10(std::fabs(rounded)))) + 1;
    if (integerDigits > precision) {
        QString text = locale.toString(rounded, 'E', precision - 1);
        // "1.235E+04" -> "1.235E+4": the exponent without padding.
        const qsizetype e = text.indexOf(u'E');
        // Skips the E and its sign, then strips leading zeros but keeps at least one digit, so
        // "00" becomes "0".
        if (e >= 0 && e + 2 < text.size()) {
            QString exponent = text.mid(e + 2);
            while (exponent.size() > 1 && exponent.startsWith(u'0')) exponent.remove(0, 1);
            text = text.left(e + 2) + exponent;
        }
        return text;
    }
    return locale.toString(rounded, 'f', decimals);
}

CameraTexts CameraGroupTexts(const ExifSummary& exif, const QLocale& locale) {
    CameraTexts texts;
    texts.camera = exif.model.left(40);
    texts.date = exif.datetime.left(20);
    // An exposure of 0 or less shows "0"; otherwise the reciprocal is shown, so 0.004 s gives
    // "1/250.0" in the C locale.
    texts.exposure = exif.exposureTime > 0
                         ? u"1/"_s + FixedNumberText(1.0 / double(exif.exposureTime), 4, 1, locale)
                         : u"0"_s;
    // Aperture stays empty for fNumber 0 or less, while focal length is always filled, even as 0.0
    // with its unit.
    if (exif.fNumber > 0) texts.aperture = u"f/"_s + FixedNumberText(exif.fNumber, 6, 1, locale);
    texts.focalLength = FixedNumberText(exif.focalLength, 6, 1, locale) + Str(StringId::CAPTION_EXIF_FOCALLENGTH_MM);
    // Focal length does not count here: a group with only a focal length stays hidden.
    texts.visible = !texts.camera.isEmpty() || !texts.date.isEmpty() || exif.exposureTime > 0 || exif.fNumber > 0;
    return texts;
}

QString RecoveryChanceText(int state) { return QString::number(RecoveryChance(state)) + u'%'; }

QString BytesStateText(const FoundRecord& record) {
    // Damaged beats joined, joined beats on-volume, and all three beat the state; with no flag
    // set, states other than 1 to 3 give an empty text.
    if (record.damaged) return Str(StringId::CAPTION_BYTES_DAMAGED);
    if (record.joined) return Str(StringId::CAPTION_BYTES_JOINED);
    if (record.onVolume) return Str(StringId::CAPTION_BYTES_ON_VOLUME);
    switch (record.state) {
    case 1: return Str(StringId::CAPTION_BYTES_INTACT);
    case 2:
    case 3: return Str(StringId::CAPTION_BYTES_OVERWRITTEN);
    default: return {};
    }
}

QString RecoveryText(const FoundRecord& record) {
    const QString bytes = BytesStateText(record);
    const QString chance = RecoveryChanceText(record.state);
    return bytes.isEmpty() ? chance : chance + u" ("_s + bytes + u')';
}

QString SaveExtension(const QString& proposedName) { return DottedExtension(proposedName); }

QString WithSaveExtension(const QString& chosen, const QString& extension) {
    // right(size) returns the whole name when it is shorter than the extension, and a shorter
    // string cannot contain the extension, so the test holds only for a real, case-sensitive
    // ending.
    if (extension.isEmpty() || chosen.right(extension.size()).contains(extension)) return chosen;
    return chosen + extension;
}

QString PlayerTimeText(qint64 milliseconds) {
    // Negative input is clamped before dividing; 3725000 ms is 3725 s, which gives 1 hour, 2
    // minutes, 5 seconds, "1:02:05".
    const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
    return u"%1:%2:%3"_s.arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

int NeighbourRow(int current, int rowCount, bool forward) {
    if (rowCount <= 0) return -1;
    // An out-of-range current is treated as row 0, so the step goes to row 1 or to the last row.
    if (current < 0 || current >= rowCount) current = 0;
    // Adding rowCount before subtracting keeps the remainder nonnegative: going backwards from row
    // 0 of 5 gives 4.
    return forward ? (current + 1) % rowCount : (current + rowCount - 1) % rowCount;
}

QString TempCopyPath(const QString& folder, const QString& untrustedName) {
    // Naming rules follow the file system found at folder; CollisionFreeName then picks a name
    // absent there, and the result is folder and name joined directly.
    return folder + CollisionFreeName(folder, TargetFileName(untrustedName, NameRulesForType(FileSystemTypeAt(folder))));
}

void TempCopy::Set(const QString& path) {
    // Setting the same path keeps the file; a different path deletes the copy held before.
    if (path != path_) Remove();
    path_ = path;
}

// Leaves path_ empty, so neither Remove nor the destructor deletes the file afterwards.
QString TempCopy::Release() { return std::exchange(path_, QString()); }

void TempCopy::Remove() {
    if (path_.isEmpty()) return;
    // The result is ignored: path_ is cleared even when deletion failed, so no retry happens.
    QFile::remove(path_);
    path_.clear();
}

}  // namespace vormand
