// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the working folder to a CD, DVD or Blu-ray disc with libburn and
// libisofs: the device list, the disc's class, free space and speeds, and
// the burn itself (an ISO 9660 tree with Joliet and Rock Ridge names, the
// disc left open for more sessions). A disc that already holds a session
// gets a new one on top of it that keeps every earlier file: write-once
// discs by multi-session, overwritable discs and files by growing the image
// and rewriting its volume descriptors at the start. libburn writes on its own thread; the
// owner polls Progress() from its event loop and calls Cancel() to stop.
// The scan, SelectDevice and Forget talk to the drives and may take seconds
// on real hardware: the window runs them on a worker, one at a time, and
// leaves the burner alone meanwhile.
// "stdio:/path" addresses are pseudo-drives writing into a file or block
// device.
#pragma once

#include "core/texts/string_table.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vormand {

enum class DiscClass { Cd, Dvd, BluRay };

// The class of a loaded disc from its MMC profile; anything unknown counts
// as a CD.
DiscClass DiscClassForProfile(int profile);
// KB/s of one speed step ("1x") of a class.
double SpeedUnit(DiscClass discClass);

// ComboBoxSpeeds: from the fastest step down to 1x, each real speed once.
// applied maps a requested write speed (KB/s) to the one the drive takes.
QStringList SpeedLines(int maxWriteSpeed, DiscClass discClass, const std::function<int(int)>& applied,
                       const QString& caption, const QLocale& locale = QLocale());
// The write speed for a chosen line ("8x (...)"): its leading number in
// steps of the disc's class; 0 (the drive's best) when it has none.
int SpeedForLine(const QString& line, DiscClass discClass);

// "RESTORE ddmmyyyy" and REG_DEF_CD_FOLDER + "ddmmyyyy".
QString DefaultVolumeLabel(const QDate& today);
QString DefaultDiscFolder(const QDate& today);
// ISO 9660 volume ids: at most 32 characters of A-Z, 0-9, "_" (lower case
// raised, anything else becomes "_").
QString NormalisedVolumeLabel(const QString& label);

struct DiscState {
    bool burner = false;    // the device can write files
    bool writable = false;  // the loaded disc takes a new session
    // The disc holds files that cannot be kept: closed, or a session that
    // cannot be read back. Nothing is written then.
    bool closed = false;
    // The disc already holds a session the new one goes on top of.
    bool appending = false;
    qint64 discSize = 0;    // DiscSize: free bytes, 0 when nothing can be written
    int profile = 0;
    DiscClass discClass = DiscClass::Cd;
    int maxWriteSpeed = 0;  // KB/s
};

// Why a disc cannot be written, for the speed list: MSG_INF_BURN_DEVICE,
// MSG_DISC_CLOSED or MSG_NO_DISC.
StringId DiscReason(const DiscState& state);

// The burn procedure's refusals in their order (MSG_INF_BURN_DEVICE,
// MSG_INF_WRITE_DEVICE, MSG_INF_SIZE_DISC, MSG_INF_SELECT_FILES); nullopt
// when the burn may start.
std::optional<StringId> BurnRefusal(const DiscState& state, qint64 folderBytes, qint64 folderFiles);

struct BurnProgress {
    bool running = false;
    qint64 imageBlocks = 0;
    qint64 writtenBlocks = 0;
};

class DiscBurner {
public:
    DiscBurner();
    // Cancels a running burn and waits for it, then releases the drive.
    ~DiscBurner();
    DiscBurner(const DiscBurner&) = delete;
    DiscBurner& operator=(const DiscBurner&) = delete;

    // The optical drives found plus the extra addresses; one display line
    // each ("address: vendor product revision").
    QStringList ScanDevices(const QStringList& extraAddresses = {});
    int DeviceCount() const { return static_cast<int>(addresses_.size()); }
    QString Address(int index) const;

    // Grabs the device (releasing the previous one) and reads its disc.
    DiscState SelectDevice(int index);
    // Lets the drive go and forgets the list.
    void Forget();
    const DiscState& State() const { return state_; }
    // The real write speed the drive settles on for a requested one.
    int AppliedSpeed(int requested) const;

    // Builds the image of the files (each listed by full path) in a folder
    // at the disc root and starts writing. On a disc that holds a session
    // the earlier files stay: a folder of that name is reused and a clashing
    // file name gets "_1", "_2"... False with ErrorText() when the write
    // could not start (an image larger than the disc among them).
    bool StartBurn(const QStringList& files, const QString& folderName, const QString& volumeLabel, int writeSpeed);
    BurnProgress Progress();
    // Tells libburn to stop; Progress().running turns false soon after.
    void Cancel();
    // After the burn: whether every block arrived.
    bool WroteWell() const { return wroteWell_; }
    const QString& ErrorText() const { return error_; }
    // Blocks until a running burn has ended (tests, shutdown).
    void WaitForBurn();

private:
    void Release();
    void FreeBurn();
    QString TakeMessages();
    // Where the previous session is and where the next one goes.
    struct Previous {
        bool present = false;
        bool overwritable = false;  // grown in place, head rewritten afterwards
        bool unreadable = false;    // holds data that cannot be kept
        quint32 importBlock = 0;
        quint32 nextBlock = 0;
    };
    Previous FindPrevious(void* burnOpts);
    bool WriteHead();

    std::vector<QString> addresses_;
    std::vector<int> speeds_;  // KB/s the drive offers for the disc
    void* drive_ = nullptr;     // burn_drive*
    void* driveInfo_ = nullptr; // burn_drive_info*
    DiscState state_;
    // The burn's objects, freed when it has ended.
    void* image_ = nullptr;
    void* writeOpts_ = nullptr;
    void* isoSource_ = nullptr;
    void* disc_ = nullptr;
    void* session_ = nullptr;
    void* track_ = nullptr;
    void* burnOpts_ = nullptr;
    // The first 64 KiB of an overwritable disc, rewritten after a grown
    // session so that readers find it.
    QByteArray head_;
    bool burning_ = false;
    bool wroteWell_ = false;
    QString error_;
    qint64 imageBlocks_ = 0;
};

}  // namespace vormand
