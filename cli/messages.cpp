// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/messages.h"

#include "core/texts/string_table.h"

#include <array>

namespace vormand::cli {

namespace {

// One row of the message table: the Msg it belongs to, then the two null-terminated UTF-16 texts
// that EnglishText and RussianText convert to QString. Rows are plain constants, so the whole
// table and the checks on it are evaluated at compile time.
struct Entry {
    // Lookups never compare this field; they index kTexts by the id's numeric value. It exists so
    // that InOrder can prove each row's position agrees with its id.
    Msg id;
    // %1 to %9 mark where QString::arg inserts values. The Russian text must use the same set of
    // placeholders, which SamePlaceholders enforces at compile time.
    const char16_t* english;
    // The Russian text is chosen by Tr when RussianTexts is true. It may place its placeholders in
    // another order within the sentence, because arg fills them by number, not by where they
    // stand.
    const char16_t* russian;
};

// In the order of Msg.
constexpr Entry kTexts[] = {
    {Msg::SeeHelp, u"(vormand-cli --help shows the usage)", u"(vormand-cli --help покажет, как пользоваться программой)"},
    {Msg::NoCommand, u"no command given", u"не задана команда"},
    {Msg::UnknownCommand, u"unknown command '%1'", u"неизвестная команда «%1»"},
    {Msg::UnknownOption, u"unknown option '%1'", u"неизвестный параметр «%1»"},
    {Msg::UnknownOptionFor, u"unknown option '%1' for %2", u"неизвестный параметр «%1» для команды %2"},
    {Msg::UnexpectedArgument, u"unexpected argument '%1'", u"лишний аргумент «%1»"},
    {Msg::NeedsValue, u"%1 needs a value", u"для %1 нужно значение"},
    {Msg::LangNeeds, u"--lang needs a language", u"для --lang нужен язык"},
    {Msg::TypesNeeds, u"--types needs a list of formats or groups such as jpeg,png or images,documents, or any",
     u"для --types нужен список форматов или групп, например jpeg,png или images,documents, либо any"},
    {Msg::SizeSyntax,
     u"--size needs any, small, medium, large, 0 to 3, or FROM-TO with k, m or g on either bound (such as "
     u"100k-150k or 1m-50m)",
     u"для --size нужно any, small, medium, large, число от 0 до 3 или ОТ-ДО с k, m или g у любой границы "
     u"(например 100k-150k или 1m-50m)"},
    {Msg::SizeTooLarge, u"--size %1: sizes above 8 PiB (2^53 bytes) are not accepted",
     u"--size %1: размеры больше 8 ПиБ (2^53 байт) не принимаются"},
    {Msg::SizeReversed, u"--size %1: FROM is larger than TO", u"--size %1: ОТ больше, чем ДО"},
    {Msg::SearchNeeds, u"--search needs a text", u"для --search нужен текст"},
    {Msg::SortNeeds, u"--sort needs name, format, size or preview", u"для --sort нужно name, format, size или preview"},
    {Msg::CodePageNeeds, u"--codepage needs a code page number such as 437 or 866",
     u"для --codepage нужен номер кодовой страницы, например 437 или 866"},
    {Msg::CodePageUnknown, u"--codepage %1: this system cannot convert from code page %1",
     u"--codepage %1: эта система не умеет преобразовывать текст из кодовой страницы %1"},
    {Msg::PartitionNeeds, u"--partition needs a partition number such as 1 or 5",
     u"для --partition нужен номер раздела, например 1 или 5"},
    {Msg::ToNeeds, u"--to needs a folder", u"для --to нужна папка"},
    {Msg::OnlyNeeds, u"--only needs a list of numbers from the listing such as 0,3,7",
     u"для --only нужен список номеров из списка файлов, например 0,3,7"},
    {Msg::FastFullExclude, u"--fast and --full exclude each other", u"--fast и --full нельзя задать вместе"},
    {Msg::NoSource, u"no SOURCE given", u"не задан ИСТОЧНИК"},
    {Msg::RestoreNeedsTo, u"restore needs --to DIR", u"для restore нужен параметр --to ПАПКА"},
    {Msg::LangUnknown, u"--lang: '%1' names no language; English is used",
     u"--lang: «%1» не называет язык; используется английский"},
    {Msg::LangFileMissing, u"no language file %1 was found; English is used",
     u"файл языка %1 не найден; используется английский"},
    {Msg::LangBrokenLines, u"%1: %2 line(s) could not be read and were skipped",
     u"%1: не удалось прочитать строк: %2, они пропущены"},
    {Msg::LangCannotRead, u"%1: this language file cannot be read (it must be UTF-8 or UTF-16 with a byte-order mark)",
     u"%1: не удалось прочитать файл языка (нужна кодировка UTF-8 или UTF-16 с меткой порядка байтов)"},
    {Msg::StoredLangUnreadable, u"%1 cannot be read (it must be UTF-8 or UTF-16 with a byte-order mark); the built-in "
                                u"texts are used",
     u"не удалось прочитать %1 (нужна кодировка UTF-8 или UTF-16 с меткой порядка байтов); используются встроенные "
     u"тексты"},
    {Msg::SourceNotFound, u"%1: no such device or file", u"%1: нет такого устройства или файла"},
    {Msg::SourceDeviceDenied,
     u"%1: permission denied. Reading a device needs rights: run the command with sudo, or add your user to the "
     u"group that owns the device (usually 'disk': sudo usermod -aG disk $USER, then log in again).",
     u"%1: доступ запрещён. Для чтения устройства нужны права: запустите команду через sudo или добавьте "
     u"пользователя в группу, которой принадлежит устройство (обычно «disk»: sudo usermod -aG disk $USER, затем "
     u"войдите в систему заново)."},
    {Msg::SourceFileDenied,
     u"%1: permission denied. This image file cannot be read by your user: check its permissions and those of "
     u"its folders (ls -l), or make it readable (chmod u+r, or ask its owner).",
     u"%1: доступ запрещён. Этот файл образа недоступен вашему пользователю для чтения: проверьте права на файл и "
     u"его папки (ls -l) или сделайте его доступным для чтения (chmod u+r или попросите владельца)."},
    {Msg::SourceNotAVolume, u"%1: not a block device or a disk image file", u"%1: не блочное устройство и не файл образа диска"},
    {Msg::SourceUnreadable, u"%1: cannot be opened: %2", u"%1: не удалось открыть: %2"},
    {Msg::NoFastScanFileSystem,
     u"%1: holds no file system the fast scan reads (FAT12, FAT16, FAT32, exFAT or NTFS, also in the partitions of a whole disk); the full scan reads any volume",
     u"%1: нет файловой системы, которую читает быстрый поиск (FAT12, FAT16, FAT32, exFAT или NTFS, в том числе в разделах целого диска); полный анализ читает "
     u"любой том"},
    {Msg::FastScanNotForFileSystem, u"%1: the fast scan does not read it; use --full",
     u"%1: быстрый поиск его не читает; используйте --full"},
    {Msg::CannotBeRead, u"%1: cannot be read", u"%1: не удалось прочитать"},
    {Msg::StoppingFullScan, u"stopping the scan; the files found so far are kept",
     u"поиск останавливается; найденные файлы сохраняются в списке"},
    {Msg::StoppingFastScan, u"stopping: the file system's listing ends first",
     u"остановка: сначала закончится чтение записей файловой системы"},
    {Msg::ScanCancelled, u"scan cancelled; nothing is listed", u"поиск отменён; список пуст"},
    {Msg::ScanStopped, u"scan stopped by the user; %1 file(s) found so far",
     u"поиск остановлен пользователем; найдено файлов: %1"},
    {Msg::HiddenByType, u"%1 deleted file(s) of other types hidden: use --types any",
     u"скрыто удалённых файлов других форматов: %1; чтобы увидеть их, используйте --types any"},
    {Msg::HiddenBySize, u"%1 deleted file(s) outside the size range hidden: use --size any",
     u"скрыто удалённых файлов другого размера: %1; чтобы увидеть их, используйте --size any"},
    {Msg::NoDrives, u"no drive with a FAT, exFAT or NTFS file system was found",
     u"не найдено ни одного диска с файловой системой FAT, exFAT или NTFS"},
    {Msg::DrivesHeader, u"DEVICE\tNAME\tFILE SYSTEM\tSPACE", u"УСТРОЙСТВО\tИМЯ\tФАЙЛОВАЯ СИСТЕМА\tМЕСТО"},
    {Msg::FolderColumn, u"Folder", u"Папка"},
    {Msg::JoinedMark, u"joined from pieces", u"собран из частей"},
    {Msg::UnreadSectorsMark, u"touches sectors never read (zeros there)", u"задевает непрочитанные секторы (там нули)"},
    {Msg::DamagedMark, u"damaged", u"повреждён"},
    {Msg::OnVolumeMark, u"on the card", u"есть на карте"},
    {Msg::HiddenOnVolume, u"%1 found file(s) still on the card left out: use --include-live",
     u"не показано найденных файлов, которые ещё есть на карте: %1; чтобы увидеть их, используйте --include-live"},
    {Msg::NamesNeeds, u"--names needs content or plain", u"для --names нужно content или plain"},
    {Msg::StoppingRestore,
     u"stopping: the file being written is removed, the files restored so far are kept",
     u"остановка: файл, который записывается, будет удалён, уже восстановленные файлы сохранятся"},
    {Msg::ToIsFile, u"--to names a file, not a folder: %1", u"--to указывает на файл, а не на папку: %1"},
    {Msg::FolderNotWritable, u"%1: this folder cannot be written", u"%1: в эту папку нельзя записывать"},
    {Msg::TargetOnSource,
     u"%1 lies on the volume being scanned (%2); writing there can overwrite the deleted files that are to be "
     u"restored",
     u"%1 находится на сканируемом томе (%2); запись туда может затереть удалённые файлы, которые нужно "
     u"восстановить"},
    {Msg::TargetMaybeOnSource,
     u"%1 may lie on the volume being scanned (%2): its file system is a FUSE mount whose device cannot be told; "
     u"writing there can overwrite the deleted files that are to be restored",
     u"%1 может находиться на сканируемом томе (%2): это FUSE-монтирование, устройство которого не определить; "
     u"запись туда может затереть удалённые файлы, которые нужно восстановить"},
    {Msg::RestoreThereAnyway, u"Restore there all the same?", u"Всё равно восстановить туда?"},
    {Msg::RefusedOnSource,
     u"nothing was written: choose a folder on another disk with --to (or give --yes to write there all the same)",
     u"ничего не записано: укажите в --to папку на другом диске (или добавьте --yes, чтобы всё равно "
     u"записать туда)"},
    {Msg::NothingToRestore, u"nothing to restore", u"нечего восстанавливать"},
    {Msg::OnlyNotListed,
     u"--only: %1 not in the listing (%2 file(s) listed); scan with the same --types, --size and --search to "
     u"see the numbers",
     u"--only: %1 нет в списке (файлов в списке: %2); номера показывает scan с теми же --types, --size и "
     u"--search"},
    {Msg::RestoringInto, u"Restoring into %1", u"Восстановление в %1"},
    {Msg::CameOutEmpty, u"%1: came out empty", u"%1: файл получился пустым"},
    {Msg::CouldNotBeRestored, u"%1: could not be restored (number %2)", u"%1: не удалось восстановить (номер %2)"},
    {Msg::NameRefusedByTarget, u"%1: the target's file system does not accept this name, even with the characters "
                               u"FAT and exFAT refuse replaced",
     u"%1: файловая система назначения не принимает это имя, даже с заменой символов, недопустимых в FAT и exFAT"},
    {Msg::KeptPartial, u"%1: incomplete, kept as %2 (--keep-partial)",
     u"%1: восстановлен не полностью, сохранён как %2 (--keep-partial)"},
    {Msg::RestoreInterrupted,
     u"restore interrupted: %1 file(s) restored are kept; the file being written was removed",
     u"восстановление прервано: восстановленные файлы (%1) сохранены; файл, который записывался, удалён"},
    {Msg::SomeFailedCount, u"%1 file(s) could not be restored completely", u"не удалось полностью восстановить файлов: %1"},
    {Msg::UnexpectedFailure, u"unexpected failure: %1", u"непредвиденная ошибка: %1"},
    {Msg::UDisksRefused,
     u"%1: UDisks2 was not allowed to open the device for reading (%2). Ask the administrator for the right to "
     u"open disks, run the command with sudo, or --no-udisks to skip UDisks2.",
     u"%1: UDisks2 не разрешено открыть устройство для чтения (%2). Попросите администратора дать право открывать "
     u"диски, запустите команду через sudo или укажите --no-udisks, чтобы обойтись без UDisks2."},
    {Msg::ImageNeedsTarget, u"image needs SOURCE and IMAGE", u"команде image нужны ИСТОЧНИК и ОБРАЗ"},
    {Msg::RetriesNeeds, u"--retries needs a number from 0 to 99", u"для --retries нужно число от 0 до 99"},
    {Msg::ImagingProgressLine, u"%1 of %2 read, %3 unread in %4 areas, %5/s, %6 left",
     u"прочитано %1 из %2, не прочитано %3 в %4 местах, %5/с, осталось %6"},
    {Msg::ImagingResumed, u"resuming the copy from the map %1", u"копирование продолжается по карте %1"},
    {Msg::ImagingAllRead, u"%1: every sector read (%2)", u"%1: прочитаны все секторы (%2)"},
    {Msg::ImagingSomeUnread,
     u"%1: %2 could not be read in %3 areas; they are zeros in the image and listed in %4 (running the command "
     u"again retries them)",
     u"%1: не удалось прочитать %2 в %3 местах; в образе там нули, они перечислены в %4 (повторный запуск команды "
     u"попробует их снова)"},
    {Msg::ImagingInterrupted,
     u"stopped: %1 and %2 go on from here with the same command (or with GNU ddrescue)",
     u"остановлено: %1 и %2 можно продолжить той же командой (или GNU ddrescue)"},
    {Msg::ImageExists, u"%1 exists without its map %2 and is not overwritten: choose another name",
     u"%1 уже есть, но без карты %2, и не будет перезаписан: выберите другое имя"},
    {Msg::ImageMapUnreadable, u"%1 is no map of a copy of this source: %2",
     u"%1 не карта копии этого источника: %2"},
    {Msg::ImageOnSource, u"%1 lies on the source %2: an image is never written onto what it copies",
     u"%1 находится на источнике %2: образ никогда не записывается на копируемый носитель"},
    {Msg::ImageCannotCreate, u"%1: cannot be created: %2", u"%1: не удалось создать: %2"},
    {Msg::ImageWriteFailed, u"%1: writing failed: %2; the copy so far goes on with the same command",
     u"%1: ошибка записи: %2; копирование можно продолжить той же командой"},
    {Msg::WriteImageThereAnyway, u"Write the image there all the same?", u"Всё равно записать образ туда?"},
    {Msg::AnswerYes, u"[yes]", u"[да]"},
    {Msg::AnswerNo, u"[no]", u"[нет]"},
    {Msg::PromptDefaultYes, u"[Y/n]", u"[Д/н]"},
    {Msg::PromptDefaultNo, u"[y/N]", u"[д/Н]"},
    {Msg::Usage,
     u"Usage:\n"
     u"  vormand-cli drives [--json]\n"
     u"  vormand-cli scan SOURCE [--fast|--full] [--types LIST] [--size SIZE]\n"
     u"                  [--sort name|format|size|preview] [--desc] [--search TEXT]\n"
     u"                  [--partition N] [--include-live] [--names content|plain]\n"
     u"                  [--json] [--yes|--no] [--codepage N] [--lang LANG]\n"
     u"  vormand-cli restore SOURCE --to DIR [--fast|--full] [--types LIST] [--size SIZE]\n"
     u"                  [--search TEXT] [--only N,M,...] [--keep-paths] [--flat]\n"
     u"                  [--keep-partial] [--partition N] [--json] [--yes|--no] [--codepage N]\n"
     u"                  [--lang LANG]\n"
     u"  vormand-cli image SOURCE IMAGE [--retries N] [--no-udisks]\n"
     u"  vormand-cli --help\n"
     u"  vormand-cli --version\n"
     u"\n"
     u"SOURCE is a block device, a disk image file or a device the drives command\n"
     u"lists (by path, name or label). It is only ever read.\n"
     u"\n"
     u"  --fast          list the file system's own records of deleted files (default)\n"
     u"  --full          examine every cluster for known file formats\n"
     u"  --types LIST    comma-separated: jpeg png bmp gif tiff psd raw doc rtf xls ppt\n"
     u"                  pdf txt avi mp4 mkv mp3 zip 7z html xml php, the groups images\n"
     u"                  documents multimedia archives other, or any (every file);\n"
     u"                  partition lists the volumes a disk's full scan finds\n"
     u"                  raw covers CR3 CR2 NEF ARW RAF RW2 ORF DNG PEF SRW and more\n"
     u"  --size SIZE     any, small (up to 1 MB), medium (1 to 5 MB), large (from 5 MB),\n"
     u"                  0 to 3 for the same, or FROM-TO with k, m or g on either bound\n"
     u"                  (100k-150k, 1m-50m, 1-5m; no unit: k; TO 0: no upper limit)\n"
     u"  --sort KEY      order of the list; --desc reverses it\n"
     u"  --search TEXT   only files whose name contains TEXT (a deleted FAT short name's\n"
     u"                  lost first letter matches any first letter)\n"
     u"  --include-live  also list what the full scan found in files still on the card\n"
     u"  --names MODE    content (default): name found files by what they hold: a\n"
     u"                  photo's date and camera, a song's artist and title, a\n"
     u"                  document's title; plain: Unnamed and a number\n"
     u"  --to DIR        restore into a new folder \"Vormand - dd.mm.yyyy\" below DIR\n"
     u"  --flat          restore straight into DIR instead\n"
     u"  --only N,M,...  restore only the files with these numbers (the # column of scan)\n"
     u"  --keep-paths    recreate each file's folder path below the restore folder\n"
     u"  --keep-partial  keep files that could not be restored completely as NAME.part\n"
     u"  --yes, --no     answer the questions (full scan offer, warnings) without asking;\n"
     u"                  restoring onto the scanned volume needs --yes\n"
     u"  --partition N   only partition N of a disk or disk image (as Linux numbers\n"
     u"                  them: 1 to 4 primary, 5 up logical); without it every partition\n"
     u"                  is scanned and each file names its partition\n"
     u"  --codepage N    code page of FAT short names (default 437)\n"
     u"  --lang LANG     ru (built-in texts), en, a language name or an .ini file\n"
     u"  --json          one JSON object per line on stdout; messages on stderr\n"
     u"  --no-udisks     do not ask UDisks2 to open a device your user cannot read\n"
     u"\n"
     u"image copies a failing card or disk into IMAGE first (good areas first, then\n"
     u"the failed ones sector by sector, then --retries passes, default 1) and lists\n"
     u"the sectors it could not read in IMAGE.map (GNU ddrescue's mapfile). Ctrl-C\n"
     u"stops it; the same command goes on from there. Scan the image afterwards.\n"
     u"\n"
     u"Exit status: 0 done, 1 refused or failed, 2 bad usage, 3 the source cannot be\n"
     u"opened or holds no supported file system, 4 some files could not be restored\n"
     u"completely, 5 the target folder cannot be written, 6 the language file cannot\n"
     u"be read, 130 interrupted.\n",
     u"Использование:\n"
     u"  vormand-cli drives [--json]\n"
     u"  vormand-cli scan ИСТОЧНИК [--fast|--full] [--types СПИСОК] [--size РАЗМЕР]\n"
     u"                  [--sort name|format|size|preview] [--desc] [--search ТЕКСТ]\n"
     u"                  [--partition N] [--include-live] [--names content|plain]\n"
     u"                  [--json] [--yes|--no] [--codepage N] [--lang ЯЗЫК]\n"
     u"  vormand-cli restore ИСТОЧНИК --to ПАПКА [--fast|--full] [--types СПИСОК]\n"
     u"                  [--size РАЗМЕР] [--search ТЕКСТ] [--only N,M,...] [--keep-paths]\n"
     u"                  [--flat] [--keep-partial] [--partition N] [--json] [--yes|--no]\n"
     u"                  [--codepage N]\n"
     u"                  [--lang ЯЗЫК]\n"
     u"  vormand-cli image ИСТОЧНИК ОБРАЗ [--retries N] [--no-udisks]\n"
     u"  vormand-cli --help\n"
     u"  vormand-cli --version\n"
     u"\n"
     u"ИСТОЧНИК — блочное устройство, файл образа диска или устройство из списка\n"
     u"команды drives (по пути, имени или метке). Источник только читается.\n"
     u"\n"
     u"  --fast          быстрый поиск по записям файловой системы (по умолчанию)\n"
     u"  --full          полный анализ: каждый кластер проверяется на известные форматы\n"
     u"  --types СПИСОК  через запятую: jpeg png bmp gif tiff psd raw doc rtf xls ppt\n"
     u"                  pdf txt avi mp4 mkv mp3 zip 7z html xml php, группы images\n"
     u"                  documents multimedia archives other или any (все файлы);\n"
     u"                  raw — это CR3 CR2 NEF ARW RAF RW2 ORF DNG PEF SRW и другие\n"
     u"  --size РАЗМЕР   any, small (до 1 МБ), medium (от 1 до 5 МБ), large (от 5 МБ),\n"
     u"                  0–3 для того же или ОТ-ДО с k, m или g у любой границы\n"
     u"                  (100k-150k, 1m-50m, 1-5m; без единицы — k; ДО 0 — без предела)\n"
     u"  --sort КЛЮЧ     порядок списка; --desc меняет его на обратный\n"
     u"  --search ТЕКСТ  только файлы, в имени которых есть ТЕКСТ (первая буква\n"
     u"                  короткого имени удалённого файла FAT утрачена: подходит любая)\n"
     u"  --include-live  показать и найденное полным анализом в файлах, которые ещё\n"
     u"                  есть на карте\n"
     u"  --names РЕЖИМ   content (по умолчанию): называть найденные файлы по\n"
     u"                  содержимому: снимки по дате и камере, музыку по исполнителю и\n"
     u"                  названию, документы по заголовку; plain: Без имени\n"
     u"  --to ПАПКА      восстановить в новую папку «Vormand - дд.мм.гггг» внутри ПАПКИ\n"
     u"  --flat          восстановить прямо в ПАПКУ\n"
     u"  --only N,M,...  восстановить только файлы с этими номерами (столбец # команды scan)\n"
     u"  --keep-paths    воссоздать папки каждого файла внутри папки восстановления\n"
     u"  --keep-partial  сохранить не полностью восстановленные файлы как ИМЯ.part\n"
     u"  --yes, --no     ответить на вопросы (полный анализ, предупреждения) без запроса;\n"
     u"                  для восстановления на сканируемый том нужен --yes\n"
     u"  --partition N   только раздел N диска или образа диска (номера как в Linux:\n"
     u"                  1–4 основные, от 5 логические); без него читаются все разделы\n"
     u"                  и у каждого файла указан его раздел\n"
     u"  --codepage N    кодовая страница коротких имён FAT (по умолчанию 437)\n"
     u"  --lang ЯЗЫК     ru (встроенные тексты), en, название языка или файл .ini\n"
     u"  --json          по одному объекту JSON в строке на stdout; сообщения на stderr\n"
     u"  --no-udisks     не просить UDisks2 открыть устройство, недоступное пользователю\n"
     u"\n"
     u"image сначала копирует сбойную карту или диск в ОБРАЗ (сначала целые области,\n"
     u"потом сбойные по секторам, потом --retries повторов, по умолчанию 1) и\n"
     u"перечисляет непрочитанные секторы в ОБРАЗ.map (карта GNU ddrescue). Ctrl-C\n"
     u"останавливает копирование; та же команда продолжит его. Затем сканируйте образ.\n"
     u"\n"
     u"Код завершения: 0 готово, 1 отказ или ошибка, 2 неверные параметры, 3 источник\n"
     u"не открывается или на нём нет поддерживаемой файловой системы, 4 некоторые файлы\n"
     u"не удалось восстановить полностью, 5 в папку назначения нельзя записывать, 6 не\n"
     u"удалось прочитать файл языка, 130 прервано.\n"},
};
// Together with InOrder, this makes the table a dense array indexed by Msg, with one row for each
// value from 0 to Msg::Count minus one. A Msg added without a row, or a row added without a Msg,
// fails to compile here.
static_assert(std::size(kTexts) == static_cast<size_t>(Msg::Count));

// Checks that row i carries the Msg whose value is i. This is what lets EnglishText and
// RussianText index kTexts by casting the id instead of searching for it.
constexpr bool InOrder() {
    // Runs at compile time over every row; the first row whose id differs from its index makes the
    // whole check false.
    for (size_t i = 0; i < std::size(kTexts); ++i)
        if (static_cast<size_t>(kTexts[i].id) != i) return false;
    // Reached only when every row sits at the index of its own Msg, which is the property
    // EnglishText, RussianText and Tr rely on.
    return true;
}
// A failure here means a row sits away from its enumerator's position in Msg. The size check above
// still passes when two rows are swapped, which is why both checks are needed.
static_assert(InOrder(), "the table follows the order of Msg");

// The %1..%9 a text uses, as bits.
constexpr unsigned Placeholders(const char16_t* text) {
    // Bit n is set when %n occurs, for n from 1 to 9, so bit 0 is never used. For example, "%1:
    // cannot be opened: %2" gives bits 1 and 2, the value 6. A text that uses %1 twice, as
    // CodePageUnknown does, sets bit 1 only once, so repeats do not count.
    unsigned bits = 0;
    // The loop stops at the terminator. text[1] may be that terminator when % is the last
    // character; the digit test then fails and nothing is set.
    for (; *text; ++text)
        if (text[0] == u'%' && text[1] >= u'1' && text[1] <= u'9') bits |= 1u << (text[1] - u'0');
    // A text with no placeholder, such as the usage text, gives 0, and its other column must then
    // give 0 as well.
    return bits;
}

// Compares the placeholder sets of the two columns row by row. Because only the set is compared, a
// text may repeat a placeholder or move it, but it may not drop or add one. If it did, the same
// chain of arg calls would fill different slots in each language.
constexpr bool SamePlaceholders() {
    // For example, ImagingProgressLine takes six values, %1 to %6, in both languages. Both columns
    // give bits 1 to 6, the value 126, so the row passes.
    for (const Entry& entry : kTexts)
        if (Placeholders(entry.english) != Placeholders(entry.russian)) return false;
    return true;
}
static_assert(SamePlaceholders(), "both texts of a message take the same arguments");

}  // namespace

// Decides which column Tr reads. The Russian column is used when Localization holds no language
// file, or when the loaded file's language number is 5; any other loaded file selects the English
// column.
bool RussianTexts() {
    // Read afresh on every call, so a language applied after an earlier lookup changes the answer
    // for the next one.
    const Localization& l10n = Localization::Instance();
    // LanguageNumber is consulted only when a file is loaded. A file with any number other than 5
    // gets the English column, even when it holds a third language whose texts this table does not
    // have.
    return !l10n.HasFile() || l10n.LanguageNumber() == 5;
}

// id must be a real message below Msg::Count, because the cast index is not range-checked. The
// literal is read up to its terminator and converted into a new QString on each call.
QString EnglishText(Msg id) { return QString::fromUtf16(kTexts[static_cast<size_t>(id)].english); }
// Same lookup for the Russian column; the static_asserts above guarantee the row at this index
// belongs to id.
QString RussianText(Msg id) { return QString::fromUtf16(kTexts[static_cast<size_t>(id)].russian); }

// Returns a reference into one of two tables that are built once and kept for the whole run, so a
// caller may hold the reference and repeated lookups copy nothing. Which table is used is decided
// afresh on each call by RussianTexts.
const QString& Tr(Msg id) {
    // Converts every row of one column into a QString, indexed by Msg value just like kTexts, so
    // later lookups need no conversion from UTF-16 literals.
    static const auto build = [](bool russian) {
        // Sized by Msg::Count, which the static_assert above ties to the length of kTexts, so
        // every row has a slot.
        std::array<QString, static_cast<size_t>(Msg::Count)> texts;
        // Walks the Msg values from 0 to Count minus one in order; InOrder guarantees these are
        // exactly the table's ids.
        for (size_t i = 0; i < texts.size(); ++i)
            texts[i] = russian ? RussianText(static_cast<Msg>(i)) : EnglishText(static_cast<Msg>(i));
        // Returned by value into the statics below; the lambda runs only while those statics are
        // being initialised.
        return texts;
    };
    // Function-local statics are built on the first call to Tr, and only once even if several
    // threads make that first call together. Both tables are built then, so a later change of
    // language costs nothing.
    static const auto english = build(false);
    // Built even in a run that only ever shows English, because the choice can change after the
    // first call and both tables must already exist.
    static const auto russian = build(true);
    // RussianTexts is asked on every call, not cached, so a later change to the loaded language
    // file takes effect on the next lookup.
    return (RussianTexts() ? russian : english)[static_cast<size_t>(id)];
}

}  // namespace vormand::cli
