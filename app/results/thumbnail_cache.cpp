// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/results/thumbnail_cache.h"

#include "core/recovery/catalogue.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QThreadPool>

namespace vormand::app {

namespace {
// The thread pool is limited to this many workers, and running_ never exceeds it.
constexpr int kParallelDecodes = 2;
// Decodes asked for beyond this many are the oldest ones: rows scrolled past.
constexpr size_t kQueueLimit = 200;
// 96 << 20 bytes is 96 MiB of decoded pictures.
constexpr qint64 kDefaultCacheBytes = 96ll << 20;

// The header size is read first, so the reader can be asked to shrink while decoding. Example: a
// 4000×3000 picture into a 160×120 box is read at 160×120. If a reader ignores the scaled size,
// the later check scales the result after decoding.
QImage Decode(const QByteArray& bytes, QSize box) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // JPEG decoders scale while decoding, which is far cheaper than after.
    if (size.isValid() && (size.width() > box.width() || size.height() > box.height()))
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) return {};
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Every cached picture has the same format, so its cost in bytes depends only on its size.
    return image.convertToFormat(QImage::Format_RGB32);
}
}  // namespace

ThumbnailCache::ThumbnailCache(QObject* parent) : QObject(parent), pool_(std::make_unique<QThreadPool>()) {
    pool_->setMaxThreadCount(kParallelDecodes);
    SetCacheBytes(kDefaultCacheBytes);
}

// Clearing the queue first leaves only the decodes already running to wait for.
ThumbnailCache::~ThumbnailCache() {
    queue_.clear();
    pool_->waitForDone();
}

// The cost limit is kept at 1 or more even for zero or negative input.
void ThumbnailCache::SetCacheBytes(qint64 bytes) { cache_.setMaxCost(std::max<qint64>(bytes, 1)); }

void ThumbnailCache::Reset(Catalogue* catalogue) {
    // Decodes started before the reset carry the old generation, and Finished discards their
    // results.
    ++generation_;
    catalogue_ = catalogue;
    queue_.clear();
    wanted_.clear();
    cache_.clear();
    failed_.clear();
}

QImage ThumbnailCache::Get(int entry) {
    if (const QImage* image = cache_.object(entry)) return *image;
    // A failed entry is not asked for again until Reset.
    if (!catalogue_ || failed_.contains(entry) || entry < 0 || entry >= catalogue_->CatalogueCount()) return {};
    // wanted_ keeps an entry from being queued twice. Beyond the limit the oldest requests drop
    // off the front. Example: the 201st request pushes out the first.
    if (wanted_.insert(entry).second) {
        queue_.push_back(entry);
        while (queue_.size() > kQueueLimit) {
            wanted_.erase(queue_.front());
            queue_.pop_front();
        }
        StartMore();
    }
    return {};
}

void ThumbnailCache::StartMore() {
    while (running_ < kParallelDecodes && !queue_.empty()) {
        // Taking from the back serves the queue newest first.
        const int entry = queue_.back();  // the latest asked is what is on screen
        queue_.pop_back();
        const Restoring& record = catalogue_->Entries().at(static_cast<size_t>(entry));
        // The engine's bytes are copied here, on the owner's thread, so a
        // handle closed meanwhile can never be read from the worker.
        QByteArray bytes;
        // Entries without an embedded picture get empty bytes. The task then yields a null image,
        // which Finished records as failed.
        if (record.IsEXIF && record.ThumbPointer && record.ThumbSize > 0)
            bytes = QByteArray(reinterpret_cast<const char*>(record.ThumbPointer), record.ThumbSize);
        ++running_;
        const quint64 generation = generation_;
        const QSize box = box_;
        // The destructor waits for the pool, so this outlives every task.
        pool_->start([this, bytes, box, generation, entry] {
            const QImage image = bytes.isEmpty() ? QImage() : Decode(bytes, box);
            // The result is posted back to the owner's thread, so the cache, the sets and running_
            // are touched only there.
            QMetaObject::invokeMethod(
                this, [this, generation, entry, image] { Finished(generation, entry, image); }, Qt::QueuedConnection);
        });
    }
}

void ThumbnailCache::Finished(quint64 generation, int entry, const QImage& image) {
    // running_ drops even for a stale generation, so its slot is freed. StartMore always runs to
    // refill it.
    --running_;
    if (generation == generation_) {
        wanted_.erase(entry);
        if (image.isNull()) {
            failed_.insert(entry);
        } else {
            // The cost is the image's byte size. QCache owns the copy and may evict older pictures
            // to stay under the limit.
            cache_.insert(entry, new QImage(image), image.sizeInBytes());
        }
        emit decoded(entry, image.isNull());
    }
    StartMore();
}

// It loops because each Finished may start more decodes. sendPostedEvents delivers the queued
// Finished calls that waitForDone alone would leave pending.
void ThumbnailCache::WaitForDone() {
    while (Pending() > 0) {
        pool_->waitForDone();
        QCoreApplication::sendPostedEvents(this);
        QCoreApplication::processEvents();
    }
}

}  // namespace vormand::app
