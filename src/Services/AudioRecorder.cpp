#include "Services/AudioRecorder.h"

#include "Base/LocalFailure.h"
#include "Services/RecordingSink.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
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
    // Checked and repaired through one descriptor, so a folder swapped in between cannot slip by.
    const int folder = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        throw SystemError(qt_error_string(errno == ELOOP ? ENOTDIR : errno));
    struct stat status;
    int error = ::fstat(folder, &status) == 0 ? 0 : errno;
    if (!error && status.st_uid != ::geteuid())
        error = EACCES;
    // Whoever may write into the folder may swap a finished recording before it is read and so
    // choose the text that gets pasted; whoever may read it hears the user. Ours, so we close it.
    if (!error && (status.st_mode & 077) != 0 && ::fchmod(folder, 0700) != 0)
        error = errno;
    ::close(folder);
    if (error)
        throw SystemError(qt_error_string(error));
}

LocalFailure startFailure(int status)
{
    return LocalFailure(QStringLiteral("Не удалось запустить выбранный микрофон (%1). Проверьте подключение и настройки звука системы.")
                            .arg(status));
}

} // namespace

AudioRecorder::AudioRecorder(std::shared_ptr<AudioCapture> source)
    : m_source(std::move(source))
{
}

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
    const QString path = QDir(folder).filePath(recordingName());
    // A sink that cannot be created leaves nothing of ours behind; whatever occupied the
    // name is not ours to delete.
    m_sink = std::make_shared<RecordingSink>(path);
    m_audioPath = path;
    try {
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
    // With TMPDIR naming a folder that does not exist, Qt's temporary path comes back empty,
    // and a relative path would put the user's voice wherever the program was started from.
    QString temporary = QDir::tempPath();
    if (!QDir::isAbsolutePath(temporary) || !QFileInfo(temporary).isDir())
        temporary = QStringLiteral("/tmp");
    return QDir(temporary).filePath(QStringLiteral("DictaroAudio"));
}

QString AudioRecorder::recordingName() const
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
}
