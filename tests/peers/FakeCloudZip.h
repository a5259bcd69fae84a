// Zip archives as the fake service makes and reads them, written from the
// format itself with zlib (not the client's archive code), so a fault on
// either side shows up as a mismatch. Made archives hold stored entries;
// read archives may hold stored or deflated ones.
#pragma once

#include <string>
#include <vector>

namespace peers {

struct FakeZipEntry
{
    std::string name;  // as written into the archive, whatever it holds
    std::string data;
};

std::string MakeZip(const std::vector<FakeZipEntry>& entries);
// False when the bytes are no readable archive or an entry's checksum fails.
bool ReadZip(const std::string& bytes, std::vector<FakeZipEntry>& entries);

}  // namespace peers
