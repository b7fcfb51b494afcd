// SPDX-License-Identifier: GPL-3.0-or-later
// Every text the program sets at run time, with its built-in text.
// The fixed entries come first; no language file changes them. The
// localised entries follow in loading order; a language file replaces them
// through section "VERSION131", keyed by the id.
#pragma once

// X(id, built-in text)
#define VORMAND_FIXED_STRINGS(X)                                                              \
    X(PRODUCT_NAME, "Vormand")                                                                \
    X(URL_SITE, "https://vormand.zorv-software.example/")                                     \
    X(URL_SUPPORT, "https://vormand.zorv-software.example/support/")                          \
    X(URL_CHECK_UPDATES, "https://vormand.zorv-software.example/check-updates/")              \
    X(URL_TUTORIAL, "https://vormand.zorv-software.example/help/")                            \
    X(URL_UPDATE_LIST, "https://updates.zorv-software.example/vormand/updates.dat")           \
    X(URL_DOWNLOAD, "https://vormand.zorv-software.example/download/")                        \
    X(URL_WELCOME, "https://vormand.zorv-software.example/welcome/")                          \
    X(URL_NEW_FEATURES, "https://vormand.zorv-software.example/whats-new/")                   \
    X(URL_THANK_YOU, "https://vormand.zorv-software.example/thank-you/")                      \
    X(URL_TESTIMONIAL, "https://vormand.zorv-software.example/review/")                       \
    X(URL_FEATURE_REQUEST, "https://vormand.zorv-software.example/suggest/")                  \
    X(URL_NEWS_FILE, "https://news.zorv-software.example/news.dat")                           \
    X(URL_NEWS_PICTURE, "https://news.zorv-software.example/news.png")                        \
    X(URL_NEWS_PAGE, "https://news.zorv-software.example/news/[id]/?utm_source=softnews&utm_medium=[soft]") \
    X(CAPTION_NEWS_WINDOW, "Zorv Software News")                                              \
    X(CAPTION_NEWS_CHECK, "Learn about new releases and special offers")                      \
    X(CAPTION_NEWS_CLOSE, "Close")

// X(id, built-in text) like the fixed list, but these built-in texts are Russian, and each id is a
// key of its own. Entries that share a text, such as CAPTION_CLOSE and CAPTION_DLG_CLOSE, can
// still be given different replacements. Most placeholders are printf-style %d and %s;
// MSG_CANNOT_OPEN uses %1 instead. Line breaks inside a text are written as \r\n. Some texts begin
// or end with a space, as in " мм." and "Файловая система: ", and since values are read untrimmed,
// a replacement keeps whatever spaces its language file gives it.
#define VORMAND_LOCALISED_STRINGS(X)                                                          \
    X(MSG_ERR_NOT_CHECK_UPDATES, "Не удалось проверить обновления...")                        \
    X(MSG_INF_NONE_NEW_VERSION, "Вы используете самую последнюю версию.")                     \
    X(CAPTION_VERSION, "Версия")                                                              \
    X(CAPTION_AUTHOR, "Авторские права")                                                      \
    X(CAPTION_CLOSE, "Закрыть")                                                               \
    X(CAPTION_UPDATES_DOWNLOAD, "Скачать обновление")                                         \
    X(CAPTION_UPDATES_NEW_FEATURES, "Узнать больше")                                          \
    X(CAPTION_FILESYSTEMNAME, "Файловая система: ")                                           \
    X(CAPTION_GB, "ГБ")                                                                       \
    X(CAPTION_MB, "МБ")                                                                       \
    X(CAPTION_KB, "КБ")                                                                       \
    X(CAPTION_BB, "Б")                                                                        \
    X(CAPTION_NEXT, "ДАЛЕЕ")                                                                  \
    X(CAPTION_SCAN, "СКАНИРОВАТЬ")                                                            \
    X(CAPTION_CANCEL, "ОТМЕНА")                                                               \
    X(CAPTION_RESTORE, "ВОССТАНОВИТЬ")                                                        \
    X(CAPTION_UPLOAD, "ЗАГРУЗИТЬ")                                                            \
    X(CAPTION_BURN, "ЗАПИСАТЬ")                                                               \
    X(CAPTION_NEW_SEARCH, "НОВЫЙ ПОИСК")                                                      \
    X(CAPTION_BACK, "НАЗАД")                                                                  \
    X(CAPTION_VIEW, "ПРОСМОТР")                                                               \
    X(CAPTION_CLOSE_BUTTON, "ЗАКРЫТЬ")                                                        \
    X(CAPTION_VOLUMENAMEUSB, "Съемный диск")                                                  \
    X(CAPTION_VOLUMENAMELOCAL, "Локальный диск")                                              \
    X(CAPTION_SEARCHRESULT, "Найдено файлов: %d, выбрано: %d")                                \
    X(CAPTION_SEARCHRESULT_NO_SELECT, "Найдено файлов: %d")                                   \
    X(CAPTION_ORIENTTIME, "Осталось времени: ")                                               \
    X(CAPTION_LEFTTIME, "Прошло времени: ")                                                   \
    X(CAPTION_FILENAME, "Имя файла")                                                          \
    X(CAPTION_FILESIZE, "Размер")                                                             \
    X(CAPTION_FILEEXT, "Формат")                                                              \
    X(CAPTION_ALL_FILTR, "Не задана")                                                         \
    X(CAPTION_FILTR_NO_FORMAT, "Форматы не выбраны")                                          \
    X(CAPTION_UNNAMED, "Unnamed")                                                             \
    X(CAPTION_NO_FOLDER, "Не определен")                                                      \
    X(CAPTION_FORMATS_DOC, "Документы")                                                       \
    X(CAPTION_FORMATS_IMG, "Изображения")                                                     \
    X(CAPTION_FORMATS_MEDIA, "Мультимедиа")                                                   \
    X(CAPTION_FORMATS_ARCHIVES, "Архивы")                                                     \
    X(CAPTION_OTHER_FORMATS, "Прочее")                                                        \
    X(CAPTION_FILE_INTEGRITY, "Верояность восстановления")                                    \
    X(CAPTION_EXIF_CAMERAMAKE, "Камера")                                                      \
    X(CAPTION_EXIF_CAMERAMODEL, "Модель")                                                     \
    X(CAPTION_EXIF_DATETIME, "Дата")                                                          \
    X(CAPTION_EXIF_FOCALLENGTH, "Фокусное расстояние")                                        \
    X(CAPTION_EXIF_FOCALLENGTH_MM, " мм.")                                                    \
    X(CAPTION_FILE_ENDING_1, "файлов")                                                        \
    X(CAPTION_FILE_ENDING_2, "файл")                                                          \
    X(CAPTION_FILE_ENDING_3, "файла")                                                         \
    X(CAPTION_FIND_ENDING_1_1, "Восстановлено")                                               \
    X(CAPTION_FIND_ENDING_1_2, "Восстановлен")                                                \
    X(CAPTION_FIND_ENDING_1_3, "Восстановлено")                                               \
    X(CAPTION_SELECT_FOLDER, "УКАЖИТЕ ПАПКУ ДЛЯ ВОССТАНОВЛЕНИЯ ФАЙЛОВ")                       \
    X(CAPTION_SELECT_TEMP_FOLDER, "Укажите папку для хранения временных файлов:")             \
    X(CAPTION_RESTORED_SUMMARY_SIZE, "%s %d %s, общим размером %s")                           \
    X(CAPTION_FINAL_OPEN_FOLDER, "ОТКРЫТЬ ПАПКУ С ФАЙЛАМИ")                                   \
    X(CAPTION_FINAL_OPEN_FTP, "ПЕРЕЙТИ НА FTP-СЕРВЕР")                                        \
    X(CAPTION_FTP_CONNECT, "Подключение к серверу ")                                          \
    X(CAPTION_FTP_CONNECT1, "Успешное подключение")                                           \
    X(CAPTION_FTP_CONNECT2, "Переход в выбранную папку")                                      \
    X(CAPTION_FTP_CONNECT3, "Успешный переход")                                               \
    X(CAPTION_FTP_CONNECT4, "Указанной папки не существует на сервере. Папка будет создана")  \
    X(CAPTION_FTP_CONNECT5, "Выполнен переход в папку")                                       \
    X(CAPTION_FTP_CONNECT6, "Проверка совпадения имен передаваемых файлов и файлов на сервере") \
    X(CAPTION_FTP_CONNECT7, "Имена файлов не совпадают")                                      \
    X(CAPTION_NO_IMAGE_INFO, "Информация недоступна")                                         \
    X(CAPTION_FREE_FROM, "%s свободно из %s")                                                 \
    X(CAPTION_NOT_BURN, "Запись невозможна")                                                  \
    X(CAPTION_WRITE_SPEED, "Скорость записи")                                                 \
    X(CAPTION_NO_DEVICES, "Нет доступных устройств")                                          \
    X(CAPTION_FTP_DONE, "Файлы успешно переданы")                                             \
    X(CAPTION_DVD_AVAILABLE, "Доступно %s на диске")                                          \
    X(CAPTION_NOT_VALID_DRIVE_ID, "Not a valid drive ID")                                     \
    X(CAPTION_FTP_TITLE, "Передача восстановленных файлов на FTP-сервер")                     \
    X(CAPTION_DVD_TITLE, "Запись восстановленных файлов на диск")                             \
    X(CAPTION_FROM, "%d из %d")                                                               \
    X(MSG_NO_FORMAT_SELECT, "Не выбраны форматы файлов")                                      \
    X(MSG_INF_SIZE_DISC, "На выбранном диске недостаточно места для записи информации")       \
    X(MSG_INF_BURN_DEVICE, "Выбранное устройство не поддерживает запись файлов")              \
    X(MSG_INF_WRITE_DEVICE, "Запись на вставленный диск невозможна")                          \
    X(MSG_ERR_BURN_START, "Ошибка при записи файла на диск")                                  \
    X(MSG_INF_SELECT_FILES, "Отсутствуют файлы для записи")                                   \
    X(MSG_INF_STOP_BURN, "Запись файлов прервана")                                            \
    X(MSG_ERR_BURN, "Ошибка записи")                                                          \
    X(MSG_NO_DISC, "Диск отсутствует или не поддерживает запись")                             \
    X(MSG_INF_OK_BURN, "Файлы успешно записаны на диск")                                      \
    X(MSG_FTP_TLS_NOT_OFFERED, "подключение: сервер не предлагает шифрование")                 \
    X(MSG_FTP_TLS_REFUSED_NOW, "подключение: сервер раньше шифровал соединение, а теперь отказывается") \
    X(CAPTION_IMAGE_FILE_DRIVE, "Файл образа")                                               \
    X(MSG_CANNOT_OPEN, "Не удалось открыть: %1\r\nОткройте это место вручную.")              \
    X(MSG_QUE_STOP_BURN, "Остановить запись диска?")                                          \
    X(MSG_INF_NOFOUNDFILES, "Файлы не найдены.\r\nЗапустить полный анализ диска?")            \
    X(MSG_INF_CANCELRESTOREFTP, "Отменить восстановление и передачу файлов?")                 \
    X(MSG_INF_CANCELRESTORE, "Отменить восстановление файлов?")                               \
    X(MSG_INF_CLOSE, "Закрыть программу?")                                                    \
    X(MSG_NO_APFOLDER, "Не удалось создать временную папку: ")                                \
    X(MSG_NO_RESTFOLDER, "Ошибка при создании папки восстановления - ")                       \
    X(MSG_COPY_FILE_RENAME, "Файлы с данным именем уже существуют на FTP-сервере. Переписать?") \
    X(MSG_FILE_RESTORED, "Файл восстановлен ")                                                \
    X(MSG_FILE_NOT_RESTORED, "Ошибка записи в папку: ")                                       \
    X(MSG_INF_NO_ACCESS, "Данная папка недоступна для записи.\r\nВыберите другую папку. ")    \
    X(MSG_FTP_NO_FOLDER, "Не удалось перейти в выбранную папку.\r\nПеренести файлы в корневой каталог сервера?") \
    X(MSG_FTP_CONNECT, "Соединение установлено.")                                             \
    X(MSG_FTP_START_TRANSFER, "Готовится передача файлов (размер):")                          \
    X(MSG_FTP_NO_CONNECT, "Соединение не установлено. \r\nПроверьте корректность введенных данных.") \
    X(MSG_FTP_TRANSFERED, "Передается файл: %s  Размер: %d ")                                 \
    X(MSG_FTP_ABORTED, "Соединение с FTP- сервером прервано")                                 \
    X(MSG_NO_SECRET_STORE, "Хранилище паролей недоступно: пароль не сохранён.")              \
    X(MSG_SCAN_OUT_OF_MEMORY, "Не хватило памяти, чтобы прочитать этот носитель до конца.")      \
    X(MSG_FTP_PLAIN_PASSWORD, "Сервер не поддерживает шифрование: пароль будет передан открытым текстом и может быть перехвачен.\r\nВсё равно подключиться?") \
    X(MSG_ERR_NOT_LOAD_FILE, "Не удалось загрузить файл, возможно он поврежден.")             \
    X(CAPTION_PLAYER_SOUND_ON, "Включить звук")                                               \
    X(CAPTION_PLAYER_SOUND_OFF, "Выключить звук")                                             \
    X(MSG_GO_BACK_CLEAR, "Выбрать другие параметры сканирования и повторить поиск?")          \
    X(CAPTION_HINT_MAXIMIZE, "Развернуть")                                                    \
    X(CAPTION_HINT_NORMALIZE, "Восстановить")                                                 \
    X(CAPTION_NOT_FOUND, "Ничего не найдено")                                                 \
    X(CAPTION_PLEASE_WAIT, "Пожалуйста, подождите, идет формирование списка...")              \
    X(CAPTION_PLEASE_NOOPEN1, "Невозможно открыть файл для предварительного просмотра")       \
    X(CAPTION_PLEASE_NOOPEN2, "Невозможно открыть файл для предварительного просмотра, файл слишком велик") \
    X(MSG_FOUND_EMPTY_FILES, "Некоторые файлы не удалось восстановить.\r\n\r\nВозможные причины:\r\n- Недостаточно места на диске\r\n- Исходный носитель был недоступен или поврежден\r\n- Не хватает данных для полного восстановления") \
    X(MSG_FILES_NOT_RESTORED, "Не удалось восстановить:")                                    \
    X(MSG_MORE_FILES_NOT_RESTORED, "… и ещё файлов: %d")                                     \
    X(MSG_INF_NOFOUNDFILESFULLSCAN, "Файлы не найдены.")                                      \
    X(MSG_INF_CANCELSCAN, "Отменить поиск удаленных файлов?")                                 \
    X(MSG_QUE_FULL_SCAN, "Выполнить полный анализ диска, чтобы найти больше файлов? \r\nПолное сканирование может занимать до 40 минут.") \
    X(MSG_TEMP_DISK, "На выбранном диске располагается системная папка Windows для хранения временных файлов.\r\nРезультаты поиска могут оказаться некорректными.\r\nПродолжить?") \
    X(MSG_NO_FILE_SELECT, "Не выбраны файлы для восстановления")                              \
    X(CAPTION_CHECK_ON, "Выделить все")                                                       \
    X(CAPTION_CHECK_OFF, "Снять выделение со всех")                                           \
    X(REG_DEF_CD_FOLDER, "Восстановленные файлы от ")                                         \
    X(CAPTION_DLG_WARNING, "Предупреждение")                                                  \
    X(CAPTION_DLG_ERROR, "Ошибка")                                                            \
    X(CAPTION_DLG_INFORMATION, "Информация")                                                  \
    X(CAPTION_DLG_CONFIRM, "Соглашение")                                                      \
    X(CAPTION_DLG_YES, "Да")                                                                  \
    X(CAPTION_DLG_NO, "Нет")                                                                  \
    X(CAPTION_DLG_OK, "OK")                                                                   \
    X(CAPTION_DLG_CANCEL, "Отмена")                                                           \
    X(CAPTION_DLG_HELP, "Справка")                                                            \
    X(CAPTION_DLG_ABORT, "Прервать")                                                          \
    X(CAPTION_DLG_RETRY, "Повторить")                                                         \
    X(CAPTION_DLG_IGNORE, "Игнорировать")                                                     \
    X(CAPTION_DLG_ALL, "Все")                                                                 \
    X(CAPTION_DLG_NOTOALL, "Нет для всех")                                                    \
    X(CAPTION_DLG_YESTOALL, "Да для всех")                                                    \
    X(CAPTION_DLG_CLOSE, "Закрыть")                                                           \
    X(CAPTION_HIDDEN_BY_TYPE, "Скрыто удалённых файлов других типов: %d")                     \
    X(CAPTION_HIDDEN_BY_SIZE, "Скрыто удалённых файлов другого размера: %d")                  \
    X(CAPTION_HIDDEN_ON_VOLUME, "Не показано найденных файлов, которые ещё есть на карте: %d") \
    X(CAPTION_SIZE_ANY, "Любой размер")                                                       \
    X(CAPTION_SIZE_SMALL, "Маленькие файлы (до 1 Мб)")                                        \
    X(CAPTION_SIZE_MEDIUM, "Средние файлы (от 1 до 5 Мб)")                                    \
    X(CAPTION_SIZE_LARGE, "Большие файлы (от 5 Мб)")                                          \
    X(CAPTION_SIZE_CUSTOM, "Задать свой размер файлов...")                                    \
    X(CAPTION_UNIT_KB, "Кб")                                                                  \
    X(CAPTION_UNIT_MB, "Мб")                                                                  \
    X(CAPTION_UNIT_GB, "Гб")                                                                  \
    X(MSG_NO_FAST_SCAN, "Быстрый поиск не читает файловую систему %s.\r\nЗапустить полный анализ диска?") \
    X(MSG_QUE_RESTORE_ON_SOURCE, "Выбранная папка находится на диске, с которого восстанавливаются файлы.\r\nЗапись на этот диск может затереть удаленные файлы, которые еще не восстановлены.\r\nВсё равно восстановить файлы в эту папку?") \
    X(MSG_FOUND_FILES_CAPPED, "Найдено слишком много файлов: поиск остановлен на %d.\r\nВ списке только первые найденные файлы.") \
    X(MSG_NO_DEVICE_ACCESS, "Нет доступа к устройству %s.\r\nЧтобы читать диск, нужны права на чтение устройства: добавьте пользователя в группу disk (sudo usermod -aG disk $USER) и войдите в систему заново.\r\nЗапускать программу от имени root не нужно.") \
    X(MSG_NOT_A_DISK, "Не удалось открыть %s: это не диск и не образ диска.")                \
    X(MSG_CANNOT_READ_SOURCE, "Не удалось прочитать %s.")                                     \
    X(CAPTION_OPEN_IMAGE, "Открыть образ диска")                                              \
    X(CAPTION_IMAGE_FILTER, "Образы дисков (*.img *.dd *.bin *.raw *.iso);;Все файлы (*)")    \
    X(CAPTION_STEP_OF, "Шаг %d из %d")                                                        \
    X(CAPTION_WHOLE_DISK, "Весь диск, разделов: %d")                                          \
    X(MSG_DISC_CLOSED, "Диск закрыт для дозаписи: новые файлы на него не добавить, не потеряв записанные.\r\nВставьте чистый диск или диск, открытый для дозаписи.") \
    X(MSG_FTP_UNTRUSTED_CERT, "Сертификат FTP-сервера %s не является доверенным, соединение не установлено.\r\nЧтобы доверять серверу, добавьте его сертификат (или сертификат выдавшего его центра) в системное хранилище: скопируйте файл .crt в /usr/local/share/ca-certificates/ и выполните sudo update-ca-certificates.") \
    X(CAPTION_NO_SECRET_STORE, "Хранилище паролей недоступно: пароли не будут запомнены.") \
    X(MSG_UDISKS_REFUSED, "Система не разрешила открыть устройство %s для чтения (%s).\r\nПопросите администратора дать право открывать диски или сделайте образ карты на другом компьютере.") \
    X(MSG_IMAGE_ON_SOURCE, "Папка %s находится на копируемом диске %s.\r\nОбраз не записывается на сам диск: выберите папку на другом диске.") \
    X(MSG_IMAGE_UNREAD, "Образ %s готов, но %s не удалось прочитать (мест: %d): там в образе нули.\r\nФайлы, которые задевают эти места, отмечены в результатах.") \
    X(MSG_IMAGE_FAILED, "Не удалось сделать образ %s: %s") \
    X(CAPTION_IMAGE_FOLDER, "Папка для образа карты") \
    X(CAPTION_IMAGE_PROGRESS, "Прочитано %s из %s, не прочитано %s (мест: %d), %s/с, осталось %s") \
    X(CAPTION_IMAGE_PROGRESS_START, "Прочитано %s из %s, не прочитано %s (мест: %d); скорость и оставшееся время ещё измеряются") \
    X(MSG_IMAGE_STOPPED, "Копирование остановлено. Скопированное сохранено в %s (карта прочитанного: %s).\r\nЧтобы продолжить с того же места, снова нажмите «СНАЧАЛА СДЕЛАТЬ ОБРАЗ ЭТОЙ КАРТЫ» для этого диска и выберите ту же папку.") \
    X(CAPTION_BYTES_INTACT, "не повреждён")                                                    \
    X(CAPTION_BYTES_JOINED, "собран из частей")                                               \
    X(CAPTION_BYTES_DAMAGED, "повреждён: не открывается до конца")                            \
    X(CAPTION_BYTES_OVERWRITTEN, "частично перезаписан")                                      \
    X(CAPTION_BYTES_ON_VOLUME, "есть на карте")                                               \
    X(CAPTION_DRIVE_LOCKED_PASSWORD, "Закрыт: при открытии система может спросить пароль")    \
    X(CAPTION_DRIVE_LOCKED, "Закрыт: нет права на чтение")                                    \
    X(MSG_FTP_PLAIN_DECLINED, "Сервер %s не поддерживает шифрование, а передавать ему пароль открытым текстом вы отказались. Соединение не установлено.\r\nЧтобы ответить иначе, измените адрес или порт сервера: вопрос будет задан снова.")

// The command line's own texts. Where a language other than Russian is in
// force and its file lacks one of them, English.ini gives the text.
#define VORMAND_CLI_STRINGS(X)                                                              \
    X(CLI_SEE_HELP, "(vormand-cli --help покажет, как пользоваться программой)")            \
    X(CLI_NO_COMMAND, "не задана команда")                                                  \
    X(CLI_UNKNOWN_COMMAND, "неизвестная команда «%1»")                                      \
    X(CLI_UNKNOWN_OPTION, "неизвестный параметр «%1»")                                      \
    X(CLI_UNKNOWN_OPTION_FOR, "неизвестный параметр «%1» для команды %2")                   \
    X(CLI_UNEXPECTED_ARGUMENT, "лишний аргумент «%1»")                                      \
    X(CLI_LANG_NEEDS, "для --lang нужен язык")                                              \
    X(CLI_TYPES_NEEDS, "для --types нужен список форматов или групп, например jpeg,png или images,documents, либо any")\
    X(CLI_SIZE_SYNTAX, "для --size нужно any, small, medium, large, число от 0 до 3 или ОТ-ДО с k, m или g у любой границы (например 100k-150k или 1m-50m)")\
    X(CLI_SIZE_TOO_LARGE, "--size %1: размеры больше 8 ПиБ (2^53 байт) не принимаются")     \
    X(CLI_SIZE_REVERSED, "--size %1: ОТ больше, чем ДО")                                    \
    X(CLI_SEARCH_NEEDS, "для --search нужен текст")                                         \
    X(CLI_SORT_NEEDS, "для --sort нужно name, format, size или preview")                    \
    X(CLI_CODE_PAGE_NEEDS, "для --codepage нужен номер кодовой страницы, например 437 или 866")\
    X(CLI_CODE_PAGE_UNKNOWN, "--codepage %1: эта система не умеет преобразовывать текст из кодовой страницы %1")\
    X(CLI_PARTITION_NEEDS, "для --partition нужен номер раздела, например 1 или 5")         \
    X(CLI_TO_NEEDS, "для --to нужна папка")                                                 \
    X(CLI_ONLY_NEEDS, "для --only нужен список номеров из списка файлов, например 0,3,7")   \
    X(CLI_FAST_FULL_EXCLUDE, "--fast и --full нельзя задать вместе")                        \
    X(CLI_NO_SOURCE, "не задан ИСТОЧНИК")                                                   \
    X(CLI_RESTORE_NEEDS_TO, "для restore нужен параметр --to ПАПКА")                        \
    X(CLI_LANG_UNKNOWN, "--lang: «%1» не называет язык; используется английский")           \
    X(CLI_LANG_UNKNOWN_BUILT_IN, "--lang: «%1» не называет язык; используются встроенные тексты")\
    X(CLI_LANG_FILE_MISSING, "файл языка %1 не найден; используется английский")            \
    X(CLI_LANG_FILE_MISSING_BUILT_IN, "файл языка %1 не найден; используются встроенные тексты")\
    X(CLI_LANG_BROKEN_LINES, "%1: не удалось прочитать строк: %2, они пропущены")           \
    X(CLI_LANG_CANNOT_READ, "%1: не удалось прочитать файл языка (нужна кодировка UTF-8 или UTF-16 с меткой порядка байтов)")\
    X(CLI_STORED_LANG_UNREADABLE, "не удалось прочитать %1 (нужна кодировка UTF-8 или UTF-16 с меткой порядка байтов); используются встроенные тексты")\
    X(CLI_SOURCE_NOT_FOUND, "%1: нет такого устройства или файла")                          \
    X(CLI_NO_SUCH_PARTITION, "%1: раздела %2 нет; разделы этого диска: %3")                  \
    X(CLI_NO_PARTITIONS, "%1: раздела %2 нет; таблицы разделов на этом диске нет")           \
    X(CLI_YES_NO_EXCLUDE, "--yes и --no нельзя задать вместе")                              \
    X(CLI_SOURCE_DEVICE_DENIED, "%1: доступ запрещён. Для чтения устройства нужны права: запустите команду через sudo или добавьте пользователя в группу, которой принадлежит устройство (обычно «disk»: sudo usermod -aG disk $USER, затем войдите в систему заново).")\
    X(CLI_SOURCE_FILE_DENIED, "%1: доступ запрещён. Этот файл образа недоступен вашему пользователю для чтения: проверьте права на файл и его папки (ls -l) или сделайте его доступным для чтения (chmod u+r или попросите владельца).")\
    X(CLI_SOURCE_NOT_A_VOLUME, "%1: не блочное устройство и не файл образа диска")          \
    X(CLI_SOURCE_UNREADABLE, "%1: не удалось открыть: %2")                                  \
    X(CLI_NO_FAST_SCAN_FILE_SYSTEM, "%1: нет файловой системы, которую читает быстрый поиск (FAT12, FAT16, FAT32, exFAT или NTFS, в том числе в разделах целого диска); полный анализ читает любой том")\
    X(CLI_FAST_SCAN_NOT_FOR_FILE_SYSTEM, "%1: быстрый поиск его не читает; используйте --full")\
    X(CLI_CANNOT_BE_READ, "%1: не удалось прочитать")                                       \
    X(CLI_STOPPING_FULL_SCAN, "поиск останавливается; найденные файлы сохраняются в списке")\
    X(CLI_STOPPING_FAST_SCAN, "остановка: сначала закончится чтение записей файловой системы")\
    X(CLI_SCAN_CANCELLED, "поиск отменён; список пуст")                                     \
    X(CLI_SCAN_STOPPED, "поиск остановлен пользователем; найдено файлов: %1")               \
    X(CLI_HIDDEN_BY_TYPE, "скрыто удалённых файлов других форматов: %1; чтобы увидеть их, используйте --types any")\
    X(CLI_HIDDEN_BY_SIZE, "скрыто удалённых файлов другого размера: %1; чтобы увидеть их, используйте --size any")\
    X(CLI_NO_DRIVES, "не найдено ни одного диска с файловой системой FAT, exFAT или NTFS")  \
    X(CLI_DRIVES_DEVICE, "УСТРОЙСТВО")                                                      \
    X(CLI_DRIVES_NAME, "ИМЯ")                                                               \
    X(CLI_DRIVES_FILE_SYSTEM, "ФАЙЛОВАЯ СИСТЕМА")                                           \
    X(CLI_DRIVES_SPACE, "МЕСТО")                                                            \
    X(CLI_FOLDER_COLUMN, "Папка")                                                           \
    X(CLI_JOINED_MARK, "собран из частей")                                                  \
    X(CLI_UNREAD_SECTORS_MARK, "задевает непрочитанные секторы (там нули)")                 \
    X(CLI_DAMAGED_MARK, "повреждён")                                                        \
    X(CLI_OVERWRITTEN_MARK, "перезаписан")                                                  \
    X(CLI_PARTIAL_MARK, "частично")                                                         \
    X(CLI_ON_VOLUME_MARK, "есть на карте")                                                  \
    X(CLI_NOT_RECOVERABLE_MARK, "не восстановить")                                          \
    X(CLI_DRIVE_UNREADABLE_MARK, "нет прав на чтение")                                      \
    X(CLI_HIDDEN_ON_VOLUME, "не показано найденных файлов, которые ещё есть на карте: %1; чтобы увидеть их, используйте --include-live")\
    X(CLI_NAMES_NEEDS, "для --names нужно content или plain")                               \
    X(CLI_STOPPING_RESTORE, "остановка: файл, который записывается, будет удалён, уже восстановленные файлы сохранятся")\
    X(CLI_TO_IS_FILE, "--to указывает на файл, а не на папку: %1")                          \
    X(CLI_FOLDER_NOT_WRITABLE, "%1: в эту папку нельзя записывать")                         \
    X(CLI_TARGET_ON_SOURCE, "%1 находится на сканируемом томе (%2); запись туда может затереть удалённые файлы, которые нужно восстановить")\
    X(CLI_TARGET_MAYBE_ON_SOURCE, "%1 может находиться на сканируемом томе (%2): это FUSE-монтирование, устройство которого не определить; запись туда может затереть удалённые файлы, которые нужно восстановить")\
    X(CLI_RESTORE_THERE_ANYWAY, "Всё равно восстановить туда?")                             \
    X(CLI_REFUSED_ON_SOURCE, "ничего не записано: укажите в --to папку на другом диске (или добавьте --yes, чтобы всё равно записать туда)")\
    X(CLI_NOTHING_TO_RESTORE, "нечего восстанавливать")                                     \
    X(CLI_ONLY_NOT_LISTED, "--only: %1 нет в списке (файлов в списке: %2); номера показывает scan с теми же --types, --size и --search")\
    X(CLI_RESTORING_INTO, "Восстановление в %1")                                            \
    X(CLI_CAME_OUT_EMPTY, "%1: файл получился пустым")                                      \
    X(CLI_COULD_NOT_BE_RESTORED, "%1: не удалось восстановить (номер %2)")                  \
    X(CLI_COULD_NOT_BE_RESTORED_WHY, "%1: не удалось восстановить (номер %2): %3")          \
    X(CLI_NAME_REFUSED_BY_TARGET, "%1: файловая система назначения не принимает это имя, даже с заменой символов, недопустимых в FAT и exFAT")\
    X(CLI_KEPT_PARTIAL, "%1: восстановлен не полностью, сохранён как %2 (--keep-partial)")  \
    X(CLI_RESTORE_INTERRUPTED, "восстановление прервано: восстановленные файлы (%1) сохранены; файл, который записывался, удалён")\
    X(CLI_SOME_FAILED_COUNT, "не удалось полностью восстановить файлов: %1")                \
    X(CLI_UNEXPECTED_FAILURE, "непредвиденная ошибка: %1")                                  \
    X(CLI_UDISKS_REFUSED, "%1: UDisks2 не разрешено открыть устройство для чтения (%2). Попросите администратора дать право открывать диски, запустите команду через sudo или укажите --no-udisks, чтобы обойтись без UDisks2.")\
    X(CLI_IMAGE_NEEDS_TARGET, "команде image нужны ИСТОЧНИК и ОБРАЗ")                       \
    X(CLI_RETRIES_NEEDS, "для --retries нужно число от 0 до 99")                            \
    X(CLI_IMAGING_PROGRESS_LINE, "прочитано %1 из %2, не прочитано %3 в %4 местах, %5/с, осталось %6")\
    X(CLI_IMAGING_RESUMED, "копирование продолжается по карте %1")                          \
    X(CLI_IMAGING_ALL_READ, "%1: прочитаны все секторы (%2)")                               \
    X(CLI_IMAGING_SOME_UNREAD, "%1: не удалось прочитать %2 в %3 местах; в образе там нули, они перечислены в %4 (повторный запуск команды попробует их снова)")\
    X(CLI_IMAGING_INTERRUPTED, "остановлено: %1 и %2 можно продолжить той же командой (или GNU ddrescue)")\
    X(CLI_IMAGE_EXISTS, "%1 уже есть, но без карты %2, и не будет перезаписан: выберите другое имя")\
    X(CLI_IMAGE_MAP_UNREADABLE, "%1 не карта копии этого источника: %2")                    \
    X(CLI_IMAGE_ON_SOURCE, "%1 находится на источнике %2: образ никогда не записывается на копируемый носитель")\
    X(CLI_IMAGE_CANNOT_CREATE, "%1: не удалось создать: %2")                                \
    X(CLI_IMAGE_WRITE_FAILED, "%1: ошибка записи: %2; копирование можно продолжить той же командой")\
    X(CLI_WRITE_IMAGE_THERE_ANYWAY, "Всё равно записать образ туда?")                       \
    X(CLI_ANSWER_YES, "[да]")                                                               \
    X(CLI_ANSWER_NO, "[нет]")                                                               \
    X(CLI_PROMPT_DEFAULT_YES, "[Д/н]")                                                      \
    X(CLI_PROMPT_DEFAULT_NO, "[д/Н]")                                                       \
    X(CLI_USAGE,                                                                            \
      "Использование:\r\n"                                                                  \
      "  vormand-cli drives [--json]\r\n"                                                   \
      "  vormand-cli scan ИСТОЧНИК [--fast|--full] [--types СПИСОК] [--size РАЗМЕР]\r\n"    \
      "                  [--sort name|format|size|preview] [--desc] [--search ТЕКСТ]\r\n"   \
      "                  [--partition N] [--include-live] [--names content|plain]\r\n"      \
      "                  [--json] [--yes|--no] [--codepage N] [--no-udisks] [--lang ЯЗЫК]\r\n"\
      "  vormand-cli restore ИСТОЧНИК --to ПАПКА [--fast|--full] [--types СПИСОК]\r\n"      \
      "                  [--size РАЗМЕР] [--search ТЕКСТ] [--include-live]\r\n"            \
      "                  [--names content|plain] [--only N,M,...] [--keep-paths]\r\n"     \
      "                  [--flat] [--keep-partial] [--partition N] [--json] [--yes|--no]\r\n"\
      "                  [--codepage N] [--no-udisks]\r\n"                                  \
      "                  [--lang ЯЗЫК]\r\n"                                                 \
      "  vormand-cli image ИСТОЧНИК ОБРАЗ [--retries N] [--no-udisks] [--json] [--yes|--no]\r\n"\
      "  vormand-cli --help\r\n"                                                            \
      "  vormand-cli --version\r\n"                                                         \
      "\r\n"                                                                                \
      "ИСТОЧНИК — блочное устройство, файл образа диска или устройство из списка\r\n"       \
      "команды drives (по пути, имени или метке). Источник только читается.\r\n"            \
      "\r\n"                                                                                \
      "  --fast          быстрый поиск по записям файловой системы (по умолчанию)\r\n"      \
      "  --full          полный анализ: каждый кластер проверяется на известные форматы\r\n"\
      "  --types СПИСОК  через запятую: jpeg png bmp gif tiff psd raw doc rtf xls ppt\r\n"  \
      "                  pdf txt avi mp4 mkv mp3 zip 7z html xml php, группы images\r\n"    \
      "                  documents multimedia archives other или any (все файлы);\r\n"      \
      "                  raw — это CR3 CR2 NEF ARW RAF RW2 ORF DNG PEF SRW и другие\r\n"    \
      "  --size РАЗМЕР   any, small (до 1 МБ), medium (от 1 до 5 МБ), large (от 5 МБ),\r\n" \
      "                  0–3 для того же или ОТ-ДО с k, m или g у любой границы\r\n"        \
      "                  (100k-150k, 1m-50m, 1-5m; без единицы — k; ДО 0 — без предела)\r\n"\
      "  --sort КЛЮЧ     порядок списка; --desc меняет его на обратный\r\n"                 \
      "  --search ТЕКСТ  только файлы, в имени которых есть ТЕКСТ (первая буква\r\n"        \
      "                  короткого имени удалённого файла FAT утрачена: подходит любая)\r\n"\
      "  --include-live  показать и найденное полным анализом в файлах, которые ещё\r\n"    \
      "                  есть на карте\r\n"                                                 \
      "  --names РЕЖИМ   content (по умолчанию): называть найденные файлы по\r\n"           \
      "                  содержимому: снимки по дате и камере, музыку по исполнителю и\r\n" \
      "                  названию, документы по заголовку; plain: Без имени\r\n"            \
      "  --to ПАПКА      восстановить в новую папку «Vormand - дд.мм.гггг» внутри ПАПКИ\r\n"\
      "  --flat          восстановить прямо в ПАПКУ\r\n"                                    \
      "  --only N,M,...  восстановить только файлы с этими номерами (столбец # команды scan)\r\n"\
      "  --keep-paths    воссоздать папки каждого файла внутри папки восстановления\r\n"    \
      "  --keep-partial  сохранить не полностью восстановленные файлы как ИМЯ.part\r\n"     \
      "  --yes, --no     ответить на вопросы (полный анализ, предупреждения) без запроса;\r\n"\
      "                  для восстановления на сканируемый том нужен --yes\r\n"             \
      "  --partition N   только раздел N диска или образа диска (номера как в Linux:\r\n"   \
      "                  1–4 основные, от 5 логические); без него читаются все разделы\r\n" \
      "                  и у каждого файла указан его раздел\r\n"                           \
      "  --codepage N    кодовая страница коротких имён FAT (по умолчанию 437)\r\n"         \
      "  --lang ЯЗЫК     ru (встроенные тексты), en, название языка или файл .ini\r\n"      \
      "  --json          по одному объекту JSON в строке на stdout; сообщения на stderr\r\n"\
      "  --no-udisks     не просить UDisks2 открыть устройство, недоступное пользователю\r\n"\
      "\r\n"                                                                                \
      "image сначала копирует сбойную карту или диск в ОБРАЗ (сначала целые области,\r\n"   \
      "потом сбойные по секторам, потом --retries повторов, по умолчанию 1) и\r\n"          \
      "перечисляет непрочитанные секторы в ОБРАЗ.map (карта GNU ddrescue). Ctrl-C\r\n"      \
      "останавливает копирование; та же команда продолжит его. Затем сканируйте образ.\r\n" \
      "\r\n"                                                                                \
      "Код завершения: 0 готово, 1 отказ или ошибка, 2 неверные параметры, 3 источник\r\n"  \
      "не открывается или на нём нет поддерживаемой файловой системы, 4 некоторые файлы\r\n"\
      "не удалось восстановить полностью, 5 в папку назначения нельзя записывать, 6 не\r\n" \
      "удалось прочитать файл языка, 130 прервано.")
