#include "Services/RecordingSink.h"

#include "Base/LocalFailure.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::exception_ptr fileError(int error)
{
    return std::make_exception_ptr(SystemError(qt_error_string(error)));
}

// Writes all of `size` bytes at `offset` (or at the current position when negative).
bool writeAll(int file, const char* data, std::size_t size, off_t offset = -1)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = offset < 0 ? ::write(file, data + done, size - done)
                                           : ::pwrite(file, data + done, size - done, offset + off_t(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        done += std::size_t(written);
    }
    return true;
}

} // namespace

RecordingSink::RecordingSink(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const QByteArray header = wavHeader(0);
    // The recording is the user's voice: nobody else may read it, and it is always a new
    // file of ours. Whatever already sits at its name (a link to another file, a pipe that
    // would stall the recording) is refused rather than written through.
    m_file = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_file < 0)
        std::rethrow_exception(fileError(errno));
    // The header's outcome is left to the writes that follow: a disk that refuses these 44
    // bytes refuses the first buffer too, and that error is kept and reported.
    writeAll(m_file, header.constData(), std::size_t(header.size()));
    if (::lseek(m_file, 0, SEEK_END) < 0) {
        const int error = errno;
        close();
        std::rethrow_exception(fileError(error));
    }
}

RecordingSink::~RecordingSink()
{
    close();
}

void RecordingSink::close()
{
    if (m_file >= 0)
        ::close(m_file);
    m_file = -1;
}

double RecordingSink::level(const char* data, std::size_t size)
{
    const std::size_t samples = size / 2;
    if (samples == 0)
        return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    double sum = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        const auto sample = int16_t(uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
        const double value = sample / 32768.0;
        sum += value * value;
    }
    if (!(sum > 0))
        return 0;
    const double decibels = 10 * std::log10(sum / double(samples));
    if (!(decibels > -45) || !std::isfinite(decibels))
        return 0;
    // 10^(-45/20) and 10^(-12/20) - 10^(-45/20): the quietest level that shows and the span
    // up to the level that fills the meter.
    const double level = (std::pow(10, decibels / 20) - 0.005623413251903491) / 0.24556522989905452;
    return std::clamp(level, 0.0, 1.0);
}

void RecordingSink::consume(const char* data, std::size_t size)
{
    std::lock_guard guard(m_lock);
    if (m_failure || m_file < 0)
        return;
    m_amplitude = level(data, size);
    if (!writeAll(m_file, data, size))
        m_failure = fileError(errno);
    else
        m_bytes += uint32_t(size);
}

void RecordingSink::finish()
{
    std::lock_guard guard(m_lock);
    if (m_failure) {
        close();
        std::rethrow_exception(m_failure);
    }
    const QByteArray header = wavHeader(m_bytes);
    if (m_file < 0 || !writeAll(m_file, header.constData(), std::size_t(header.size()), 0)) {
        const int error = m_file < 0 ? EBADF : errno;
        close();
        std::rethrow_exception(fileError(error));
    }
    close();
}

double RecordingSink::amplitude() const
{
    std::lock_guard guard(m_lock);
    return m_amplitude;
}

std::exception_ptr RecordingSink::failure() const
{
    std::lock_guard guard(m_lock);
    return m_failure;
}

uint32_t RecordingSink::bytes() const
{
    std::lock_guard guard(m_lock);
    return m_bytes;
}

QByteArray RecordingSink::wavHeader(uint32_t bytes)
{
    QByteArray header;
    header.reserve(int(headerBytes));
    auto text = [&](const char* value) { header.append(value); };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header.append(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](uint16_t v) {
        header.append(char(v & 0xFF));
        header.append(char(v >> 8));
    };
    text("RIFF");
    u32(bytes + 36);
    text("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(uint32_t(sampleRate));
    u32(uint32_t(bytesPerSecond));
    u16(2);
    u16(16);
    text("data");
    u32(bytes);
    return header;
}

void RecordingSink::trim(const QString& path, double seconds)
{
    const qint64 limit = qint64(seconds) * bytesPerSecond;
    QFile file(path);
    if (file.size() <= headerBytes + limit)
        return;
    if (!file.open(QIODevice::ReadWrite))
        return;
    if (file.resize(headerBytes + limit)) {
        file.seek(0);
        file.write(wavHeader(uint32_t(limit)));
    }
}
