// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/net/delivery_steps.h"

#include "core/recovery/restore.h"
#include "core/texts/string_table.h"
#include "core/texts/texts.h"

#include <algorithm>
#include <cmath>

namespace vormand {

namespace {

// At most this many names in a message; the rest are counted.
constexpr int kNamesShown = 15;

// Keeps the first 15 names and replaces the rest with a count, joined by CRLF: for 20 names, 15
// lines are followed by "… (+5)".
QString NamesText(const QStringList& names) {
    QStringList shown = names.mid(0, kNamesShown);
    if (names.size() > kNamesShown) shown << QStringLiteral("… (+%1)").arg(names.size() - kNamesShown);
    return shown.join(QLatin1String("\r\n"));
}

}  // namespace

// The proxy port is taken from the field's text, not from the stored int proxyPort. The folder,
// the save flags and equalName are not carried into the connection.
FtpConnection UploadConnection(const FtpSettings& fields, const QString& proxyPortText, const QString& caFile) {
    FtpConnection connection;
    connection.host = fields.host;
    connection.port = fields.port;
    connection.user = fields.user;
    connection.password = fields.password;
    connection.proxyEnabled = fields.proxyEnabled;
    connection.proxyHost = fields.proxyHost;
    connection.proxyPort = proxyPortText;
    connection.proxyUser = fields.proxyUser;
    connection.proxyPassword = fields.proxyPassword;
    connection.caFile = caFile;
    return connection;
}

// The list is sorted by name, so the files go onto the disc in a stable order whatever order
// DeliveryFiles returns.
QStringList FilesToBurn(const QString& folder) {
    QStringList files = DeliveryFiles(folder);
    files.sort();
    return files;
}

// The written fraction is clamped to 0..1, scaled by 98 and shifted by one, so the result stays
// within 1..99. For example, 500 of 1000 blocks gives lround(49.0) + 1 = 50, and overshooting
// blocks still give 99.
std::optional<int> BurnGauge(const BurnProgress& progress) {
    if (progress.imageBlocks <= 0) return std::nullopt;
    const double done = std::clamp(
        static_cast<double>(progress.writtenBlocks) / static_cast<double>(progress.imageBlocks), 0.0, 1.0);
    return static_cast<int>(std::lround(done * 98)) + 1;
}

UploadEnd UploadEnded(const FtpResult& result, const FtpConnection& address) {
    UploadEnd end;
    // Only Sent fills `where`. FolderDeclined, ClashDeclined and Cancelled leave the message
    // empty, so nothing is shown for them.
    switch (result.outcome) {
    case FtpOutcome::Sent:
        end.step = UploadEnd::Step::Delivered;
        end.message = Str(StringId::CAPTION_FTP_DONE);
        end.where = FtpFolderUrl(address, result.remoteFolder).toString(QUrl::FullyEncoded);
        break;
    case FtpOutcome::NoConnect:
        end.step = UploadEnd::Step::FilesPage;
        // An untrusted certificate is checked before a declined plain connection, so it is
        // reported even when both flags are set. Either way the host is named trimmed.
        end.message = result.untrustedCertificate
                          ? FormatText(Str(StringId::MSG_FTP_UNTRUSTED_CERT), {address.host.trimmed()})
                      : result.plainDeclined
                          ? FormatText(Str(StringId::MSG_FTP_PLAIN_DECLINED), {address.host.trimmed()})
                          : Str(StringId::MSG_FTP_NO_CONNECT);
        break;
    case FtpOutcome::FolderDeclined:
        end.step = UploadEnd::Step::Stay;
        break;
    case FtpOutcome::ClashDeclined:
        end.step = UploadEnd::Step::FilesPage;
        break;
    case FtpOutcome::Cancelled:
        end.step = UploadEnd::Step::Reset;
        break;
    case FtpOutcome::Aborted:
        // Never a success: the files that did not arrive are named.
        end.step = UploadEnd::Step::Reset;
        end.message = Str(StringId::MSG_FTP_ABORTED) + QLatin1String("\r\n") + NamesText(result.unsent);
        break;
    }
    return end;
}

// A confirmed stop is checked before a write failure, so a stopped burn never shows the error
// text. Both paths leave delivered false and `where` empty.
BurnEnd BurnEnded(bool stopConfirmed, bool wroteWell, const QString& errorText, const QString& burnedFolder) {
    BurnEnd end;
    if (stopConfirmed) {
        end.message = Str(StringId::MSG_INF_STOP_BURN);
        return end;
    }
    if (!wroteWell) {
        end.message = Str(StringId::MSG_ERR_BURN) + QLatin1String("\r\n") + errorText;
        return end;
    }
    end.delivered = true;
    end.message = Str(StringId::MSG_INF_OK_BURN);
    // The files stay in the working folder: that is what "open the folder
    // with the files" shows, for a real disc as for an image file.
    end.where = burnedFolder;
    return end;
}

}  // namespace vormand
