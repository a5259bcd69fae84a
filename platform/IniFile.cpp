/*
 * Reads and edits INI files, parsing them afresh from disk on each call. The getters go through
 * Read, which decodes the bytes to UTF-8, splits them into lines and lets Find locate the key;
 * WriteString, WriteStruct and DeleteKey end in Update, which edits the lines and rewrites the
 * whole file. Update holds a FolderLock from its read to its rename, so writers using this class
 * do not lose each other's changes. Readers take no lock, because ReplaceFile renames a finished
 * file into place and they see either the old text or the new.
 */
#include "platform/IniFile.h"
#include "platform/IniFileHook.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/TextCodec.h"

namespace platform {
namespace {

// ---- bytes and text -------------------------------------------------------

// 0 on success, else the errno of the failure.
int ReadWholeFile(const std::string& path, std::string& data)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    data.clear();
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, since close may overwrite errno.
            const int err = errno;
            ::close(fd);
            return err;
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}

// Lets DecodeIniBytes tell UTF-8 from ANSI text. Beyond the bit patterns it turns down overlong
// forms, surrogates and values above 0x10FFFF.
bool IsValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        char32_t min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            min = 0x10000;
        } else {
            return false;
        }
        if (i + extra >= s.size())
            return false;
        // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
        // continuation bytes.
        char32_t cp = c & (0x3F >> extra);
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // min catches overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte form must
        // reach.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string_view Trim(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view Unquote(std::string_view s)
{
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

// Folds ASCII letters only, so the result does not depend on the locale and other bytes must match
// exactly.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

bool HasLineBreakOrNul(std::string_view s)
{
    // The length 3 is given because the set holds a NUL, at which a plain literal would end.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsUsableName(std::string_view s, bool isKey)
{
    s = Trim(s);
    if (s.empty() || HasLineBreakOrNul(s) || s.find(']') != std::string_view::npos)
        return false;
    // EntryOf cuts at the first '=', so a key "a=b" would read back as "a", and a line starting
    // with '[' would be taken for a section.
    return !(isKey && (s.find('=') != std::string_view::npos || s.front() == '['));
}

// ---- the parsed file ------------------------------------------------------

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::size_t stop = end;
        if (stop > start && text[stop - 1] == '\r')
            --stop;
        lines.emplace_back(text, start, stop - start);
        start = end + 1;
    }
    return lines;
}

// The section name of a "[name]" line, or nullopt for other lines.
std::optional<std::string_view> SectionOf(std::string_view line)
{
    line = Trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    // The last bracket closes the name and what follows it is ignored; without one the rest of the
    // line is the name.
    const std::size_t close = line.rfind(']');
    if (close == std::string_view::npos || close == 0)
        return Trim(line.substr(1));
    return Trim(line.substr(1, close - 1));
}

// Views into the line given to EntryOf, valid only while that line is unchanged.
struct Entry {
    std::string_view key;
    std::string_view value;
};

// Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". Blank lines, ';' comments,
// section lines and lines without '=' give nullopt.
std::optional<Entry> EntryOf(std::string_view line)
{
    const std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[')
        return std::nullopt;
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return Entry{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

// Line indexes from Find; inserting or erasing a line makes them out of date. sectionEnd means
// something only when sectionLine is set.
struct Location {
    std::optional<std::size_t> sectionLine;  // the "[name]" line
    std::size_t sectionEnd = 0;              // one past the section's last line
    std::optional<std::size_t> keyLine;
};

// Only the first section of that name counts, and in it the first matching key; later duplicates
// are neither read nor changed.
Location Find(const std::vector<std::string>& lines, std::string_view section, std::string_view key)
{
    Location loc;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionOf(lines[i]);
        if (!name)
            continue;
        if (loc.sectionLine) {
            loc.sectionEnd = i;
            return loc;
        }
        if (EqualsNoCase(*name, Trim(section))) {
            loc.sectionLine = i;
            for (std::size_t k = i + 1; k < lines.size() && !SectionOf(lines[k]); ++k) {
                const auto e = EntryOf(lines[k]);
                if (e && !loc.keyLine && EqualsNoCase(e->key, Trim(key)))
                    loc.keyLine = k;
            }
        }
    }
    if (loc.sectionLine)
        loc.sectionEnd = lines.size();
    return loc;
}

// ---- writing --------------------------------------------------------------

std::string ContainingFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Exclusive lock on the folder rather than on the file, because each write puts a new file at the
// path and a lock on the old one would no longer keep others out. Each object opens its own
// descriptor, so flock also holds threads of one process apart.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd >= 0) {
            int rc;
            do {
                rc = ::flock(m_fd, LOCK_EX);
            } while (rc != 0 && errno == EINTR);
            if (rc != 0) {
                ::close(m_fd);
                m_fd = -1;
            }
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::mutex g_afterWriteLock;
std::function<void(const std::string&)> g_afterWrite;

// Writes a temporary file beside the target, then renames it into place. Sharing the folder keeps
// the rename within one file system, and a failure before the rename leaves the old file as it
// was.
bool ReplaceFile(const std::string& path, const std::string& data, int folderFd)
{
    std::string tmpl = path + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // The file is the user's alone (0600 from mkostemp), whatever mode an
    // older one had; of its mode only owner bits taken away carry over, so a
    // file made read-only stays so.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 0600);
    // The contents are flushed before the rename, so that a crash does not leave the path naming a
    // half-written file.
    const bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ::rename(name.data(), path.c_str()) != 0) {
        ::unlink(name.data());
        return false;
    }
    ::fsync(folderFd);
    // Copied out so that the hook runs without g_afterWriteLock and may itself set a new hook. It
    // still runs under Update's FolderLock, so a hook that wrote an INI file in the same folder
    // would wait on that lock for ever.
    std::function<void(const std::string&)> afterWrite;
    {
        std::lock_guard guard(g_afterWriteLock);
        afterWrite = g_afterWrite;
    }
    if (afterWrite)
        afterWrite(path);
    return true;
}

}  // namespace

void SetIniAfterWriteHook(std::function<void(const std::string& path)> hook)
{
    std::lock_guard guard(g_afterWriteLock);
    g_afterWrite = std::move(hook);
}

namespace {

// A byte-order mark decides first. Without one, valid UTF-8, which includes plain ASCII, is taken
// as it is, and the rest goes through AnsiToUtf8: a lone E9 between ASCII letters, for instance.
std::string DecodeIniBytes(std::string_view bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string wide;
        wide.reserve((bytes.size() - 2) / 2);
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return Utf16ToUtf8(wide);
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return Utf16ToUtf8(Utf8ToUtf16(bytes.substr(3)));
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return AnsiToUtf8(bytes);
}

}  // namespace

std::string DecodeIniText(std::string_view bytes)
{
    // Files are written back without a byte-order mark, so a second mark left
    // at the start would become the first and change how the next read sees
    // the first line: read the text as if it had none.
    std::string text = DecodeIniBytes(bytes);
    std::size_t marks = 0;
    while (text.compare(marks, 3, "\xEF\xBB\xBF") == 0)
        marks += 3;
    text.erase(0, marks);
    return text;
}

IniFile::IniFile(std::string path) : m_path(std::move(path)) {}

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const
{
    std::string bytes;
    if (ReadWholeFile(m_path, bytes) != 0)
        return std::nullopt;
    const auto lines = SplitLines(DecodeIniText(bytes));
    const Location loc = Find(lines, section, key);
    if (!loc.keyLine)
        return std::nullopt;
    return std::string(Unquote(EntryOf(lines[*loc.keyLine])->value));
}

std::string IniFile::GetString(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const
{
    auto v = Read(section, key);
    return v ? std::move(*v) : std::string(defaultValue);
}

// The default stands in only for a missing or empty value. Digits are read up to the first other
// character, so "12abc" gives 12 and "abc" gives 0.
int IniFile::GetInt(std::string_view section, std::string_view key, int defaultValue) const
{
    const auto v = Read(section, key);
    if (!v || v->empty())
        return defaultValue;
    std::string_view s = Trim(*v);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Unsigned, so that too many digits wrap round instead of overflowing: "4294967295" comes out
    // as -1.
    std::uint32_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            break;
        n = n * 10u + static_cast<std::uint32_t>(c - '0');
    }
    if (negative)
        n = 0u - n;
    return static_cast<int>(n);
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    // A line break would split the value into further lines, which could read as keys or sections
    // of their own.
    if (HasLineBreakOrNul(value))
        return false;
    return Update(section, key, value);
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key)
{
    // nullopt asks Update to remove the line, whereas an empty value would store "key=".
    return Update(section, key, std::nullopt);
}

// Does the whole read, change and rewrite under one lock. Lines it does not touch keep their text,
// comments included, but the file comes out as UTF-8 without a byte-order mark, each line ended by
// a single line feed.
bool IniFile::Update(std::string_view section, std::string_view key,
                     std::optional<std::string_view> value)
{
    if (!IsUsableName(section, false) || !IsUsableName(key, true))
        return false;
    FolderLock lock(ContainingFolder(m_path));
    if (!lock.Held())
        return false;

    std::vector<std::string> lines;
    std::string bytes;
    // A missing file counts as an empty one and is created; after any other error the old contents
    // are unknown and must not be overwritten.
    const int err = ReadWholeFile(m_path, bytes);
    if (err == 0)
        lines = SplitLines(DecodeIniText(bytes));
    else if (err != ENOENT)
        return false;

    const Location loc = Find(lines, section, key);
    if (!value) {
        // Nothing to delete is a success, without a rewrite or a call of the hook.
        if (!loc.keyLine)
            return true;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*loc.keyLine));
    } else if (loc.keyLine) {
        // Keep the stored spelling of the key name.
        const std::string stored(EntryOf(lines[*loc.keyLine])->key);
        lines[*loc.keyLine] = stored + "=" + std::string(*value);
    } else {
        const std::string entry = std::string(Trim(key)) + "=" + std::string(*value);
        if (!loc.sectionLine) {
            if (!lines.empty() && !Trim(lines.back()).empty())
                lines.emplace_back();
            lines.push_back("[" + std::string(Trim(section)) + "]");
            lines.push_back(entry);
        } else {
            // After the section's last non-blank line, so blank separators stay.
            std::size_t at = loc.sectionEnd;
            // With the header at index 3, keys at 4 and 5 and a blank at 6, sectionEnd is 7 and
            // the entry goes in at 6.
            while (at > *loc.sectionLine + 1 && Trim(lines[at - 1]).empty())
                --at;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
        }
    }

    std::string out;
    for (const auto& l : lines) {
        out += l;
        out += '\n';
    }
    return ReplaceFile(m_path, out, lock.Fd());
}

// Reads what WriteStruct stored: two hex digits for each byte and two for a checksum, so 2 bytes
// need 6 characters. Any mismatch returns false and leaves data untouched.
bool IniFile::GetStruct(std::string_view section, std::string_view key, void* data,
                        std::size_t size) const
{
    const auto v = Read(section, key);
    if (!v || v->size() != size * 2 + 2)
        return false;
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::vector<unsigned char> bytes(size + 1);
    for (std::size_t i = 0; i <= size; ++i) {
        const int hi = hex((*v)[2 * i]);
        const int lo = hex((*v)[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += bytes[i];
    if ((sum & 0xFF) != bytes[size])
        return false;
    // With size 0, data may be null, which memcpy must not be given.
    if (size)
        std::memcpy(data, bytes.data(), size);
    return true;
}

// Stores the raw bytes as hex, followed by the low 8 bits of their sum: 01 FF sums to 0x100 and is
// written "01FF00". GetStruct must be called with the same size and layout.
bool IniFile::WriteStruct(std::string_view section, std::string_view key, const void* data,
                          std::size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    const auto* p = static_cast<const unsigned char*>(data);
    std::string text;
    text.reserve(size * 2 + 2);
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[p[i] >> 4];
        text += digits[p[i] & 0x0F];
        sum += p[i];
    }
    text += digits[(sum >> 4) & 0x0F];
    text += digits[sum & 0x0F];
    return WriteString(section, key, text);
}

}  // namespace platform
