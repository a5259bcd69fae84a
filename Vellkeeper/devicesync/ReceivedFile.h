// A file a handheld sends: created owner-only without following a link, and
// removed again unless it was completed.
#pragma once

#include <QString>

#include <cstddef>
#include <string>

class CReceivedFile
{
public:
    // An empty path writes nowhere (the bytes are thrown away).
    explicit CReceivedFile(const QString& path);
    ~CReceivedFile();
    CReceivedFile(const CReceivedFile&) = delete;
    CReceivedFile& operator=(const CReceivedFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    void Write(const char* data, std::size_t length);
    // The file stays; false (and the file goes) when a write failed.
    bool Complete();

private:
    std::string m_path;
    int m_fd = -1;
    bool m_failed = false;
    bool m_complete = false;
};
