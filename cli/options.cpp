// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options.h"

#include "cli/messages.h"
#include "core/wizard/size_range.h"

#include <iconv.h>

#include <string>

namespace vormand::cli {

using namespace Qt::StringLiterals;

// This form drops the "partition" item: it parses into a local flag that is then discarded, so
// "jpg,partition" still succeeds but asks for no volumes.
bool ParseTypes(const QString& text, FormatChoices& formats, bool& any) {
    bool partitions = false;
    return ParseTypes(text, formats, any, partitions);
}

// Builds the choice in a local set and writes formats and any only after every item has matched,
// so a bad list leaves the caller's formats as they were. The partitions flag, though, is set as
// soon as its item is read, even if a later item fails. Example: "jpg, images" checks Jpeg through
// its alias and every format in the Images group.
bool ParseTypes(const QString& text, FormatChoices& formats, bool& any, bool& partitions) {
    FormatChoices chosen;
    chosen.checked.fill(false);
    bool anyChosen = false;
    const QStringList items = text.split(u',', Qt::SkipEmptyParts);
    // An empty text, or one made only of commas, gives no items once empty parts are skipped, so
    // it is rejected.
    if (items.isEmpty()) return false;
    for (const QString& raw : items) {
        // Case and surrounding spaces are ignored, so " JPG " matches as "jpg" does.
        const QString item = raw.trimmed().toLower();
        if (item == u"any" || item == u"all") {
            anyChosen = true;
            continue;
        }
        if (item == u"partition" || item == u"partitions") {
            partitions = true;
            continue;
        }
        bool matched = false;
        // One item can check many formats. Each format is tested against its own key, its alias,
        // its group's key, and the words "media" and "pictures" for the Multimedia and Images
        // groups.
        for (int i = 0; i < kFormatCount; ++i) {
            const Format format = static_cast<Format>(i);
            const bool alias = (format == Format::Jpeg && item == u"jpg") || (format == Format::Tiff && item == u"tif") ||
                               (format == Format::Html && item == u"htm");
            if (item == FormatKey(format) || alias || item == FormatGroupKey(GroupOf(format)) ||
                (item == u"media" && GroupOf(format) == FormatGroup::Multimedia) ||
                (item == u"pictures" && GroupOf(format) == FormatGroup::Images)) {
                chosen.Set(format, true);
                matched = true;
            }
        }
        // One unknown word rejects the whole list.
        if (!matched) return false;
    }
    // "any" wins wherever it stands: "jpg,any" and "any,jpg" both check every format.
    if (anyChosen) chosen.checked.fill(true);
    formats = chosen;
    any = anyChosen;
    return true;
}

// The size is written only when parsing succeeds. On an error it keeps its old value, and the
// error goes back so the caller can choose the message.
SizeRangeError ParseSize(const QString& text, SizeChoice& size) {
    const SizeRangeResult result = ParseSizeRange(text);
    if (result.error == SizeRangeError::None) size = result.choice;
    return result.error;
}

// Probes by opening a conversion from "CP<page>" to UTF-16LE; for example, 1252 becomes "CP1252".
// iconv_open returns (iconv_t)-1 when the pair is unsupported, and a descriptor that opens is
// closed straight away.
bool CodePageKnown(int page) {
    const std::string name = "CP" + std::to_string(page);
    const iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

// Looks at every pair of words, so a later --lang replaces an earlier one. A --lang at the very
// end, with no word after it, is ignored because the loop needs i + 1 < size.
QString LanguageOption(const QStringList& args) {
    QString language;
    for (qsizetype i = 0; i + 1 < args.size(); ++i)
        if (args.at(i) == u"--lang") language = args.at(++i);
    return language;
}

namespace {

// Each comma-separated piece must be a whole number no larger than 0xFFFFFFFF. A trailing comma,
// as in "3,", fails the same way an empty middle piece does. Duplicates collapse in the set, so
// "2,2" gives one index.
bool ParseIndexList(const QString& text, std::set<uint32_t>& out) {
    // "1,,2" is a slip of the finger, not a list of two.
    const QStringList parts = text.split(u',');
    for (const QString& part : parts) {
        bool ok = false;
        const qulonglong value = part.trimmed().toULongLong(&ok);
        if (!ok || value > 0xFFFFFFFFull) return false;
        out.insert(static_cast<uint32_t>(value));
    }
    return true;
}

}  // namespace

// Works in phases: global options before the command, then the command word, then that command's
// options and positionals, and last the checks between options. It stops at the first error, so
// options may already be partly filled when a message comes back.
std::optional<QString> ParseOptions(const QStringList& args, Options& options) {
    qsizetype i = 0;
    // Options that come before the command.
    while (i < args.size() && args.at(i).startsWith(u"-")) {
        const QString& arg = args.at(i);
        if (arg == u"--help" || arg == u"-h") {
            options.help = true;
            return std::nullopt;
        }
        if (arg == u"--version") {
            options.version = true;
            return std::nullopt;
        }
        if (arg == u"--lang" && i + 1 < args.size()) {
            options.language = args.at(i + 1);
            i += 2;
            continue;
        }
        // Any other dash word before the command is rejected here, including --json, which is
        // accepted only after the command.
        return Tr(StringId::CLI_UNKNOWN_OPTION).arg(arg);
    }
    if (i >= args.size()) return Tr(StringId::CLI_NO_COMMAND);
    options.command = args.at(i++);
    if (options.command == u"help") {
        options.help = true;
        return std::nullopt;
    }
    const bool isScan = options.command == u"scan";
    const bool isRestore = options.command == u"restore";
    const bool isImage = options.command == u"image";
    // "drives" is accepted but takes only --help, --json and --lang; any positional word after it
    // is reported as unexpected.
    if (!isScan && !isRestore && !isImage && options.command != u"drives")
        return Tr(StringId::CLI_UNKNOWN_COMMAND).arg(options.command);

    bool fastGiven = false;
    bool fullGiven = false;
    bool yesGiven = false;
    bool noGiven = false;
    for (; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // Takes the next word as the option's value and moves i past it. It fails only at the end
        // of the line, so a following word that starts with a dash is still taken as the value.
        auto value = [&](QString& into) {
            if (i + 1 >= args.size()) return false;
            into = args.at(++i);
            return true;
        };
        const bool scanning = isScan || isRestore;
        QString text;
        // --help after the command does not stop the loop, so a bad option later on is still
        // reported.
        if (arg == u"--help" || arg == u"-h") {
            options.help = true;
        } else if (arg == u"--json") {
            options.json = true;
        } else if (arg == u"--lang") {
            if (!value(options.language)) return Tr(StringId::CLI_LANG_NEEDS);
        } else if (scanning && arg == u"--fast") {
            fastGiven = true;
            options.full = false;
        } else if (scanning && arg == u"--full") {
            fullGiven = true;
            options.full = true;
        } else if (scanning && arg == u"--types") {
            if (!value(text) || !ParseTypes(text, options.formats, options.anyType, options.partitionsAsFiles))
                return Tr(StringId::CLI_TYPES_NEEDS);
            options.typesGiven = true;
        } else if (scanning && arg == u"--size") {
            if (!value(text)) return Tr(StringId::CLI_SIZE_SYNTAX);
            switch (ParseSize(text, options.size)) {
            case SizeRangeError::None: break;
            case SizeRangeError::Syntax: return Tr(StringId::CLI_SIZE_SYNTAX);
            case SizeRangeError::TooLarge: return Tr(StringId::CLI_SIZE_TOO_LARGE).arg(text);
            case SizeRangeError::Reversed: return Tr(StringId::CLI_SIZE_REVERSED).arg(text);
            }
            options.sizeGiven = true;
        } else if (scanning && arg == u"--names") {
            if (!value(text)) return Tr(StringId::CLI_NAMES_NEEDS);
            const QString key = text.trimmed().toLower();
            if (key != u"content" && key != u"plain") return Tr(StringId::CLI_NAMES_NEEDS);
            options.contentNames = key == u"content";
        } else if (scanning && arg == u"--include-live") {
            options.includeLive = true;
        } else if (scanning && arg == u"--search") {
            if (!value(options.search)) return Tr(StringId::CLI_SEARCH_NEEDS);
        } else if (isScan && arg == u"--sort") {
            if (!value(text)) return Tr(StringId::CLI_SORT_NEEDS);
            const QString key = text.trimmed().toLower();
            if (key == u"name") options.sort = SortOrder::ByName;
            else if (key == u"format") options.sort = SortOrder::ByFormat;
            else if (key == u"size") options.sort = SortOrder::BySize;
            else if (key == u"preview") options.sort = SortOrder::ByPreview;
            else return Tr(StringId::CLI_SORT_NEEDS);
        } else if (isScan && arg == u"--desc") {
            options.descending = true;
        } else if ((scanning || isImage) && arg == u"--yes") {
            options.answer = Answer::Yes;
            yesGiven = true;
        } else if ((scanning || isImage) && arg == u"--no") {
            options.answer = Answer::No;
            noGiven = true;
        } else if (scanning && arg == u"--codepage") {
            bool ok = false;
            const int page = value(text) ? text.toInt(&ok) : 0;
            if (!ok || page <= 0 || page > 65535) return Tr(StringId::CLI_CODE_PAGE_NEEDS);
            if (!CodePageKnown(page)) return Tr(StringId::CLI_CODE_PAGE_UNKNOWN).arg(page);
            options.codePage = page;
        } else if (scanning && arg == u"--partition") {
            bool ok = false;
            const int number = value(text) ? text.toInt(&ok) : 0;
            if (!ok || number <= 0 || number > 9999) return Tr(StringId::CLI_PARTITION_NEEDS);
            options.partition = number;
        } else if (isRestore && arg == u"--to") {
            // An empty value is rejected here, and a repeated --to replaces the earlier one.
            if (!value(options.targetDir) || options.targetDir.isEmpty()) return Tr(StringId::CLI_TO_NEEDS);
        } else if (isRestore && arg == u"--keep-paths") {
            options.keepPaths = true;
        } else if (isRestore && arg == u"--flat") {
            options.flat = true;
        } else if (isRestore && arg == u"--keep-partial") {
            options.keepPartial = true;
        } else if (isRestore && arg == u"--only") {
            // A fresh set for each --only, so a repeated --only replaces the earlier list instead
            // of merging with it.
            std::set<uint32_t> indexes;
            if (!value(text) || !ParseIndexList(text, indexes))
                return Tr(StringId::CLI_ONLY_NEEDS);
            options.only = std::move(indexes);
        } else if ((scanning || isImage) && arg == u"--no-udisks") {
            options.noUdisks = true;
        } else if (isImage && arg == u"--retries") {
            bool ok = false;
            // The -1 default only fills the failed case. Accepted counts run from 0 to 99, and 0
            // is allowed.
            const int number = value(text) ? text.toInt(&ok) : -1;
            if (!ok || number < 0 || number > 99) return Tr(StringId::CLI_RETRIES_NEEDS);
            options.retries = number;
        } else if (arg.startsWith(u"-") && arg.size() > 1) {
            return Tr(StringId::CLI_UNKNOWN_OPTION_FOR).arg(arg, options.command);
        } else if ((scanning || isImage) && options.source.isEmpty()) {
            options.source = arg;
        } else if (isImage && options.imagePath.isEmpty()) {
            options.imagePath = arg;
        } else {
            return Tr(StringId::CLI_UNEXPECTED_ARGUMENT).arg(arg);
        }
    }
    // With help asked, the required-argument checks are skipped, so "restore --help" works without
    // a source or --to.
    if (options.help) return std::nullopt;
    if (fastGiven && fullGiven) return Tr(StringId::CLI_FAST_FULL_EXCLUDE);
    if (yesGiven && noGiven) return Tr(StringId::CLI_YES_NO_EXCLUDE);
    // drives needs no source, so it is left out of this check.
    if ((isScan || isRestore) && options.source.isEmpty()) return Tr(StringId::CLI_NO_SOURCE);
    if (isRestore && options.targetDir.isEmpty()) return Tr(StringId::CLI_RESTORE_NEEDS_TO);
    if (isImage && (options.source.isEmpty() || options.imagePath.isEmpty())) return Tr(StringId::CLI_IMAGE_NEEDS_TARGET);
    return std::nullopt;
}

}  // namespace vormand::cli
