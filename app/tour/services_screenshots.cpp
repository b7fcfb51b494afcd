// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tour/services_screenshots.h"

#include "app/services/crash_window.h"
#include "app/services/news_window.h"
#include "app/services/review_window.h"
#include "app/services/update_window.h"
#include "app/services/wizard_services.h"
#include "app/wizard/main_window.h"

#include <QApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>

#include <cstdio>

namespace vormand::app {

using namespace Qt::StringLiterals;

namespace {

bool Save(QWidget* window, const QString& path) {
    // Save owns the window: it shows it, grabs it, closes it and deletes it, so the caller must
    // not touch the pointer afterwards.
    window->show();
    window->raise();
    window->activateWindow();
    // Twenty passes of the event loop let layout and painting finish before the grab.
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    const bool saved = window->grab().save(path);
    if (!saved) std::fprintf(stderr, "take-screenshots: cannot write %s\n", qPrintable(path));
    window->close();
    delete window;
    return saved;
}

QByteArray Utf16(const QString& text) {
    // The result is little-endian UTF-16 after a byte-order mark, low byte first; e.g. "A"
    // (U+0041) gives FF FE 41 00.
    QByteArray bytes("\xff\xfe", 2);
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xff));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

QImage NewsPicture() {
    // A drawn 360×360 picture gives the news window an image without any download.
    QImage image(360, 360, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 360, 360);
    gradient.setColorAt(0, QColor(0x2f, 0x86, 0xd6));
    gradient.setColorAt(1, QColor(0x1f, 0x4f, 0x88));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(64);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, u"2.0"_s);
    return image;
}

}  // namespace

bool TakeServicesScreenshots(MainWindow& window, const QString& folder) {
    QDir().mkpath(folder);
    // No settings store is used, and the opener claims success without opening anything.
    ServicesContext context = MakeServicesContext(nullptr);
    context.openUrl = [](const QUrl&) { return true; };
    bool ok = true;

    auto* update = new TFormUpdate(context, &window);
    DownloadResult list;
    list.body = Utf16(u"1.4\r\n01.12.2026\r\nПолное сканирование быстрее на больших дисках\r\n"
                      u"Восстановление файлов exFAT\r\nПредпросмотр видео HEVC\r\n"_s);
    // The list goes straight to ShowResult, so no check runs and no network is used.
    update->ShowResult(list);
    ok &= Save(update, folder + u"/update.png"_s);

    auto* news = new TFormNews(context, &window);
    news->FillNews(u"Active=1\r\nNewsID=1\r\nTitle=Vormand 2.0\r\nButtonCaption=Подробнее\r\n"
                   u">> BEGIN_NEWS_BLOCK\r\nВышла новая версия Vormand: полное сканирование exFAT, "
                   u"предпросмотр RAW-фотографий и запись восстановленных файлов на Blu-ray.\r\n"
                   u">> END_NEWS_BLOCK\r\n"_s,
                   NewsPicture());
    ok &= Save(news, folder + u"/news.png"_s);

    ok &= Save(new TFormReview(context, &window), folder + u"/review.png"_s);

    const QStringList lines =
        CrashReportLines(CollectCrashContext(window, u"Access violation at address 0000000000000010"_s));
    ok &= Save(new TExceptionForm(lines, context.addresses.support, &window), folder + u"/crash-report.png"_s);
    // &= does not short-circuit, so every window is saved even after a failure; one failed save
    // makes the result false.
    return ok;
}

}  // namespace vormand::app
