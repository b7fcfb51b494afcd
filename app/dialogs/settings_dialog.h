// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog: the temporary-files folder (chosen through the folder
// dialog and accepted only when writable) and whether new entries start marked.
#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vormand::app {

class TFormSettings : public QDialog {
    Q_OBJECT
public:
    TFormSettings(const QString& pathForTempFiles, bool checkAll, QWidget* parent = nullptr);
    ~TFormSettings() override;

    // Replaces the folder dialog (tests): the chosen folder, "" when cancelled.
    void SetFolderChooser(std::function<QString()> chooser) { chooser_ = std::move(chooser); }

    // After "ПРИМЕНИТЬ": the folder with a trailing "/" (or empty) and the box.
    QString TempDir() const;
    // The folder shown is the one the user agreed to put on the volume being rescued.
    bool OnSourceConfirmed() const { return !confirmedOnSource_.isEmpty() && TempDir() == confirmedOnSource_; }
    bool CheckAll() const;
    // Unnamed found files named by what they hold.
    void SetContentNames(bool on);
    bool ContentNames() const;

    QLineEdit* TempDirEdit() const { return tempDir_; }
    QToolButton* BrowseButton() const { return browse_; }
    QCheckBox* CheckAllBox() const { return checkAll_; }
    QPushButton* ApplyButton() const { return apply_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    void Browse();

    QString pathForTempFiles_;
    QString confirmedOnSource_;
    QLineEdit* tempDir_;
    QToolButton* browse_;
    QCheckBox* checkAll_;
    QCheckBox* contentNames_;
    QPushButton* apply_;
    QPushButton* cancel_;
    std::function<QString()> chooser_;
};

}  // namespace vormand::app
