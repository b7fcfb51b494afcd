// vormand-decode: decodes one file for the preview in a process of its own,
// so that a decoder fault on a damaged file ends only this process.
//   vormand-decode picture|raw|video FILE [WIDTH HEIGHT]
// Writes "VDEC", the width and height (32-bit little-endian) and the pixels
// as 32-bit ARGB rows to standard output; exit code 0 with a picture, 1
// without one, 2 for wrong arguments.
#include "app/preview/decode_client.h"
#include "app/preview/decoders/decoders.h"

#include <QCoreApplication>
#include <QStringList>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace {

void LimitResources() {
    // A hostile file must not make the decoder eat the machine.
    const rlimit memory{rlim_t(3) << 30, rlim_t(3) << 30};
    setrlimit(RLIMIT_AS, &memory);
    const rlimit cpu{60, 60};
    setrlimit(RLIMIT_CPU, &cpu);
}

bool WriteAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(STDOUT_FILENO, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    LimitResources();
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3 && args.size() != 5) return 2;
    const QString mode = args.at(1);
    const QString file = args.at(2);
    const QSize box = args.size() == 5 ? QSize(args.at(3).toInt(), args.at(4).toInt()) : QSize();
    QImage image;
    if (mode == u"picture")
        image = vormand::decode::DecodePicture(file, box);
    else if (mode == u"raw")
        image = vormand::decode::LoadRawThumbnail(file);
    else if (mode == u"video")
        image = vormand::decode::GetVideoFrame(file);
    else
        return 2;
    if (image.isNull()) return 1;
    const QByteArray frame = vormand::EncodeDecodedImage(image);
    return WriteAll(frame.constData(), static_cast<size_t>(frame.size())) ? 0 : 1;
}
