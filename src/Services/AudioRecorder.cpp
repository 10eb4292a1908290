#include "Services/AudioRecorder.h"

#include "Platform/LocalFailure.h"
#include "Services/RecordingSink.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary directory is often shared by every user of the machine: recordings go into
// a directory only we can enter, and one that someone else made (or a link) is refused.
void makeDirectory(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0) {
        int error = errno;
        if (error == ENOENT && QDir().mkpath(QFileInfo(path).path()))
            error = ::mkdir(native.constData(), 0700) == 0 ? 0 : errno;
        if (error && error != EEXIST)
            throw SystemError(qt_error_string(error));
    }
    struct stat status;
    if (::lstat(native.constData(), &status) != 0)
        throw SystemError(qt_error_string(errno));
    if (!S_ISDIR(status.st_mode))
        throw SystemError(qt_error_string(ENOTDIR));
    if (status.st_uid != ::geteuid())
        throw SystemError(qt_error_string(EACCES));
}

LocalFailure startFailure(int status)
{
    return LocalFailure(QStringLiteral("Не удалось запустить выбранный микрофон (%1). Проверьте подключение и разрешение macOS.")
                            .arg(status));
}

} // namespace

AudioRecorder::AudioRecorder(std::shared_ptr<AudioCapture> source) : m_source(std::move(source)) {}

AudioRecorder::~AudioRecorder()
{
    // The server's thread must never deliver into a recorder that is gone.
    AudioRecorder::cancel();
}

void AudioRecorder::start(const QString& deviceUID)
{
    cancel();
    if (!deviceUID.isEmpty() && !m_source->connected(deviceUID))
        throw LocalFailure(QStringLiteral("Выбранный микрофон отключён. Подключите его или выберите другой в настройках."));
    const QString folder = directory();
    makeDirectory(folder);
    m_audioPath = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav"));
    try {
        m_sink = std::make_shared<RecordingSink>(*m_audioPath);
        std::shared_ptr<RecordingSink> sink = m_sink;
        // The stream keeps its own reference, so a buffer in flight always has a live sink.
        m_capture = m_source->start(deviceUID, [sink](const char* data, std::size_t size) {
            sink->consume(data, size);
        });
        if (!m_capture)
            throw LocalFailure(QStringLiteral("Не удалось открыть микрофон."));
    } catch (const AudioCapture::Failure& failure) {
        cancel();
        throw startFailure(failure.code);
    } catch (...) {
        cancel();
        throw;
    }
}

std::optional<QString> AudioRecorder::stop()
{
    if (m_capture) {
        m_capture->stop();
        m_capture.reset();
    }
    std::optional<QString> path = std::exchange(m_audioPath, std::nullopt);
    std::shared_ptr<RecordingSink> sink = std::exchange(m_sink, nullptr);
    if (!sink)
        return path;
    try {
        sink->finish();
    } catch (...) {
        if (path)
            QFile::remove(*path);
        throw;
    }
    return path;
}

void AudioRecorder::cancel()
{
    std::optional<QString> path;
    try {
        path = stop();
    } catch (...) {
        // stop() has already deleted the file it could not complete.
        return;
    }
    if (path)
        QFile::remove(*path);
}

double AudioRecorder::level() const
{
    return m_sink ? m_sink->amplitude() : 0;
}

std::exception_ptr AudioRecorder::failure() const
{
    return m_sink ? m_sink->failure() : nullptr;
}

QString AudioRecorder::directory()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("DictaroAudio"));
}
