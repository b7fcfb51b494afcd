// SPDX-License-Identifier: GPL-3.0-or-later
// The drive page: one entry per source that can be scanned (block devices
// and the disk images the user added), the refresh button and the entry
// that adds an image file.
#pragma once

#include "app/wizard/page_frame.h"
#include "core/sources/drives.h"

#include <vector>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace vormand::app {

// A label that shows a text with one count in it ("%1"). The text is its
// Caption, so a language file replaces the wording and the count stays.
class CountLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    CountLabel(const QString& caption, QWidget* parent = nullptr);
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    void SetCount(int count);

private:
    QString caption_;
    int count_ = 0;
};

class DrivePage : public PageFrame {
    Q_OBJECT
public:
    explicit DrivePage(QWidget* parent = nullptr);

    // FillDriveList: rebuilds the entries and highlights `wanted`, or the
    // first entry when it is not listed; answers the device chosen (empty
    // for an empty list).
    QString Fill(const std::vector<DriveInfo>& drives, const QString& wanted);
    QString Selected() const;
    int EntryCount() const;
    QListWidget* List() const { return list_; }
    QPushButton* RefreshButton() const { return refresh_; }
    QPushButton* OpenImageButton() const { return openImage_; }
    QPushButton* ImageFirstButton() const { return imageFirst_; }
    // The notice under the list that some devices could not be read.
    void ShowNoAccessNotice(int unreadableDevices);
    QLabel* NoAccessNotice() const { return noAccess_; }
    int ScrollPosition() const;
    void SetScrollPosition(int y);

signals:
    void selectionChanged(const QString& device);
    // Double-click on an entry acts as Next (Enter reaches the window).
    void activated();
    void refreshRequested();
    void openImageRequested();
    // "Make an image of this card first".
    void imageFirstRequested();

private:
    QListWidget* list_;
    QPushButton* refresh_;
    QPushButton* openImage_;
    QPushButton* imageFirst_;
    CountLabel* noAccess_;
    bool filling_ = false;
};

}  // namespace vormand::app
