// SPDX-License-Identifier: GPL-3.0-or-later
// Embedded pictures of catalogue entries, decoded off the GUI thread on
// demand and kept in a cache bounded in bytes. The most recently asked
// entries are decoded first, so scrolling past rows costs nothing.
#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSize>

#include <atomic>
#include <deque>
#include <memory>
#include <unordered_set>

class QThreadPool;

namespace vormand {
class Catalogue;
}

namespace vormand::app {

class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    explicit ThumbnailCache(QObject* parent = nullptr);
    ~ThumbnailCache() override;

    // A new catalogue: forgets every picture and drops decodes under way.
    void Reset(Catalogue* catalogue);
    // The decoded picture, or null while it is being decoded or when it failed.
    // Asks for the decode when neither is known.
    QImage Get(int entry);
    bool Failed(int entry) const { return failed_.contains(entry); }
    // Decodes not started yet are forgotten (the view scrolled elsewhere).
    void ForgetQueued() { queue_.clear(); }

    void SetBoxSize(QSize box) { box_ = box; }
    void SetCacheBytes(qint64 bytes);
    qint64 CachedBytes() const { return cache_.totalCost(); }
    int Pending() const { return static_cast<int>(queue_.size()) + running_; }
    // Waits until every decode asked for has finished (tests, benchmarks).
    void WaitForDone();

signals:
    // The entry's picture is decoded (failed: it cannot be).
    void decoded(int entry, bool failed);

private:
    void StartMore();
    void Finished(quint64 generation, int entry, const QImage& image);

    Catalogue* catalogue_ = nullptr;
    std::unique_ptr<QThreadPool> pool_;
    QCache<int, QImage> cache_;
    std::unordered_set<int> failed_;
    std::unordered_set<int> wanted_;  // queued or running
    std::deque<int> queue_;
    int running_ = 0;
    quint64 generation_ = 0;
    QSize box_{160, 120};
};

}  // namespace vormand::app
