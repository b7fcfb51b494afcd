// SPDX-License-Identifier: GPL-3.0-or-later
// The about dialog: its texts from the string table, the links and where
// their addresses come from, closing, and a language change while it is open.
#include "app/dialogs/about_dialog.h"
#include "app/localisation/localize_form.h"

#include "core/support/version.h"
#include "core/texts/string_table.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace vormand;

class AboutDialogTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function and every data row, so a language loaded in
    // followsTheLanguage cannot change the texts that later tests compare against.
    void cleanup() { Localization::Instance().UseBuiltInTexts(); }
    void textsAndLinks();
    void addressesFromSettings_data();
    void addressesFromSettings();
    void followsTheLanguage();
};

void AboutDialogTest::textsAndLinks() {
    // The first address is the site and the second the support address. The expected strings below
    // are the built-in texts, which are Russian.
    TFormAbout about({QUrl("https://example.org/site"), QUrl("https://example.org/help")});
    QCOMPARE(about.objectName(), QStringLiteral("FormAbout"));
    QCOMPARE(about.LabelTitle()->text(), QStringLiteral("Vormand"));
    // The version label joins its caption, a colon and a blank to the program's own version
    // string.
    QCOMPARE(about.LabelVersion()->text(), QStringLiteral("Версия: ") + OwnVersion());
    QCOMPARE(about.LabelAuthor()->text(), QStringLiteral("Авторские права: Zorv Software"));
    QCOMPARE(about.LinkSite()->text(), QStringLiteral("Сайт программы"));
    QCOMPARE(about.LinkSupport()->text(), QStringLiteral("Техническая поддержка"));
    QCOMPARE(about.ButtonClose()->text(), QStringLiteral("Закрыть"));

    QList<QUrl> opened;
    // Records each address instead of opening it, so no browser starts. Returning true reports the
    // opening as successful.
    about.SetUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    about.show();
    // The clicks and key presses below only reach the dialog once its window is active.
    QVERIFY(QTest::qWaitForWindowActive(&about));
    QTest::mouseClick(about.LinkSite(), Qt::LeftButton);
    // The support link is triggered by the keyboard: it needs focus before Space can reach it.
    about.LinkSupport()->setFocus();
    QTest::keyClick(about.LinkSupport(), Qt::Key_Space);
    // The order proves that the mouse click opened the site and Space opened the support address.
    QCOMPARE(opened, (QList<QUrl>{QUrl("https://example.org/site"), QUrl("https://example.org/help")}));
    // Following a link leaves the dialog open.
    QVERIFY(about.isVisible());
    // Enter presses the close button, wherever the focus is.
    QTest::keyClick(&about, Qt::Key_Return);
    QVERIFY(!about.isVisible());
    // Closing with Enter counts as accepting the dialog, not as rejecting it.
    QCOMPARE(about.result(), int(QDialog::Accepted));
}

// Only the stored site address varies. The support address is never written, so it must always
// stay the built-in one.
void AboutDialogTest::addressesFromSettings_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");  // empty: the built-in address
    // An empty stored string means the key is never written, so this row tests a missing key
    // rather than an empty value.
    QTest::newRow("none") << "" << "";
    QTest::newRow("https") << "https://mirror.example.net/vormand/" << "https://mirror.example.net/vormand/";
    QTest::newRow("http, blanks trimmed") << "  http://example.net/  " << "http://example.net/";
    // The refused rows show that only http and https addresses with a host replace the built-in
    // one. Anything else silently falls back rather than failing.
    QTest::newRow("local file refused") << "file:///usr/bin/xterm" << "";
    QTest::newRow("other scheme refused") << "javascript:alert(1)" << "";
    QTest::newRow("no host refused") << "https:///path" << "";
}

void AboutDialogTest::addressesFromSettings() {
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // The settings live in a throwaway directory, so each row starts without any stored keys.
    QSettings store(dir.filePath("settings.ini"), QSettings::IniFormat);
    if (!stored.isEmpty()) store.setValue("UrlSite", stored);
    const ProductAddresses addresses = ReadProductAddresses(&store);
    QCOMPARE(addresses.site,
             QUrl(expected.isEmpty() ? Localization::BuiltInText(StringId::URL_SITE) : expected));
    QCOMPARE(addresses.support, QUrl(Localization::BuiltInText(StringId::URL_SUPPORT)));
    // A null settings object is allowed and yields the built-in addresses.
    QCOMPARE(ReadProductAddresses(nullptr).site, QUrl(Localization::BuiltInText(StringId::URL_SITE)));
}

void AboutDialogTest::followsTheLanguage() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Custom.ini");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file sets the version and close captions under one section and the form caption and site
    // link under a section named after the form. It has no entry for the support link.
    file.write("[VERSION131]\nCAPTION_VERSION=Version\nCAPTION_CLOSE=Close\n"
               "[FormAbout]\nFormAbout.Caption=About\nFormAbout.LinkSite.Caption=Web site\n");
    file.close();

    TFormAbout about({QUrl("https://example.org/"), QUrl("https://example.org/")});
    about.show();
    // The dialog is already showing, so this checks that an open form is retranslated in place.
    QVERIFY(ChangeLanguage({LanguageChoice::Kind::File, 999, path}));
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    QCOMPARE(about.LabelVersion()->text(), QStringLiteral("Version: ") + OwnVersion());
    QCOMPARE(about.ButtonClose()->text(), QStringLiteral("Close"));
    QCOMPARE(about.LinkSite()->text(), QStringLiteral("Web site"));
    // A control with no entry in the file keeps its built-in text.
    QCOMPARE(about.LinkSupport()->text(), QStringLiteral("Техническая поддержка"));
    // A dialog opened after the change is localised as it is built.
    TFormAbout later({QUrl("https://example.org/"), QUrl("https://example.org/")});
    QCOMPARE(later.LinkSite()->text(), QStringLiteral("Web site"));

    // A default choice returns to the built-in texts, and the open dialog follows back.
    QVERIFY(ChangeLanguage({}));
    QCOMPARE(about.windowTitle(), QStringLiteral("О программе"));
    QCOMPARE(about.ButtonClose()->text(), QStringLiteral("Закрыть"));
    QCOMPARE(about.LinkSite()->text(), QStringLiteral("Сайт программы"));
}

QTEST_MAIN(AboutDialogTest)
#include "about_dialog_test.moc"
