// A read-only stream buffer over a reply text held in memory. It does not own
// the text, which must outlive it; reading past the end gives end-of-file and
// nothing can be written through it.
#pragma once

#include <cstddef>
#include <streambuf>

class DataBuf : public std::streambuf
{
public:
    DataBuf(const char* start, std::size_t length)
    {
        char* begin = const_cast<char*>(start);  // the get area is never written through
        setg(begin, begin, begin + length);
    }
};
