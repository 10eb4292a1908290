// Model installation: verifying the files of a model's list, fetching what is missing
// or damaged, loading the engine and leaving the "installed.json" marker.
#include "Services/LocalSpeech.h"

#include "Base/LocalFailure.h"
#include "Base/Log.h"
#include "Platform/Digest.h"
#include "Platform/HttpDownload.h"
#include "Platform/VolumeCapacity.h"
#include "Platform/WholeFile.h"
#include "Services/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Stage {
    QString text;
    bool downloading;
};
const Stage checking{QStringLiteral("Проверяем файлы"), false};
const Stage downloading{QStringLiteral("Скачиваем модель"), true};
const Stage finishing{QStringLiteral("Готовим модель для вашего компьютера…"), false};

constexpr size_t block = 1'048'576;
// Free space kept beyond the files themselves, so that an installation never fills the disk.
constexpr int64_t spaceMargin = 1'500'000'000;
constexpr std::chrono::seconds requestTimeout{60};

[[noreturn]] void badPath()
{
    throw LocalFailure(QStringLiteral("Некорректный путь в списке модели."));
}

[[noreturn]] void systemFailure(const QString& what, const QString& detail)
{
    throw SystemError(QStringLiteral("%1: %2").arg(what, detail));
}

int64_t plus(int64_t a, int64_t b)
{
    int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The file's place in the model folder. A list entry may name a file in a sub-folder,
// but never one outside: not with "..", not as the folder itself, not through a link.
QString destination(const QString& dir, const QString& path)
{
    if (path.contains(QChar(u'\0')))
        badPath();
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.contains(QStringLiteral("..")))
        badPath();
    const QString root = QDir::cleanPath(dir);
    const QString dest = QDir::cleanPath(root + u'/' + parts.join(u'/'));
    if (!dest.startsWith(root + u'/'))
        badPath();

    // Links already on disk must not carry the file elsewhere either.
    std::error_code error;
    const auto realRoot = std::filesystem::canonical(fsPath(root), error);
    if (error)
        systemFailure(QStringLiteral("Не удалось открыть папку модели"), QString::fromStdString(error.message()));
    const auto realDest = std::filesystem::weakly_canonical(fsPath(dest), error);
    if (error)
        badPath();
    const std::string inside = realRoot.native() + '/';
    if (realDest.native().compare(0, inside.size(), inside) != 0 || realDest.native().size() == inside.size())
        badPath();
    return dest;
}

void report(const LocalSpeech::Progress& progress, int64_t bytes, int64_t total, const Stage& stage)
{
    if (progress)
        progress(DownloadStatus{bytes, total, stage.text, stage.downloading});
}

// Temporary downloads sit next to the model folder rather than in it, so that even a
// crash never leaves an unverified file among the model's own, and on the same volume,
// so that putting a verified file in place is a rename.
QString temporaryPattern(const QString& dir)
{
    const QFileInfo info(QDir::cleanPath(dir));
    return QDir(info.path()).filePath(QStringLiteral(".%1.download-").arg(info.fileName()));
}

// Downloads left behind by a process that did not live to remove them.
void removeAbandonedDownloads(const QString& dir)
{
    const QFileInfo pattern(temporaryPattern(dir));
    const QDir parent = pattern.dir();
    const QStringList names = parent.entryList({pattern.fileName() + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        QFile::remove(parent.filePath(name));
}

void ensureFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        systemFailure(QStringLiteral("Не удалось создать папку"), path);
}

// Copies a download that cannot be renamed into place because the model folder is on
// another volume; QSaveFile makes the file appear at `dest` only once it is complete.
void copyInPlace(const QString& source, const QString& dest)
{
    QFile input(source);
    QSaveFile output(dest);
    if (!input.open(QIODevice::ReadOnly) || !output.open(QIODevice::WriteOnly))
        systemFailure(QStringLiteral("Не удалось переместить файл модели"),
            input.isOpen() ? output.errorString() : input.errorString());
    QByteArray buffer(block, Qt::Uninitialized);
    for (qint64 n; (n = input.read(buffer.data(), buffer.size())) > 0;) {
        if (output.write(buffer.constData(), n) != n)
            break;
    }
    if (input.error() != QFileDevice::NoError)
        systemFailure(QStringLiteral("Не удалось переместить файл модели"), input.errorString());
    QString error;
    if (!WholeFile::put(output, QByteArray(), &error))
        systemFailure(QStringLiteral("Не удалось переместить файл модели"), error);
    if (!output.commit())
        systemFailure(QStringLiteral("Не удалось переместить файл модели"), output.errorString());
}

// Replaces whatever is at `dest` (a damaged file, a folder, a link) with the verified download.
void putInPlace(QTemporaryFile& download, const QString& dest)
{
    ensureFolder(QFileInfo(dest).path());
    std::error_code error;
    const auto target = fsPath(dest);
    if (std::filesystem::symlink_status(target, error).type() != std::filesystem::file_type::not_found) {
        std::filesystem::remove_all(target, error);
        if (error)
            systemFailure(QStringLiteral("Не удалось заменить файл модели"), QString::fromStdString(error.message()));
    }
    download.close();
    if (::rename(QFile::encodeName(download.fileName()).constData(), QFile::encodeName(dest).constData()) == 0) {
        download.setAutoRemove(false);
        return;
    }
    if (errno != EXDEV)
        systemFailure(QStringLiteral("Не удалось переместить файл модели"), QString::fromLocal8Bit(std::strerror(errno)));
    copyInPlace(download.fileName(), dest);
}

// Fetches one file of the list into a temporary file, checks it, and only then puts it
// at `dest`. Whatever happens, the temporary file is gone when this returns.
void fetch(HttpDownload& http, const ModelManifest::File& file, const QString& dir, const QString& dest,
    int64_t done, int64_t total, const LocalSpeech::Progress& progress, std::stop_token stop)
{
    const QUrl url(file.url, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()
        || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")))
        throw LocalFailure(QStringLiteral("Некорректный адрес в списке модели: %1.").arg(file.path));

    QTemporaryFile download(temporaryPattern(dir) + QStringLiteral("XXXXXX"));
    if (!download.open())
        systemFailure(QStringLiteral("Не удалось создать временный файл"), download.errorString());

    const int64_t size = file.size;
    const HttpDownload::Written written = [&progress, done, total, size](int64_t bytes) {
        report(progress, done + std::min(size, bytes), total, downloading);
    };
    const HttpDownload::Response response =
        http.fetch(url.toString(QUrl::FullyEncoded), download.handle(), size, requestTimeout, written, stop);

    if (response.status != 200)
        throw LocalFailure(QStringLiteral("Сервер модели недоступен. Повторите загрузку."));
    checkCancellation(stop);
    // A body longer than the list says cannot be the file, whatever its first bytes are.
    if (response.overrun || !LocalSpeech::valid(download.fileName(), file, stop))
        throw LocalFailure(QStringLiteral("Проверка целостности не пройдена: %1. Повторите загрузку.").arg(file.path));
    putInPlace(download, dest);
}

void writeMarker(const QString& dir, const ModelManifest& manifest)
{
    QString error;
    if (!WholeFile::save(QDir(dir).filePath(AppSettings::installedMarker), manifest.encode(), &error))
        systemFailure(QStringLiteral("Не удалось записать ") + AppSettings::installedMarker, error);
}

class FileReader {
public:
    explicit FileReader(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        if (m_fd < 0)
            systemFailure(QStringLiteral("Не удалось открыть файл модели"), QString::fromLocal8Bit(std::strerror(errno)));
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    ~FileReader() { ::close(m_fd); }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Up to `capacity` bytes; 0 at the end of the file.
    size_t read(unsigned char* buffer, size_t capacity)
    {
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, capacity);
            if (n >= 0)
                return size_t(n);
            if (errno != EINTR)
                systemFailure(QStringLiteral("Не удалось прочитать файл модели"), QString::fromLocal8Bit(std::strerror(errno)));
        }
    }

private:
    int m_fd;
};

} // namespace

void LocalSpeech::prepareOnWorker(LocalModelChoice model, bool download, const Progress& progress, std::stop_token stop)
{
    checkCancellation(stop);
    if (engineLoaded(model)) {
        setActiveModel(model);
        return;
    }
    const ModelManifest list = manifest(model);
    const QString dir = folder(model);
    ensureFolder(dir);
    removeAbandonedDownloads(dir);

    HttpDownload http;
    int64_t done = 0;
    int64_t total = 0;
    for (const ModelManifest::File& file : list.files)
        total = plus(total, file.size);

    for (const ModelManifest::File& file : list.files) {
        checkCancellation(stop);
        const QString dest = destination(dir, file.path);
        if (valid(dest, file, stop)) {
            done = plus(done, file.size);
            report(progress, done, total, checking);
            continue;
        }
        if (!download)
            throw LocalFailure(
                QStringLiteral("Файлы модели отсутствуют или повреждены. Нажмите «Повторить» для восстановления."));
        // Everything not yet verified counts, the entries after this one included.
        if (plus(total - done, spaceMargin) >= availableCapacity(dir).value_or(0))
            throw LocalFailure(QStringLiteral("Недостаточно места. Освободите не менее 2,5 ГБ и повторите."));
        report(progress, done, total, downloading);
        // Every request to the model's server shows in the log, so an unexpected one is traced.
        qCInfo(lcModels) << "fetching" << file.path;
        fetch(http, file, dir, dest, done, total, progress, stop);
        done = plus(done, file.size);
    }

    checkCancellation(stop);
    report(progress, total, total, finishing);
    loadEngine(model, dir, stop);
    writeMarker(dir, list);
}

ModelManifest LocalSpeech::manifest(LocalModelChoice model) const
{
    return ModelManifest::bundled(model);
}

std::optional<int64_t> LocalSpeech::availableCapacity(const QString& directory) const
{
    return VolumeCapacity::available(directory);
}

bool LocalSpeech::valid(const QString& path, const ModelManifest::File& file, std::stop_token stop)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // Only a regular file has a size that can match; a folder or a device never does.
    if (!S_ISREG(info.st_mode) || info.st_size != file.size)
        return false;

    FileReader reader(path);
    Digest digest(file.sha256 ? Digest::Algorithm::sha256 : Digest::Algorithm::sha1);
    if (!file.sha256)
        digest.add(QByteArrayLiteral("blob ") + QByteArray::number(static_cast<qint64>(file.size)) + '\0');

    std::vector<unsigned char> buffer(block);
    while (const size_t n = reader.read(buffer.data(), buffer.size())) {
        checkCancellation(stop);
        digest.add(buffer.data(), n);
    }
    // An exact comparison: the lists carry lower-case digests, and one in upper case is an
    // authoring fault that the shipped-list tests catch.
    return Digest::hex(digest.finish()) == file.hash;
}
