// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/net/ftp_upload.h"

#include "core/texts/string_table.h"
#include "core/texts/texts.h"
#include "core/recovery/restore.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cmath>
#include <optional>

namespace vormand {

namespace {

// Accepts either FTP success reply to a directory change (200 or 250). Any other value counts as
// the folder being absent, including the -1 that the steps put in when ChangeDir gives no reply.
bool ChangeDone(const QVariant& code) { return code.toInt() == 200 || code.toInt() == 250; }

// The server store's word for the user's No to an unencrypted password
// ("tls" and "plain" say what the last login used).
constexpr char kPlainRefused[] = "plain-refused";

}  // namespace

// The URL takes its host, port and user from the connection, and a blank or "anonymous" user is
// left out. A host of only spaces trims to empty, and so does any URL that is not valid; both give
// an empty QUrl that the caller can test with isEmpty.
QUrl FtpFolderUrl(const FtpConnection& connection, const QString& folder) {
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(connection.host.trimmed());
    url.setPort(FtpPortFromText(connection.port));
    const QString user = connection.user.trimmed();
    if (!user.isEmpty() && user != QLatin1String("anonymous")) url.setUserName(user);
    // For example, the folder "photos" gives the path "/photos/", and an empty folder gives "/",
    // the login directory.
    url.setPath(folder.isEmpty() ? QStringLiteral("/") : u'/' + folder + u'/');
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

// The match is a plain byte search over the raw listing, so any listing format works. It is also
// loose: a local "a.jpg" clashes when "data.jpg" is listed. Empty names are skipped because an
// empty array occurs in every listing.
bool NamesClash(const QByteArray& listing, const QStringList& localNames) {
    for (const QString& name : localNames)
        if (!name.isEmpty() && listing.contains(name.toUtf8())) return true;
    return false;
}

FtpUpload::FtpUpload(QObject* parent) : QObject(parent) {
    qRegisterMetaType<FtpResult>();
    qRegisterMetaType<StringId>();
    // The client shares the cancel flag, so a step that is blocked in it notices Cancel, a stall
    // or the destructor.
    client_.SetCancelFlag(&cancel_);
    // stepDone is emitted on the worker thread. The queued connection runs OnStepDone on the
    // owner's thread, so state_ and the other members change only there.
    connect(this, &FtpUpload::stepDone, this, &FtpUpload::OnStepDone, Qt::QueuedConnection);
    stallTimer_.setSingleShot(true);
    connect(&stallTimer_, &QTimer::timeout, this, &FtpUpload::OnStall);
    progressTimer_.setInterval(500);
    connect(&progressTimer_, &QTimer::timeout, this, &FtpUpload::OnProgressTick);
}

FtpUpload::~FtpUpload() {
    // A running step sees the flag within a moment and returns; cut sockets
    // end a wait on a server that stopped answering, QUIT's reply included.
    cancel_.store(true);
    // The disconnect is posted behind any running step, and WaitIdle keeps client_ alive until
    // both have returned.
    client_.Interrupt();
    steps_.Post([this](const JobContext&) { client_.Disconnect(); });
    steps_.WaitIdle();
}

void FtpUpload::Disconnect() {
    if (IsRunning()) return;  // the sequence's own end disconnects
    // The user gave up on this server: no waiting for QUIT's reply.
    client_.Interrupt();
    // Posted to the worker so that it queues behind any step and the client is only ever touched
    // on that thread.
    steps_.Post([this](const JobContext&) { client_.Disconnect(); });
}

// Each step gets a new number. OnStepDone drops a value whose number is stale, such as one that
// arrives after Finish or after a new Start.
void FtpUpload::RunStep(State state, std::function<QVariant()> body) {
    state_ = state;
    const quint64 step = ++step_;
    // The transfer keeps one limit for all its files (set when it starts).
    if (state != State::Storing) stallTimer_.start(static_cast<int>(stallLimitMs_));
    steps_.Post([this, step, body = std::move(body)](const JobContext&) {
        emit stepDone(step, body(), QPrivateSignal());
    });
}

void FtpUpload::Start(const FtpConnection& connection, const QString& remoteFolder, const QString& localFolder) {
    if (IsRunning()) return;
    // A cancel or stall from the last run leaves the flag set, and it must be cleared before any
    // step runs.
    cancel_.store(false);
    currentBytes_.store(0);
    stalled_ = false;
    remoteFolder_ = remoteFolder;
    localFolder_ = localFolder;
    existed_ = false;
    files_.clear();
    total_ = 0;
    next_ = 0;
    completedBytes_ = 0;
    error_.clear();
    untrustedCertificate_ = false;
    plainDeclined_ = false;
    lastMoved_ = -1;
    transferring_ = false;
    // Read once: the clash check and the transfer work on the same list.
    // Only what the program restored there: never a file of the user's.
    for (const QString& path : DeliveryFiles(localFolder_)) {
        const QFileInfo entry(path);
        files_.push_back({entry.absoluteFilePath(), entry.fileName(), entry.size()});
        // total_ sums the sizes read here. Progress and sentBytes use these sizes, not what the
        // store reports.
        total_ += entry.size();
    }
    emit status(LabelledText(StringId::CAPTION_FTP_CONNECT, connection.host));
    connection_ = connection;
    // The remembered word decides. "tls" marks a later TLS refusal as a plain failure. "plain"
    // stands for an earlier Yes. kPlainRefused restores the earlier No, unless the caller allowed
    // plain text this time.
    if (serverStore_) {
        const QString known = serverStore_->value(ServerKey()).toString();
        connection_.spokeTls = known == QLatin1String("tls");
        connection_.plainAllowed = connection_.plainAllowed || known == QLatin1String("plain");
        plainDeclined_ = !connection_.plainAllowed && known == QLatin1String(kPlainRefused);
    }
    Login();
}

// The host is trimmed and lowercased, so " Srv" and "srv" share one entry. Percent-encoding also
// turns the ":" into "%3A": host "Srv" at port 2121 gives "FtpServers/srv%3A2121".
QString FtpServerKey(const FtpConnection& connection) {
    // One entry per server and port; the key may hold no "/" of its own.
    const QString server = connection.host.trimmed().toLower() + QLatin1Char(':') +
                           QString::number(FtpPortFromText(connection.port));
    return QStringLiteral("FtpServers/") + QString::fromLatin1(QUrl::toPercentEncoding(server));
}

void ForgetPlainPasswordNo(QSettings& store, const FtpConnection& connection) {
    const QString key = FtpServerKey(connection);
    // Only a stored refusal is removed; a remembered "tls" or "plain" stays as it is.
    if (store.value(key).toString() != QLatin1String(kPlainRefused)) return;
    store.remove(key);
    store.sync();
}

QString FtpUpload::ServerKey() const { return FtpServerKey(connection_); }

void FtpUpload::Login() {
    // The connection is copied into the step, so the worker never reads connection_, which Answer
    // changes on the owner's thread.
    RunStep(State::Connecting, [this, connection = connection_] { return QVariant(client_.Connect(connection)); });
}

void FtpUpload::Cancel() {
    if (!IsRunning()) return;
    cancel_.store(true);
    client_.Interrupt();
    // A running step returns by itself; a question has no step to wait for.
    if (state_ == State::AskingFolder || state_ == State::AskingClash) End(FtpOutcome::Cancelled);
    // Like the NoConnect paths in OnStepDone, this only finishes and posts no disconnect.
    if (state_ == State::AskingPlain) Finish(FtpOutcome::Cancelled);
}

void FtpUpload::OnStall() {
    if (!IsRunning()) return;
    // The stall sets flags only. The blocked step sees cancel_ and returns, and OnStepDone reads
    // stalled_ to report Aborted or NoConnect instead of Cancelled.
    stalled_ = true;
    cancel_.store(true);
}

void FtpUpload::OnProgressTick() {
    if (state_ != State::Storing) return;
    // The stall limit counts from the last byte that moved; once a file is
    // all handed over, the client's wait for the reply governs.
    const qint64 current = currentBytes_.load();
    // Bytes of the file plus the client's own activity count. Any change between two 500 ms ticks
    // restarts the stall limit.
    const qint64 moved = current + client_.Activity();
    if (moved != lastMoved_ || current >= files_[next_].size) {
        lastMoved_ = moved;
        stallTimer_.start(static_cast<int>(stallLimitMs_));
    }
    // With a total of zero, as when every file is empty, there is no fraction to show, and this
    // avoids a division by zero.
    if (total_ <= 0) return;
    const double fraction =
        static_cast<double>(completedBytes_ + currentBytes_.load()) / static_cast<double>(total_);
    // For example, 3 MB stored plus 2 MB of the current file out of 10 MB gives 0.5, which is sent
    // as 50.
    labels_.Update(0, clock_.elapsed(), fraction);
    emit progress(static_cast<int>(std::lround(fraction * 100)), labels_);
}

void FtpUpload::OnStepDone(quint64 step, const QVariant& value) {
    // This is a value from an earlier step, left over after the sequence moved on or ended.
    if (step != step_) return;
    const State state = state_;
    // During the transfer the stall timer runs on across files; OnProgressTick restarts it.
    if (state != State::Storing) stallTimer_.stop();
    const bool cancelled = cancel_.load();
    // A stall during the transfer counts as Aborted, and the user's cancel as Cancelled.
    const FtpOutcome stopped = stalled_ ? FtpOutcome::Aborted : FtpOutcome::Cancelled;
    switch (state) {
    case State::Connecting:
        // The server refused TLS, and this server's No is remembered, so it fails without asking.
        if (!value.toBool() && !cancelled && client_.Tls() == FtpTls::Refused && plainDeclined_) {
            // The user said No for this server before: no question, no password.
            error_ = QStringLiteral("the server refuses encryption, and sending it the password unencrypted was declined");
            emit status(error_);
            Finish(FtpOutcome::NoConnect);
            return;
        }
        // The question comes only when TLS was never seen with this server and plain text is not
        // yet allowed. If TLS was seen before, the refusal falls through to NoConnect below.
        if (!value.toBool() && !cancelled && client_.Tls() == FtpTls::Refused && !connection_.spokeTls &&
            !connection_.plainAllowed) {
            // Nothing secret has gone out yet: the user decides.
            error_ = client_.ErrorText();
            emit status(error_);
            state_ = State::AskingPlain;
            emit question(StringId::MSG_FTP_PLAIN_PASSWORD);
            return;
        }
        if (!value.toBool()) {
            error_ = stalled_ ? QStringLiteral("connect: no answer in time") : client_.ErrorText();
            untrustedCertificate_ = !stalled_ && client_.CertificateUntrusted();
            emit status(error_);
            // The user's cancel reports Cancelled, while a stall, or any other failure, reports
            // NoConnect.
            Finish(cancelled && !stalled_ ? FtpOutcome::Cancelled : FtpOutcome::NoConnect);
            return;
        }
        if (cancelled) {
            // The login succeeded but a stop came, so End closes the open connection.
            End(stalled_ ? FtpOutcome::NoConnect : FtpOutcome::Cancelled);
            return;
        }
        // What this login used is remembered; an Unknown result leaves the store alone.
        if (serverStore_ && client_.Tls() != FtpTls::Unknown) {
            serverStore_->setValue(ServerKey(), client_.Tls() == FtpTls::Used ? QStringLiteral("tls")
                                                                              : QStringLiteral("plain"));
            serverStore_->sync();
        }
        clock_.start();
        emit status(Str(StringId::CAPTION_FTP_CONNECT1));
        emit connected();
        emit status(Str(StringId::CAPTION_FTP_CONNECT2));
        // value_or(-1) turns a missing reply into a code that ChangeDone rejects.
        RunStep(State::ChangingDir, [this, name = remoteFolder_] { return QVariant(client_.ChangeDir(name).value_or(-1)); });
        return;
    case State::ChangingDir:
        // Every break out of the switch reaches End(stopped) below.
        if (cancelled) break;
        // Only a folder that was already there is listed for clashes; a new one cannot hold the
        // files' names.
        existed_ = ChangeDone(value);
        if (existed_) {
            AfterFolder(true);
        } else {
            emit status(Str(StringId::CAPTION_FTP_CONNECT4));
            // MakeDir's result is not read here; the second ChangeDir decides whether the folder
            // is usable.
            RunStep(State::MakingDir, [this, name = remoteFolder_] { return QVariant(client_.MakeDir(name)); });
        }
        return;
    case State::MakingDir:
        if (cancelled) break;
        RunStep(State::ChangingAgain, [this, name = remoteFolder_] { return QVariant(client_.ChangeDir(name).value_or(-1)); });
        return;
    case State::ChangingAgain:
        if (cancelled) break;
        AfterFolder(ChangeDone(value));
        return;
    case State::ChangingToRoot:
        if (cancelled) break;
        // existed_ is still false on this path, so CheckNames goes straight to the transfer.
        CheckNames();
        return;
    case State::Listing:
        if (cancelled) break;
        if (NamesClash(value.toByteArray(), [this] {
                QStringList names;
                for (const LocalFile& file : files_) names << file.name;
                return names;
            }())) {
            state_ = State::AskingClash;
            emit question(StringId::MSG_COPY_FILE_RENAME);
        } else {
            StartTransfer();
        }
        return;
    case State::Storing:
        // The store failed. It counts as the stop when a cancel or stall was set, and as Aborted
        // otherwise.
        if (!value.toBool()) {
            error_ = client_.ErrorText();
            End(cancelled ? stopped : FtpOutcome::Aborted);
            return;
        }
        currentBytes_.store(0);
        // A file counts as stored only after the store reports success.
        completedBytes_ += files_[next_].size;
        ++next_;
        // A stop that arrives after a successful store ends the run here; Finish turns it into
        // Sent if no file is left.
        if (cancelled || next_ == files_.size()) {
            End(cancelled ? stopped : FtpOutcome::Sent);
        } else {
            StoreNext();
        }
        return;
    default:
        return;
    }
    End(stopped);
}

void FtpUpload::AfterFolder(bool changed) {
    if (changed) {
        emit status(Str(StringId::CAPTION_FTP_CONNECT5));
        CheckNames();
        return;
    }
    state_ = State::AskingFolder;
    emit question(StringId::MSG_FTP_NO_FOLDER);
}

void FtpUpload::Answer(bool yes) {
    if (state_ == State::AskingPlain) {
        // Answers are ignored in every state but the three asking ones.
        if (!yes) {
            // Kept as the Yes is: the same server is not asked again.
            if (serverStore_) {
                serverStore_->setValue(ServerKey(), QLatin1String(kPlainRefused));
                serverStore_->sync();
            }
            plainDeclined_ = true;
            Finish(FtpOutcome::NoConnect);
            return;
        }
        connection_.plainAllowed = true;
        // This is a second login with plainAllowed set, so a refusal of TLS no longer stops it.
        Login();
    } else if (state_ == State::AskingFolder) {
        if (!yes) {
            // The connection stays open until the user cancels.
            Finish(FtpOutcome::FolderDeclined);
            return;
        }
        remoteFolder_.clear();
        RunStep(State::ChangingToRoot, [this] { return QVariant(client_.ChangeDir(QString()).value_or(-1)); });
    } else if (state_ == State::AskingClash) {
        if (!yes) {
            emit status(Str(StringId::CAPTION_FTP_CONNECT7));
            End(FtpOutcome::ClashDeclined);
            return;
        }
        StartTransfer();
    }
}

void FtpUpload::CheckNames() {
    // The folder was created or abandoned, so no listing is needed.
    if (!existed_) {
        StartTransfer();
        return;
    }
    emit status(Str(StringId::CAPTION_FTP_CONNECT6));
    RunStep(State::Listing, [this] { return QVariant(client_.List().value_or(QByteArray())); });
}

void FtpUpload::StartTransfer() {
    emit status(LabelledText(StringId::MSG_FTP_START_TRANSFER,
                             QString::number(files_.size()) + QLatin1String(" (") + SizeToText(total_) + QLatin1Char(')')));
    labels_.Reset();
    // This is set before the empty check, so that Finish reports an empty folder as Sent.
    transferring_ = true;
    if (files_.empty()) {
        End(FtpOutcome::Sent);
        return;
    }
    // The stall timer starts only when there are bytes to move; with none, OnProgressTick starts
    // it from the file size.
    if (total_ > 0) stallTimer_.start(static_cast<int>(stallLimitMs_));
    progressTimer_.start();
    StoreNext();
}

void FtpUpload::StoreNext() {
    // Requires next_ < files_.size(); OnStepDone and StartTransfer check this before calling.
    const LocalFile& file = files_[next_];
    emit status(FormatText(Str(StringId::MSG_FTP_TRANSFERED), {file.name, QString::number(file.size)}));
    // The counter is cleared before the step, so the first tick does not count the previous file's
    // bytes.
    currentBytes_.store(0);
    RunStep(State::Storing, [this, path = file.path, name = file.name] {
        return QVariant(client_.Store(path, name, &currentBytes_, &cancel_));
    });
}

void FtpUpload::End(FtpOutcome outcome) {
    // The outcome is known: the close may wait on the server (QUIT's reply),
    // on the upload's thread, without holding the result or the window back.
    steps_.Post([this](const JobContext&) { client_.Disconnect(); });
    Finish(outcome);
}

void FtpUpload::Finish(FtpOutcome outcome) {
    progressTimer_.stop();
    stallTimer_.stop();
    state_ = State::Idle;
    FtpResult result;
    result.error = error_;
    result.untrustedCertificate = untrustedCertificate_;
    result.plainDeclined = outcome == FtpOutcome::NoConnect && plainDeclined_;
    result.remoteFolder = remoteFolder_;
    // For example, with five files and a cancel after the third is stored, next_ is 3 and two
    // names are unsent, so the result is Cancelled. After the fifth, nothing is unsent, so it
    // becomes Sent.
    if (outcome == FtpOutcome::Sent || outcome == FtpOutcome::Cancelled || outcome == FtpOutcome::Aborted) {
        result.sentFiles = static_cast<int>(next_);
        result.sentBytes = completedBytes_;
        for (size_t i = next_; i < files_.size(); ++i) result.unsent << files_[i].name;
        // A stop that came after the last file changes nothing; a success
        // needs every file stored.
        if (transferring_ && result.unsent.isEmpty()) outcome = FtpOutcome::Sent;
        if (outcome == FtpOutcome::Sent && !result.unsent.isEmpty()) outcome = FtpOutcome::Aborted;
    }
    result.outcome = outcome;
    if (outcome == FtpOutcome::Sent) {
        labels_.Update(0, clock_.elapsed(), 1.0);
        emit progress(100, labels_);
    } else if (!error_.isEmpty() && outcome != FtpOutcome::NoConnect) {
        emit status(error_);
    }
    emit finished(result);
}

}  // namespace vormand
