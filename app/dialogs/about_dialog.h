// SPDX-License-Identifier: GPL-3.0-or-later
// The about dialog: the product's name, version and maker, links to the web
// site and the support page, and a close button.
#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;
class QSettings;

namespace vormand {

inline constexpr char16_t kMakerName[] = u"Zorv Software";

struct ProductAddresses {
    QUrl site;
    QUrl support;
};
// The settings "UrlSite" and "UrlSupport" when they hold an http or https
// address, else the built-in addresses of the string table.
ProductAddresses ReadProductAddresses(QSettings* store);

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFormAbout(ProductAddresses addresses, QWidget* parent = nullptr);

    // How a link is opened (the desktop's browser unless replaced).
    void SetUrlOpener(std::function<bool(const QUrl&)> opener) { opener_ = std::move(opener); }

    QLabel* LabelTitle() const { return title_; }
    QLabel* LabelVersion() const { return version_; }
    QLabel* LabelAuthor() const { return author_; }
    QPushButton* LinkSite() const { return site_; }
    QPushButton* LinkSupport() const { return support_; }
    QPushButton* ButtonClose() const { return close_; }

    void done(int result) override;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Texts made from the string table, set again after a language change.
    void SetRuntimeTexts();
    void Open(const QUrl& address);

    ProductAddresses addresses_;
    std::function<bool(const QUrl&)> opener_;
    QLabel* title_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* author_ = nullptr;
    QPushButton* site_ = nullptr;
    QPushButton* support_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace vormand
