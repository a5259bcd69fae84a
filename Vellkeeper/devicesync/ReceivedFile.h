// A file a handheld sends: written owner-only beside its target and put in
// its place only when complete; until then the target keeps what it held.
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
    // The file takes the target's place; false (and the target keeps what it
    // held) when a write failed.
    bool Complete();

private:
    std::string m_path;
    std::string m_partPath;
    int m_fd = -1;
    bool m_failed = false;
    bool m_complete = false;
};
