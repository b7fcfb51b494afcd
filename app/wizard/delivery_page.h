// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery page of the disc and FTP targets: the FTP settings, the
// upload progress, the disc settings and the burn progress as inner pages.
// It shows the DeliveryView it is given and tells what the user typed and
// did; the delivery session decides the rest.
#pragma once

#include "core/net/delivery_session.h"
#include "core/support/crash_report.h"

#include "app/wizard/page_frame.h"
#include "app/wizard/pages.h"

class QStackedWidget;
class QLineEdit;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QListWidget;

namespace vormand::app {

class DeliveryPage : public PageFrame {
    Q_OBJECT
public:
    explicit DeliveryPage(QWidget* parent = nullptr);
    // Shows the session's views and hands it what the user types and picks.
    void Bind(DeliverySession& session);

    int InnerPage() const;
    void SetInnerPage(int page);
    void Retranslate();
    // Shows what the session decided; what did not change since the last
    // view is left as it is (a field the user is typing in among them).
    void Render(const DeliveryView& view);

    QStackedWidget* Inner() const { return inner_; }
    ProgressPage* UploadProgress() const { return upload_; }
    ProgressPage* BurnProgress() const { return burn_; }

    // FTP settings (PageFilesFTP).
    QLineEdit* Server() const { return server_; }
    QLineEdit* Port() const { return port_; }
    QLineEdit* User() const { return user_; }
    QLineEdit* Password() const { return password_; }
    QCheckBox* SavePassword() const { return savePassword_; }
    // Shown when no secret store answers: passwords will not be remembered.
    QLabel* NoSecretStore() const { return noSecretStore_; }
    QLineEdit* Folder() const { return folder_; }
    QCheckBox* UseProxy() const { return useProxy_; }
    QLineEdit* ProxyHost() const { return proxyHost_; }
    QLineEdit* ProxyPort() const { return proxyPort_; }
    QLineEdit* ProxyUser() const { return proxyUser_; }
    QLineEdit* ProxyPassword() const { return proxyPassword_; }
    QCheckBox* SaveProxyPassword() const { return saveProxyPassword_; }
    // DebugListBox on the upload page; every line added becomes the current one.
    QListWidget* TransferLog() const { return log_; }
    void AddLogLine(const QString& line);

    // Disc settings (PageFilesDVD).
    QComboBox* Devices() const { return devices_; }
    QComboBox* Speeds() const { return speeds_; }
    QLabel* FreeSize() const { return freeSize_; }
    QLineEdit* DiscFolder() const { return discFolder_; }
    QLineEdit* VolumeLabel() const { return volume_; }
    // The FTP settings as values: what is typed (names trimmed), and the
    // stored settings shown with empty password fields.
    FtpSettings FtpFields() const;
    // The proxy port as typed (the connection says when it is no number).
    QString ProxyPortText() const;
    void ShowFtpFields(const FtpSettings& settings);
    // Passwords from the secret store go only into fields still empty.
    void OfferFtpPasswords(const QString& password, const QString& proxyPassword);
    void ClearTransferLog();

    // The disc settings as values.
    DiscFields DiscFieldsNow() const;
    void ShowDiscNames(const QString& volume, const QString& folder);
    void ShowVolumeLabel(const QString& label);

    // What the settings pages show, as the crash report quotes it.
    CrashFtpFields FtpFieldsShown() const;
    CrashDiscFields DiscFieldsShown() const;

signals:
    // ButtonShowFiles / ButtonShowFilesDVD.
    void showFilesRequested();
    // A field of the FTP or the disc settings changed, by the user or not.
    void ftpFieldsEdited();
    void discFieldsEdited();
    // The user chose another device, or finished editing the volume label.
    void deviceChosen(int index);
    void volumeLabelEdited();
    // The user typed in the server's address or port.
    void ftpServerEdited();

private:
    QWidget* MakeFtpSettings();
    QWidget* MakeDiscSettings();
    void EnableProxyFields();
    // The device list or only the chosen line; deviceChosen is not told of it.
    void ShowDevices(const QStringList* lines, int current);
    // The speed lines (the chosen line kept while still offered), or one
    // line saying why nothing can be burnt, or none.
    void ShowSpeeds(const QStringList& lines, const QString& reason);
    // The speed, folder and label fields, which need a writable disc.
    void SetDiscControlsEnabled(bool enabled);

    QStackedWidget* inner_;
    QLabel* ftpFiles_ = nullptr;
    QLabel* discFiles_ = nullptr;
    QLineEdit* server_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* savePassword_ = nullptr;
    QLabel* noSecretStore_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QCheckBox* useProxy_ = nullptr;
    QGroupBox* proxyBox_ = nullptr;
    QFormLayout* proxyForm_ = nullptr;
    QLineEdit* proxyHost_ = nullptr;
    QLineEdit* proxyPort_ = nullptr;
    QLineEdit* proxyUser_ = nullptr;
    QLineEdit* proxyPassword_ = nullptr;
    QCheckBox* saveProxyPassword_ = nullptr;
    QListWidget* log_ = nullptr;
    QComboBox* devices_ = nullptr;
    QComboBox* speeds_ = nullptr;
    QLabel* speedsLabel_ = nullptr;
    QLabel* freeSize_ = nullptr;
    QLineEdit* discFolder_ = nullptr;
    QLabel* discFolderLabel_ = nullptr;
    QLineEdit* volume_ = nullptr;
    QLabel* volumeLabel_ = nullptr;
    bool fillingDevices_ = false;
    DeliveryView shown_;
    bool rendered_ = false;
    ProgressPage* upload_;
    ProgressPage* burn_;
};

}  // namespace vormand::app
