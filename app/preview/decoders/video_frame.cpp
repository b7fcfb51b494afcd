// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/preview/decoders/decoders.h"

#include "core/wizard/preview_rules.h"

#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <memory>

namespace vormand::decode {

namespace {

// Packets read without a frame coming out before a damaged stream is given up.
constexpr int kMaxPacketsPerFrame = 4096;
// Frames decoded after the seek before the search for the target stops.
constexpr int kMaxFramesAfterSeek = 20;
// AVCHD (.MTS) pictures settle a few frames after the start.
constexpr int kMtsExtraFrames = 6;

// av_frame_free takes a pointer to the pointer, so it gets the deleter's own copy.
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// Owns the format and codec contexts for one file; Open must succeed and HasVideo be true before
// Stream, DecodeNext, Seek or Microseconds are used.
class VideoDecoder {
public:
    ~VideoDecoder() { Close(); }

    // Closes any earlier file first, so Open may be called again; returns true with no stream when
    // the file holds no video, leaving the check to HasVideo.
    bool Open(const QByteArray& path) {
        Close();
        if (avformat_open_input(&format_, path.constData(), nullptr, nullptr) < 0) return false;
        if (avformat_find_stream_info(format_, nullptr) < 0) return false;
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                stream_ = static_cast<int>(i);
                break;
            }
        }
        if (stream_ < 0) return true;  // opened, but nothing to show
        const AVCodecParameters* par = format_->streams[stream_]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec) return false;
        codec_ = avcodec_alloc_context3(codec);
        if (!codec_ || avcodec_parameters_to_context(codec_, par) < 0) return false;
        // Slice threads only: frame threads hold the first pictures back.
        codec_->thread_count = 0;
        codec_->thread_type = FF_THREAD_SLICE;
        if (avcodec_open2(codec_, codec, nullptr) < 0) return false;
        packet_.reset(av_packet_alloc());
        scratch_.reset(av_frame_alloc());
        return packet_ && scratch_;
    }

    // Both free calls set their pointer to null, so Close may run again, as the destructor does;
    // packet_ and scratch_ are kept and replaced by the next Open.
    void Close() {
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
        stream_ = -1;
        draining_ = false;
    }

    bool HasVideo() const { return stream_ >= 0 && codec_; }
    AVStream* Stream() const { return format_->streams[stream_]; }
    AVFormatContext* Format() const { return format_; }

    // The next picture of the stream into frame; false at the end or when
    // the stream yields nothing decodable.
    bool DecodeNext(AVFrame* frame) {
        // Only packets of the chosen stream count toward the limit, so an audio-heavy file is not
        // given up early.
        for (int packets = 0; packets < kMaxPacketsPerFrame;) {
            // Asks before reading: the decoder may still hold a picture from an earlier packet.
            const int got = avcodec_receive_frame(codec_, scratch_.get());
            if (got == 0) {
                av_frame_unref(frame);
                av_frame_move_ref(frame, scratch_.get());
                return true;
            }
            // Any result but EAGAIN, or EAGAIN once draining, ends the search.
            if (got != AVERROR(EAGAIN) || draining_) return false;
            if (av_read_frame(format_, packet_.get()) < 0) {
                // End of file: the decoder still holds pictures (h264 does).
                draining_ = true;
                // A null packet starts draining; later receives return the held pictures, then
                // end.
                avcodec_send_packet(codec_, nullptr);
                continue;
            }
            if (packet_->stream_index == stream_) {
                ++packets;
                // The result is ignored; the next receive shows whether anything came of it.
                avcodec_send_packet(codec_, packet_.get());  // a damaged packet is skipped
            }
            av_packet_unref(packet_.get());
        }
        return false;
    }

    // Stream index -1 means target is in AV_TIME_BASE units (microseconds); the flush drops
    // pictures from before the seek.
    bool Seek(int64_t target, int flags) {
        if (av_seek_frame(format_, -1, target, flags) < 0) return false;
        avcodec_flush_buffers(codec_);
        draining_ = false;
        return true;
    }

    // With time base 1/90000, a timestamp of 450 gives 450 × 1,000,000 / 90,000 = 5,000 µs.
    int64_t Microseconds(const AVFrame* frame) const {
        const int64_t ts = frame->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
        return av_rescale_q(ts, Stream()->time_base, AV_TIME_BASE_Q);
    }

private:
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    int stream_ = -1;
    bool draining_ = false;
    PacketPtr packet_;
    FramePtr scratch_;
};

// Converts and scales in one step; BGRA's byte order B, G, R, A is how Format_RGB32 lies in memory
// on a little-endian machine.
QImage CopyFrame(const AVFrame* frame, QSize size) {
    if (frame->width <= 0 || frame->height <= 0 || size.isEmpty()) return {};
    SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     size.width(), size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
    if (!sws) return {};
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) {
        sws_freeContext(sws);
        return {};
    }
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    // Returns the number of output rows written; 0 or less gives a null image.
    const int rows = sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(sws);
    return rows > 0 ? image : QImage();
}

// Non-square pixels: the picture is stretched to the display aspect ratio,
// keeping its width.
QSize DisplaySize(QSize stored, AVRational par) {
    const int p = par.num;
    const int q = par.den;
    // A ratio that is unknown (0 or negative) or square leaves the size unchanged.
    if (p <= 0 || q <= 0 || p == q || (p <= 1 && q <= 1)) return stored;
    int e = 0;
    int f = 0;
    // The display aspect is width × p : height × q reduced: 720 × 576 at 16:15 gives 11,520 :
    // 8,640 = 4 : 3, so the height becomes 720 / 4 × 3 = 540.
    av_reduce(&e, &f, int64_t(stored.width()) * p, int64_t(stored.height()) * q, 1024 * 1024);
    if (e <= 0 || f <= 0) return stored;
    const long height = std::lround(double(stored.width()) / e * f);
    // A result of 16 times the stored height or more is not believed.
    if (height <= 0 || height > 16 * int64_t(stored.height())) return stored;
    return {stored.width(), int(height)};
}

}  // namespace

QImage GetVideoFrame(const QString& path, int64_t targetMicroseconds, QSize box) {
    const QByteArray name = QFile::encodeName(path);
    VideoDecoder decoder;
    if (!decoder.Open(name) || !decoder.HasVideo()) return {};
    const AVCodecParameters* par = decoder.Stream()->codecpar;
    const QSize stored(par->width, par->height);
    // The same side bound as the wire form.
    if (stored.isEmpty() || stored.width() > 16384 || stored.height() > 16384) return {};
    // Aspect correction and fitting in the one scaling step.
    QSize size = DisplaySize(stored, av_guess_sample_aspect_ratio(decoder.Format(), decoder.Stream(), nullptr));
    if (!box.isEmpty()) size = PreviewSizeOf(size, box);
    FramePtr frame(av_frame_alloc());
    if (!frame) return {};

    QImage image;
    decoder.DecodeNext(frame.get());
    // Tried with no flags, then backward, then to any frame; the first that succeeds ends the
    // chain.
    const bool seeked = decoder.Seek(targetMicroseconds, 0) || decoder.Seek(targetMicroseconds, AVSEEK_FLAG_BACKWARD) ||
                        decoder.Seek(targetMicroseconds, AVSEEK_FLAG_ANY);
    if (seeked) {
        int decoded = 0;
        while (decoder.DecodeNext(frame.get())) {
            ++decoded;
            // A target of 0 takes the first picture after the seek.
            if (targetMicroseconds == 0) break;
            const int64_t at = decoder.Microseconds(frame.get());
            // Frames without a timestamp keep the loop going until the 21st frame.
            if ((at != AV_NOPTS_VALUE && at >= targetMicroseconds) || decoded > kMaxFramesAfterSeek) break;
        }
        if (decoded > 0) {
            // A failed DecodeNext leaves frame untouched, so the last picture decoded is the one
            // shown.
            if (targetMicroseconds > 0 && QFileInfo(path).suffix().compare(u"MTS", Qt::CaseInsensitive) == 0) {
                for (int i = 0; i < kMtsExtraFrames; ++i)
                    if (!decoder.DecodeNext(frame.get())) break;
            }
            image = CopyFrame(frame.get(), size);
        }
    } else if (decoder.Open(name) && decoder.HasVideo() && decoder.DecodeNext(frame.get())) {
        image = CopyFrame(frame.get(), size);
    }
    return image;
}

}  // namespace vormand::decode
