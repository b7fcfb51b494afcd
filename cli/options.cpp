#include "cli/options.h"

#include <QRegularExpression>

namespace vormand::cli {

using namespace Qt::StringLiterals;

const char kUsage[] =
    "Usage:\n"
    "  vormand-cli drives [--json]\n"
    "  vormand-cli scan SOURCE [--fast|--full] [--types LIST] [--size SIZE]\n"
    "                  [--sort name|format|size|preview] [--desc] [--search TEXT]\n"
    "                  [--json] [--yes|--no] [--codepage N] [--lang LANG]\n"
    "  vormand-cli restore SOURCE --to DIR [--fast|--full] [--types LIST] [--size SIZE]\n"
    "                  [--search TEXT] [--only I,J,...] [--keep-paths] [--flat]\n"
    "                  [--json] [--yes|--no] [--codepage N] [--lang LANG]\n"
    "  vormand-cli --help\n"
    "\n"
    "SOURCE is a block device, a disk image file or a device the drives command\n"
    "lists (by path, name or label). It is only ever read.\n"
    "\n"
    "  --fast          list the file system's own records of deleted files (default)\n"
    "  --full          examine every cluster for known file formats\n"
    "  --types LIST    comma-separated: jpeg png bmp gif tiff psd raw doc rtf xls ppt\n"
    "                  pdf txt avi mp4 mkv mp3 zip 7z html xml php, the groups images\n"
    "                  documents multimedia archives other, or any (every file)\n"
    "  --size SIZE     any, small (up to 1 MB), medium (1 to 5 MB), large (from 5 MB),\n"
    "                  0 to 3 for the same, or FROM-TO with k, m or g (TO 0: no limit)\n"
    "  --sort KEY      order of the list; --desc reverses it\n"
    "  --search TEXT   only files whose name contains TEXT\n"
    "  --to DIR        restore into a new folder \"Vormand - dd.mm.yyyy\" below DIR\n"
    "  --flat          restore straight into DIR instead\n"
    "  --only I,J,...  restore only the files with these engine indexes\n"
    "  --keep-paths    recreate each file's folder path below the restore folder\n"
    "  --yes, --no     answer the questions (full scan offer, warnings) without asking\n"
    "  --codepage N    code page of FAT short names (default 437)\n"
    "  --lang LANG     ru (built-in texts), en, a language name or an .ini file\n"
    "  --json          one JSON object per line on stdout; messages on stderr\n"
    "\n"
    "Exit status: 0 done, 2 bad usage, 3 the source cannot be opened or holds no\n"
    "supported file system, 4 some files could not be restored, 5 the target folder\n"
    "cannot be written, 6 the language file cannot be read, 130 interrupted.\n";

bool ParseTypes(const QString& text, FormatChoices& formats, bool& any) {
    FormatChoices chosen;
    chosen.checked.fill(false);
    bool anyChosen = false;
    const QStringList items = text.split(u',', Qt::SkipEmptyParts);
    if (items.isEmpty()) return false;
    for (const QString& raw : items) {
        const QString item = raw.trimmed().toLower();
        if (item == u"any" || item == u"all") {
            anyChosen = true;
            continue;
        }
        bool matched = false;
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
        if (!matched) return false;
    }
    if (anyChosen) chosen.checked.fill(true);
    formats = chosen;
    any = anyChosen;
    return true;
}

bool ParseSize(const QString& text, SizeChoice& size) {
    const QString value = text.trimmed().toLower();
    const QStringList named = {u"any"_s, u"small"_s, u"medium"_s, u"large"_s};
    if (const qsizetype item = named.indexOf(value); item >= 0) {
        size.item = static_cast<int>(item);
        return true;
    }
    static const QRegularExpression itemPattern(u"^[0-3]$"_s);
    if (itemPattern.match(value).hasMatch()) {
        size.item = value.toInt();
        return true;
    }
    static const QRegularExpression rangePattern(u"^(\\d{1,12})-(\\d{1,12})([kmg]?)$"_s);
    const QRegularExpressionMatch match = rangePattern.match(value);
    if (!match.hasMatch()) return false;
    size.item = 4;
    size.start = match.captured(1).toLongLong();
    size.end = match.captured(2).toLongLong();
    const QString unit = match.captured(3);
    size.unitItem = unit == u"g" ? 2 : unit == u"m" ? 1 : 0;
    return true;
}

namespace {

bool ParseIndexList(const QString& text, std::set<uint32_t>& out) {
    const QStringList parts = text.split(u',', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return false;
    for (const QString& part : parts) {
        bool ok = false;
        const qulonglong value = part.trimmed().toULongLong(&ok);
        if (!ok || value > 0xFFFFFFFFull) return false;
        out.insert(static_cast<uint32_t>(value));
    }
    return true;
}

}  // namespace

std::optional<QString> ParseOptions(const QStringList& args, Options& options) {
    qsizetype i = 0;
    // Options that come before the command.
    while (i < args.size() && args.at(i).startsWith(u"-")) {
        const QString& arg = args.at(i);
        if (arg == u"--help" || arg == u"-h") {
            options.help = true;
            return std::nullopt;
        }
        if (arg == u"--lang" && i + 1 < args.size()) {
            options.language = args.at(i + 1);
            i += 2;
            continue;
        }
        return u"unknown option '%1'"_s.arg(arg);
    }
    if (i >= args.size()) return u"no command given"_s;
    options.command = args.at(i++);
    if (options.command == u"help") {
        options.help = true;
        return std::nullopt;
    }
    const bool isScan = options.command == u"scan";
    const bool isRestore = options.command == u"restore";
    if (!isScan && !isRestore && options.command != u"drives")
        return u"unknown command '%1'"_s.arg(options.command);

    bool fastGiven = false;
    bool fullGiven = false;
    for (; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        auto value = [&](QString& into) {
            if (i + 1 >= args.size()) return false;
            into = args.at(++i);
            return true;
        };
        const bool scanning = isScan || isRestore;
        QString text;
        if (arg == u"--help" || arg == u"-h") {
            options.help = true;
        } else if (arg == u"--json") {
            options.json = true;
        } else if (arg == u"--lang") {
            if (!value(options.language)) return u"--lang needs a language"_s;
        } else if (scanning && arg == u"--fast") {
            fastGiven = true;
            options.full = false;
        } else if (scanning && arg == u"--full") {
            fullGiven = true;
            options.full = true;
        } else if (scanning && arg == u"--types") {
            if (!value(text) || !ParseTypes(text, options.formats, options.anyType))
                return u"--types needs a list of formats or groups such as jpeg,png or images,documents, or any"_s;
            options.typesGiven = true;
        } else if (scanning && arg == u"--size") {
            if (!value(text) || !ParseSize(text, options.size))
                return u"--size needs any, small, medium, large, 0 to 3, or FROM-TO with k, m or g (such as 1-5m)"_s;
            options.sizeGiven = true;
        } else if (scanning && arg == u"--search") {
            if (!value(options.search)) return u"--search needs a text"_s;
        } else if (isScan && arg == u"--sort") {
            if (!value(text)) return u"--sort needs name, format, size or preview"_s;
            const QString key = text.trimmed().toLower();
            if (key == u"name") options.sort = SortOrder::ByName;
            else if (key == u"format") options.sort = SortOrder::ByFormat;
            else if (key == u"size") options.sort = SortOrder::BySize;
            else if (key == u"preview") options.sort = SortOrder::ByPreview;
            else return u"--sort needs name, format, size or preview"_s;
        } else if (isScan && arg == u"--desc") {
            options.descending = true;
        } else if (scanning && arg == u"--yes") {
            options.answer = Answer::Yes;
        } else if (scanning && arg == u"--no") {
            options.answer = Answer::No;
        } else if (scanning && arg == u"--codepage") {
            bool ok = false;
            const int page = value(text) ? text.toInt(&ok) : 0;
            if (!ok || page <= 0 || page > 65535) return u"--codepage needs a code page number such as 437 or 866"_s;
            options.codePage = page;
        } else if (isRestore && arg == u"--to") {
            if (!value(options.targetDir) || options.targetDir.isEmpty()) return u"--to needs a folder"_s;
        } else if (isRestore && arg == u"--keep-paths") {
            options.keepPaths = true;
        } else if (isRestore && arg == u"--flat") {
            options.flat = true;
        } else if (isRestore && arg == u"--only") {
            std::set<uint32_t> indexes;
            if (!value(text) || !ParseIndexList(text, indexes))
                return u"--only needs a list of engine indexes such as 0,3,7"_s;
            options.only = std::move(indexes);
        } else if (arg.startsWith(u"-") && arg.size() > 1) {
            return u"unknown option '%1' for %2"_s.arg(arg, options.command);
        } else if (scanning && options.source.isEmpty()) {
            options.source = arg;
        } else {
            return u"unexpected argument '%1'"_s.arg(arg);
        }
    }
    if (options.help) return std::nullopt;
    if (fastGiven && fullGiven) return u"--fast and --full exclude each other"_s;
    if ((isScan || isRestore) && options.source.isEmpty()) return u"no SOURCE given"_s;
    if (isRestore && options.targetDir.isEmpty()) return u"restore needs --to DIR"_s;
    return std::nullopt;
}

}  // namespace vormand::cli
