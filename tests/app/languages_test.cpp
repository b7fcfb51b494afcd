// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard in each language: no text the user sees or hears on any page,
// in the menu, the dialogs or the services' windows is in the other one. In
// English (the shipped English.ini, as an English locale chooses it) no
// Russian is left; in Russian no English phrase.
#include "app/dialogs/about_dialog.h"
#include "app/dialogs/filter_dialog.h"
#include "app/dialogs/settings_dialog.h"
#include "app/preview/preview_form.h"
#include "app/preview/video_player.h"
#include "app/services/crash_window.h"
#include "app/services/news_window.h"
#include "app/services/review_window.h"
#include "app/services/update_window.h"
#include "app/localisation/localize_form.h"
#include "app/localisation/message_box.h"
#include "app/wizard/delivery_page.h"
#include "app/wizard/drive_page.h"
#include "app/wizard/main_window.h"
#include "app/wizard/options_page.h"
#include "app/wizard/pages.h"
#include "app/wizard/results_page.h"
#include "app/wizard/step_indicator.h"
#include "core/texts/string_table.h"

#include "app/window_road.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QDialogButtonBox>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace vormand;
using namespace vormand::app;
using namespace Qt::StringLiterals;

namespace {

bool HasCyrillic(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

// Texts given in English in every language: the news window's captions, the
// drive-letter conversion error and the command line's syntax.
constexpr StringId kKeptInEnglish[] = {StringId::CAPTION_NEWS_CHECK, StringId::CAPTION_NOT_VALID_DRIVE_ID,
                                       StringId::CLI_USAGE};

// Two Latin words in a row is an English phrase; a single word is a name
// (a format, a file system, the program), and a command the user is told to
// type stays as typed. The company's name is the one phrase that stays in
// Latin letters in every language.
bool HasEnglishPhrase(QString text) {
    if (std::any_of(std::begin(kKeptInEnglish), std::end(kKeptInEnglish), [&](StringId id) { return text == Str(id); }))
        return false;
    static const QRegularExpression command(u"\\b(sudo|chmod|ls) [^()«»,;.]*|--[a-z-]+ [a-z]+"_s);
    static const QRegularExpression phrase(u"\\b[A-Za-z]*[a-z][A-Za-z]*[ \\t]+[A-Za-z]*[a-z][A-Za-z]*\\b"_s);
    text.remove(command).remove(u"Zorv Software"_s);
    return phrase.match(text).hasMatch();
}

enum class Shown { English, Russian };

// Every text of a window and the controls shown in it that belongs to the
// other language, as "where: what = text".
class ForeignTexts {
public:
    void Window(const QString& where, QWidget* window) {
        Add(where, window, u"title"_s, window->windowTitle());
        const QList<QWidget*> children = window->findChildren<QWidget*>();
        Control(where, window);
        for (QWidget* widget : children)
            if (widget->isVisibleTo(window) && !widget->isWindow()) Control(where, widget);
    }

    void Menu(const QString& where, QMenu* menu) {
        Control(where, menu);
        for (QAction* action : menu->actions()) {
            Add(where, action, u"text"_s, action->text());
            Add(where, action, u"tool tip"_s, action->toolTip());
        }
    }

    void Message(const QString& text) { Add(u"message"_s, nullptr, u"text"_s, text); }

    bool Foreign(const QString& text) const {
        return shown == Shown::English ? HasCyrillic(text) : HasEnglishPhrase(text);
    }

    Shown shown = Shown::English;
    QStringList found;

private:
    void Control(const QString& where, QWidget* widget) {
        // A volume's own label is no text of the program.
        const QString name = widget->objectName();
        if (name == u"LabelSelDisk"_s || name == u"GaugeSelDisk"_s) return;
        if (auto* label = qobject_cast<QLabel*>(widget)) Add(where, widget, u"text"_s, label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) Add(where, widget, u"text"_s, button->text());
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            Add(where, widget, u"text"_s, edit->text());
            Add(where, widget, u"placeholder"_s, edit->placeholderText());
        }
        if (auto* group = qobject_cast<QGroupBox*>(widget)) Add(where, widget, u"title"_s, group->title());
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < combo->count(); ++i) Add(where, widget, u"item %1"_s.arg(i), combo->itemText(i));
        // Found files are named by the volume; the column captions are ours.
        if (auto* tree = qobject_cast<QTreeWidget*>(widget))
            for (int i = 0; i < tree->columnCount(); ++i)
                Add(where, widget, u"column %1"_s.arg(i), tree->headerItem()->text(i));
        Add(where, widget, u"note"_s, widget->property("CommandLinkHint").toString());
        Add(where, widget, u"tool tip"_s, widget->toolTip());
        // Some controls (combo boxes on Linux) announce another text than
        // the name they were given; both are heard.
        Add(where, widget, u"accessible name"_s, widget->accessibleName());
        Add(where, widget, u"accessible description"_s, widget->accessibleDescription());
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget))
            Add(where, widget, u"accessible name"_s, accessible->text(QAccessible::Name));
    }

    void Add(const QString& where, const QObject* object, const QString& what, const QString& text) {
        if (!Foreign(text)) return;
        const QString who = object ? QString::fromLatin1(object->metaObject()->className()) + u' ' + object->objectName()
                                   : QString();
        // Once per control, not once per page that shows it.
        const QString seen = who + what + text;
        if (seen_.contains(seen)) return;
        seen_.insert(seen);
        found << u"%1: %2 %3 = \"%4\""_s.arg(where, who, what, text);
    }

    QSet<QString> seen_;
};

// The desktop opens nothing during the test.
class UrlSink : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl&) {}
};

}  // namespace

class LanguagesTest : public QObject {
    Q_OBJECT

    static void Languages() {
        QTest::addColumn<bool>("english");
        QTest::newRow("English") << true;
        QTest::newRow("Russian") << false;
    }

    // English as an English locale starts with it; Russian is built in.
    static bool ChooseLanguage(bool english) {
        return ChangeLanguage(english ? StartupLanguage(QString(), QLocale(u"en_GB"_s)) : LanguageChoice{});
    }

private slots:
    void noOtherLanguageOnAnyPage_data() { Languages(); }
    void noOtherLanguageOnAnyPage() {
        QFETCH(bool, english);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        qputenv("XDG_DATA_HOME", work.filePath(u"data"_s).toUtf8());
        UrlSink urls;
        QDesktopServices::setUrlHandler(u"file"_s, &urls, "open");
        QDesktopServices::setUrlHandler(u"https"_s, &urls, "open");
        const auto unset = qScopeGuard([] {
            QDesktopServices::unsetUrlHandler(u"file"_s);
            QDesktopServices::unsetUrlHandler(u"https"_s);
        });
        ForeignTexts foreign;
        foreign.shown = english ? Shown::English : Shown::Russian;
        ScopedMessageBoxAnswerer answerer([&](const MessageBoxRequest& request) {
            foreign.Message(request.text);
            return kIdYes;
        });
        const QString fixtures = qEnvironmentVariable("KOLVEX_FIXTURES_DIR");
        const QString source = qEnvironmentVariable("KOLVEX_SOURCE_DIR");
        QVERIFY2(!fixtures.isEmpty() && !source.isEmpty(), "run through ctest");
        const QString image = fixtures + u"/fat/fat16.img"_s;
        QVERIFY(QFile::exists(image));

        // The language an English locale starts with, from the shipped folder.
        Localization::Instance().SetLanguageFolders({source + u"/Lang/"_s});
        QVERIFY(ChooseLanguage(english));
        if (english) {
            QVERIFY(Localization::Instance().FilePath().endsWith(u"/English.ini"_s));
            QCOMPARE(Localization::Instance().BrokenLines(), 0);
        }
        // Every string-table entry has its text in the language shown.
        for (int id = 0; id < int(StringId::Count); ++id)
            if (foreign.Foreign(Str(StringId(id))))
                foreign.found << u"string table: "_s + Localization::IdName(StringId(id));

        MainWindow::Options options;
        options.settingsFile = work.filePath(u"settings.ini"_s);
        MainWindow window(options);
        window.SetFolderChooser([&] { return work.path(); });
        window.show();
        auto check = [&](const QString& where) { foreign.Window(where, &window); };

        check(u"welcome"_s);
        foreign.Menu(u"menu"_s, window.MainMenu());
        window.NextButton()->click();
        QVERIFY(!window.AddSource(work.path()));  // neither a disk nor an image: a message
        QVERIFY(window.AddSource(image));
        QCOMPARE(window.CurrentPage(), int(PageSelectDrive));
        window.DriveList()->ShowNoAccessNotice(2);
        check(u"drives"_s);
        QVERIFY(window.DriveList()->NoAccessNotice()->text().contains(u"2"_s));

        window.NextButton()->click();
        QCOMPARE(window.CurrentPage(), int(PageMode));
        check(u"scan mode"_s);
        window.Mode()->FastButton()->click();
        QCOMPARE(window.CurrentPage(), int(PageOptions));
        auto* sizes = window.findChild<QComboBox*>(u"ComboBoxFileSize"_s);
        QVERIFY(sizes);
        sizes->setCurrentIndex(sizes->count() - 1);  // shows the range
        check(u"options"_s);
        sizes->setCurrentIndex(0);

        window.NextButton()->click();
        QCOMPARE(window.CurrentPage(), int(PageProgress));
        check(u"scan"_s);
        QVERIFY(QTest::qWaitFor([&] { return !window.ScanRunning(); }, 120000));
        QCOMPARE(window.CurrentPage(), int(PageResults));
        check(u"results"_s);
        // The sort direction says which way it sorts; the buttons shown only
        // with a search or a filter are named in the language shown as well.
        auto* direction = window.findChild<QToolButton*>(u"ButtonDirection"_s);
        QVERIFY(direction);
        const QString ascending = direction->accessibleName();
        QVERIFY2(ascending.endsWith(english ? u": ascending"_s : u": по возрастанию"_s), qPrintable(ascending));
        direction->click();
        QVERIFY2(direction->accessibleName().endsWith(english ? u": descending"_s : u": по убыванию"_s),
                 qPrintable(direction->accessibleName()));
        direction->click();
        for (const QString& name : {u"BtnClearCearch"_s, u"ButtonResetFiltr"_s}) {
            auto* button = window.findChild<QAbstractButton*>(name);
            QVERIFY2(button && !button->accessibleName().isEmpty() && !foreign.Foreign(button->accessibleName()),
                     qPrintable(name));
        }

        window.NextButton()->click();
        QCOMPARE(window.CurrentPage(), int(PageSelectPath));
        check(u"targets"_s);
        // FTP: the files go to the working folder first.
        QSignalSpy restored(&window, &MainWindow::restoreFinished);
        window.Targets()->Button(3)->click();
        QVERIFY(restored.wait(60000));
        QCOMPARE(window.InnerPage(), int(PageFilesFTP));
        check(u"FTP settings"_s);
        // The upload page is only looked at: an upload would need a server.
        window.Delivery()->SetInnerPage(PageFTP);
        check(u"upload"_s);
        window.Delivery()->SetInnerPage(PageFilesFTP);
        window.BackButton()->click();
        QCOMPARE(window.CurrentPage(), int(PageSelectPath));
        window.Targets()->Button(2)->click();
        QCOMPARE(window.InnerPage(), int(PageFilesDVD));
        QVERIFY(QTest::qWaitFor([&] { return !window.DeliveryWork()->DiscBusy(); }, 30000));
        check(u"disc settings"_s);
        window.Delivery()->SetInnerPage(PageBurn);
        check(u"burn"_s);
        window.Delivery()->SetInnerPage(PageFilesDVD);
        window.BackButton()->click();
        QCOMPARE(window.CurrentPage(), int(PageSelectPath));

        restored.clear();
        window.Targets()->Button(1)->click();
        QCOMPARE(window.CurrentPage(), int(PageSaving));
        check(u"saving"_s);
        QVERIFY(restored.wait(60000));
        QCOMPARE(window.CurrentPage(), int(PageFinal));
        check(u"final"_s);

        QAction* about = window.findChild<QAction*>(u"PItem_About"_s);
        QVERIFY(about);
        about->trigger();
        auto* dialog = window.findChild<TFormAbout*>();
        QVERIFY(dialog);
        foreign.Window(u"about"_s, dialog);
        dialog->close();

        // The failure message is cut short; the log holds the whole list.
        for (const QString& entry : std::as_const(foreign.found)) qWarning().noquote() << entry;
        QVERIFY2(foreign.found.isEmpty(), qPrintable(u"%1 texts of the other language, listed above"_s.arg(foreign.found.size())));
    }

    // The other windows and dialogs: the preview (from the results, with the
    // player of a video), the settings and filter dialogs and the services'
    // windows, each as it opens.
    void noOtherLanguageInTheOtherWindows_data() { Languages(); }
    void noOtherLanguageInTheOtherWindows() {
        QFETCH(bool, english);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        qputenv("XDG_DATA_HOME", work.filePath(u"data"_s).toUtf8());
        ForeignTexts foreign;
        foreign.shown = english ? Shown::English : Shown::Russian;
        ScopedMessageBoxAnswerer answerer([&](const MessageBoxRequest& request) {
            foreign.Message(request.text);
            return kIdYes;
        });
        const QString source = qEnvironmentVariable("KOLVEX_SOURCE_DIR");
        QVERIFY2(!source.isEmpty(), "run through ctest");
        Localization::Instance().SetLanguageFolders({source + u"/Lang/"_s});
        QVERIFY(ChooseLanguage(english));

        // A card with a deleted photo and video.
        const QString image = work.filePath(u"card.img"_s);
        QVERIFY(QProcess::execute(u"bash"_s, {u"-c"_s, uR"(set -e; cd '%1'
            export MTOOLS_SKIP_CHECK=1
            convert -size 320x240 gradient:navy-orange photo.jpg
            ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 1 -c:v libx264 \
                   -pix_fmt yuv420p clip.mp4
            mkfs.fat -F 16 -C card.img 16384 >/dev/null
            mcopy -i card.img photo.jpg clip.mp4 ::/
            mdel -i card.img ::/photo.jpg ::/clip.mp4)"_s.arg(work.path())}) == 0);

        MainWindow::Options options;
        options.settingsFile = work.filePath(u"settings.ini"_s);
        options.source = image;
        MainWindow window(options);
        window.show();
        QVERIFY(ScanFromDrivePage(window));
        QCOMPARE(window.CurrentPage(), int(PageResults));
        bool walked = false;
        QTimer::singleShot(0, &window, [&] {
            auto* preview = qobject_cast<TFormPreview*>(QApplication::activeModalWidget());
            QVERIFY(preview);
            for (int i = 0; i < 2; ++i) {
                QSignalSpy shown(preview, &TFormPreview::fileShown);
                if (i) preview->ShowNextFile();
                QVERIFY(shown.wait(30000));
                foreign.Window(u"preview"_s, preview);
                if (preview->PlayButtonShown()) {
                    preview->ImagePlayBtnClick();
                    QTRY_VERIFY(preview->Player());
                    foreign.Window(u"player"_s, preview->Player());
                }
            }
            walked = true;
            preview->close();
        });
        window.Results()->SelectRow(0);
        window.ThirdButton()->click();
        QVERIFY(walked);

        TFormSettings settings(work.path(), true);
        settings.show();
        foreign.Window(u"settings"_s, &settings);
        TFormFiltr filter(FormatChoices{}, SizeChoice{});
        filter.show();
        // The box says PNG and DNG, and so does its name.
        QCheckBox* png = filter.findChild<OptionsPage*>()->FormatBox(Format::Png);
        QCOMPARE(png->accessibleName(), png->text());
        QVERIFY(png->text().contains(u"DNG"_s));
        foreign.Window(u"filter"_s, &filter);

        QSettings store(work.filePath(u"services.ini"_s), QSettings::IniFormat);
        ServicesContext context;
        context.store = &store;
        TFormUpdate update(context);
        update.show();
        foreign.Window(u"update"_s, &update);
        TFormNews news(context);
        news.show();
        foreign.Window(u"news"_s, &news);
        TFormReview review(context);
        review.show();
        foreign.Window(u"review"_s, &review);
        TExceptionForm crash({u"SIGSEGV"_s}, QUrl(u"https://example.org/support"_s));
        crash.show();
        foreign.Window(u"crash report"_s, &crash);

        for (const QString& entry : std::as_const(foreign.found)) qWarning().noquote() << entry;
        QVERIFY2(foreign.found.isEmpty(), qPrintable(u"%1 texts of the other language, listed above"_s.arg(foreign.found.size())));
        QVERIFY(ChangeLanguage(LanguageChoice{}));
    }

    // The step circles' description follows a language change by itself,
    // with the steps unchanged.
    void stepDescriptionFollowsTheLanguage() {
        Localization::Instance().SetLanguageFolders({qEnvironmentVariable("KOLVEX_SOURCE_DIR") + u"/Lang/"_s});
        QVERIFY(ChangeLanguage(StartupLanguage(QString(), QLocale(u"en_GB"_s))));
        StepIndicator steps;
        StepCircles circles;
        circles.count = 9;
        circles.current = 1;
        steps.SetSteps(circles);
        QCOMPARE(steps.accessibleDescription(), u"Step 2 of 9"_s);
        QVERIFY(ChangeLanguage(LanguageChoice{}));
        QCOMPARE(steps.accessibleDescription(), u"Шаг 2 из 9"_s);
    }

    // Qt's own dialogs speak the chosen language too: a standard button's
    // text comes from Qt's translations.
    void qtOwnTextsFollowTheLanguage() {
        Localization::Instance().SetLanguageFolders({qEnvironmentVariable("KOLVEX_SOURCE_DIR") + u"/Lang/"_s});
        struct Case {
            LanguageChoice choice;
            QString open;
        };
        const Case cases[] = {{LanguageChoice{}, u"Открыть"_s},
                              {StartupLanguage(QString(), QLocale(u"en_GB"_s)), u"Open"_s},
                              {LanguageChoice{}, u"Открыть"_s}};
        for (const Case& c : cases) {
            ChangeLanguage(c.choice);
            QDialogButtonBox box(QDialogButtonBox::Open);
            QCOMPARE(box.button(QDialogButtonBox::Open)->text().remove(u'&'), c.open);
        }
        QVERIFY(ChangeLanguage(LanguageChoice{}));
    }
};

QTEST_MAIN(LanguagesTest)
#include "languages_test.moc"
