// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of vormand-cli.
#pragma once

#include "core/recovery/catalogue.h"
#include "core/support/settings.h"
#include "core/wizard/size_range.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>

namespace vormand::cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,
    kExitUsage = 2,
    kExitSource = 3,
    kExitSomeFailed = 4,
    kExitTarget = 5,
    kExitLanguage = 6,
    kExitInterrupted = 130,
};

enum class Answer { Ask, Yes, No };

struct Options {
    QString command;  // "drives", "scan", "restore", "image"
    QString source;
    QString imagePath;  // image: where the copy goes
    int retries = 1;    // image: passes over the bad sectors
    bool noUdisks = false;
    bool help = false;
    bool version = false;
    bool json = false;
    std::optional<bool> full;  // --fast / --full; nothing: fast
    // Filters.
    FormatChoices formats;
    bool typesGiven = false;
    bool anyType = false;
    bool partitionsAsFiles = false;  // --types partition
    bool includeLive = false;
    bool contentNames = true;  // --names content|plain
    SizeChoice size;
    bool sizeGiven = false;
    std::optional<SortOrder> sort;
    bool descending = false;
    QString search;
    // Restore.
    QString targetDir;
    bool keepPaths = false;
    bool flat = false;  // write straight into DIR, no dated folder
    bool keepPartial = false;  // keep incomplete files as NAME.part
    std::optional<std::set<uint32_t>> only;  // engine indexes: the numbers the listing shows
    // Other.
    Answer answer = Answer::Ask;
    std::optional<int> codePage;
    std::optional<int> partition;  // --partition N of a disk or disk image
    QString language;
};

// Parses argv (without the program name). On error returns the message.
std::optional<QString> ParseOptions(const QStringList& args, Options& options);

// --types LIST: format keys, group names or "any".
bool ParseTypes(const QString& text, FormatChoices& formats, bool& any);
// The same, where "partition" asks for the volumes a disk's full scan finds.
bool ParseTypes(const QString& text, FormatChoices& formats, bool& any, bool& partitions);
// --size ITEM|FROM[k|m|g]-TO[k|m|g].
SizeRangeError ParseSize(const QString& text, SizeChoice& size);
// --codepage: a code page this system's iconv can convert from.
bool CodePageKnown(int page);
// The value of the last --lang anywhere on the line, so that the language
// is chosen before any other option is judged.
QString LanguageOption(const QStringList& args);

}  // namespace vormand::cli
