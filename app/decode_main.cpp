// SPDX-License-Identifier: GPL-3.0-or-later
// vormand-decode: decodes files for the preview in a process of its own,
// so that a decoder fault on a damaged file ends only this process.
//   vormand-decode --serve
//       answers requests on standard input (see decode_client.h) until it
//       closes;
//   vormand-decode picture|raw|video FILE [WIDTH HEIGHT]
//       decodes one file; exit code 0 with a picture, 1 without, 2 for
//       wrong arguments.
// Answers are "VDEC", the width and height (32-bit little-endian) and the
// pixels as 32-bit ARGB rows on standard output.
#include "app/preview/decode_client.h"
#include "app/preview/decoders/decoders.h"
#include "app/preview/decoders/system_call_filter.h"
#include "core/wizard/preview_rules.h"

#include <QCoreApplication>
#include <QStringList>

#include <sys/resource.h>
#include <unistd.h>

namespace {

void LimitResources() {
#if !defined(__SANITIZE_ADDRESS__)
    // A hostile file must not make the decoder eat the machine. (Under
    // AddressSanitizer the shadow memory alone reserves far more address
    // space, so the sanitizer's own allocation limit stands in.)
    const rlimit memory{rlim_t(3) << 30, rlim_t(3) << 30};
    setrlimit(RLIMIT_AS, &memory);
#endif
    // A decoder caught in a loop ends; the client starts a fresh one. The
    // answer goes to a pipe: no file of any size is ever written.
    const rlimit cpu{300, 310};
    setrlimit(RLIMIT_CPU, &cpu);
    const rlimit files{0, 0};
    setrlimit(RLIMIT_FSIZE, &files);
}

bool WriteAll(const QByteArray& bytes) {
    const char* data = bytes.constData();
    size_t size = static_cast<size_t>(bytes.size());
    while (size > 0) {
        const ssize_t n = write(STDOUT_FILENO, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

QImage Decode(vormand::DecodeMode mode, const QString& file, QSize box) {
    switch (mode) {
    case vormand::DecodeMode::Picture: return vormand::decode::DecodePicture(file, box);
    case vormand::DecodeMode::RawThumbnail: {
        QImage image = vormand::decode::LoadRawThumbnail(file);
        const QSize shown = box.isEmpty() || image.isNull() ? image.size() : vormand::PreviewSizeOf(image.size(), box);
        if (shown != image.size()) image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    case vormand::DecodeMode::VideoFrame: return vormand::decode::GetVideoFrame(file, 5, box);
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything opens a descriptor of its own: what the window left
    // open (a pipe of a library, a file) is no business of a decoder.
    vormand::decode::CloseInheritedDescriptors();
    LimitResources();
    QCoreApplication app(argc, argv);
    // Without its filter the decoder does not run: a refusal of the kernel
    // would otherwise leave it with every right of the user.
    vormand::decode::LoadDecoderPlugins();
#if !defined(__SANITIZE_ADDRESS__)
    // (A sanitizer build goes without it: the sanitizers' runtime makes calls
    // of its own the list does not hold. The plain build tests the filter.)
    if (!vormand::decode::RestrictSystemCalls()) return 3;
#endif
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 2 && args.at(1) == u"--serve") {
        vormand::DecodeRequest request;
        while (vormand::ReadDecodeRequest(STDIN_FILENO, request))
            if (!WriteAll(vormand::EncodeDecodedImage(Decode(request.mode, request.file, request.box)))) return 1;
        return 0;
    }
    if (args.size() != 3 && args.size() != 5) return 2;
    const QString mode = args.at(1);
    const QSize box = args.size() == 5 ? QSize(args.at(3).toInt(), args.at(4).toInt()) : QSize();
    QImage image;
    if (mode == u"picture")
        image = Decode(vormand::DecodeMode::Picture, args.at(2), box);
    else if (mode == u"raw")
        image = Decode(vormand::DecodeMode::RawThumbnail, args.at(2), box);
    else if (mode == u"video")
        image = Decode(vormand::DecodeMode::VideoFrame, args.at(2), box);
    else
        return 2;
    if (image.isNull()) return 1;
    return WriteAll(vormand::EncodeDecodedImage(image)) ? 0 : 1;
}
