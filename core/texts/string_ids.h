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
    X(CAPTION_SEARCHRESULT, "Найдено файлов: %d , выбрано: %d")                               \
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
    X(MSG_FTP_START_TRANSFER, "Готовится передача файлов (размер) : ")                        \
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
    X(CAPTION_BYTES_INTACT, "цел")                                                             \
    X(CAPTION_BYTES_JOINED, "собран из частей")                                               \
    X(CAPTION_BYTES_DAMAGED, "повреждён: не открывается до конца")                            \
    X(CAPTION_BYTES_OVERWRITTEN, "частично перезаписан")                                      \
    X(CAPTION_BYTES_ON_VOLUME, "есть на карте")                                               \
    X(CAPTION_DRIVE_LOCKED_PASSWORD, "Закрыт: при открытии система может спросить пароль")    \
    X(CAPTION_DRIVE_LOCKED, "Закрыт: нет права на чтение")                                    \
    X(MSG_FTP_PLAIN_DECLINED, "Сервер %s не поддерживает шифрование, а передавать ему пароль открытым текстом вы отказались. Соединение не установлено.\r\nЧтобы ответить иначе, измените адрес или порт сервера: вопрос будет задан снова.")
