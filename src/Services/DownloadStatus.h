#pragma once

#include <QString>
#include <cstdint>

// One progress report of a model preparation.
struct DownloadStatus {
    int64_t bytes = 0;
    int64_t total = 0;
    QString stage;
    // The bytes are coming from the server; every other stage is preparation.
    bool downloading = false;
};
