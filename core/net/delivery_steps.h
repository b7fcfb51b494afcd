// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery's decisions without its page: what an upload is sent with,
// what a burn writes, how far the burn's gauge stands, and what an upload's
// or a burn's end leads to (the message, the page, the final page's link).
#pragma once

#include "core/net/delivery_settings.h"
#include "core/net/disc_burner.h"
#include "core/net/ftp_upload.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vormand {

// The connection of an upload from the fields as typed; the proxy port as
// its field shows it.
FtpConnection UploadConnection(const FtpSettings& fields, const QString& proxyPortText, const QString& caFile);

// The files a burn writes: those the program itself wrote into the working
// folder, by name, hidden ones too; a file of the user's there stays out.
QStringList FilesToBurn(const QString& folder);

// The burn's gauge: 1 at the start, 99 when every block is written (100
// is the end's); nothing while the image size is not known yet.
std::optional<int> BurnGauge(const BurnProgress& progress);

struct UploadEnd {
    enum class Step {
        Delivered,  // the final page shows `where`
        FilesPage,  // back to the FTP settings, the connection kept
        Stay,       // the progress page stays until the user cancels
        Reset,      // the connection is dropped, back to the settings
    };
    Step step = Step::FilesPage;
    QString message;  // shown when not empty
    QString where;    // Delivered: ftp://[user@]host:port/folder/, no password
};
// `address` is the connection the upload went to.
UploadEnd UploadEnded(const FtpResult& result, const FtpConnection& address);

struct BurnEnd {
    bool delivered = false;  // else back to the disc settings
    QString message;
    QString where;  // delivered: the folder holding the burned files
};
// `burnedFolder` is the local folder the disc was written from.
BurnEnd BurnEnded(bool stopConfirmed, bool wroteWell, const QString& errorText, const QString& burnedFolder);

}  // namespace vormand
