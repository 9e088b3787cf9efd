#pragma once

#include <QString>

// What can go wrong with one of the application's data files, as the store and the configuration
// service both tell it: one shape, so the window and a headless run say either alike.

// A file whose latest write failed, and why.
struct FileWriteFailure {
    QString path;
    QString reason;
    bool operator==(const FileWriteFailure&) const = default;
};

// A file start-up found undecodable and moved aside: the file, and where its copy now is.
struct FileSetAside {
    QString path;
    QString copyPath;
    bool operator==(const FileSetAside&) const = default;
};
