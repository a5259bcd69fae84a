/*
 * Keeps an ordered set of icons of one size, found by position or by id, and builds a cached list
 * of opaque tiles from them. A folder is read in two steps: DecodeFolder sorts the files, checks
 * them on several threads and returns bytes with ids, then AddDecoded hands these to the images,
 * which decode them again when first asked for. New images go in through Append, which keeps the
 * id index in step and marks the tiles as out of date.
 */
#include "controls/ResourceImageList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <optional>

#include "core/SideBySide.h"

CResourceImageList::CResourceImageList(int size) : m_nSize(size) {}

void CResourceImageList::Append(std::unique_ptr<CResourceImage> image)
{
    // FindById answers the first image of an id.
    if (!m_firstById.contains(image->GetId()))
        m_firstById.insert(image->GetId(), static_cast<int>(m_images.size()));
    // The index entry above took the size before this push, which is the new image's position.
    // Images are only appended or cleared together, so stored positions stay right.
    m_images.push_back(std::move(image));
    m_bImageListValid = false;
}

bool CResourceImageList::AddFromResource(int resourceId, int imageId)
{
    auto img = std::make_unique<CResourceImage>();
    if (!img->LoadFromResource(resourceId, imageId, m_nSize))
        return false;
    Append(std::move(img));
    return true;
}

// Reads a number as far as it goes and ignores the rest: "12_mail" gives 12, " -7" gives -7 and
// "mail" gives 0.
int CResourceImageList::LeadingNumber(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text[i].unicode() - '0');
        // Capping after each digit keeps the next multiplication within range however long the
        // name is: "99999999999" gives 2147483647.
        if (value > 0x7FFFFFFF)
            value = 0x7FFFFFFF;
    }
    return static_cast<int>(negative ? -value : value);
}

bool CResourceImageList::AddFromFile(const QString& path)
{
    const int id = LeadingNumber(QFileInfo(path).completeBaseName());
    auto img = std::make_unique<CResourceImage>();
    if (!img->LoadFromFile(path, id, m_nSize))
        return false;
    Append(std::move(img));
    return true;
}

int CResourceImageList::LoadFolder(const QString& folder, bool clearFirst)
{
    if (clearFirst)
        Clear();
    return AddDecoded(DecodeFolder(folder, m_nSize, 1));
}

std::vector<CResourceImageList::DecodedIcon> CResourceImageList::DecodeFolder(const QString& folder, int size,
                                                                               std::size_t threads)
{
    QDir dir(folder);
    QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const QFileInfo& f) {
                                   return f.suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) != 0;
                               }),
                files.end());
    // A directory lists its files in no particular order; sorting by id
    // makes the icon at position n the icon with id n.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const int ia = LeadingNumber(a.completeBaseName());
        const int ib = LeadingNumber(b.completeBaseName());
        // Equal ids fall back to the file name to keep the order fixed: "01.png" comes before
        // "1.png", and FindById then answers the former.
        return ia != ib ? ia < ib : a.fileName() < b.fileName();
    });
    // One slot per file lets the workers write without a lock, and an empty slot marks a file that
    // was skipped.
    std::vector<std::optional<DecodedIcon>> read(static_cast<std::size_t>(files.size()));
    // The inner max keeps the upper bound at 1 for an empty folder; the step of the loop below
    // must not be 0.
    threads = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(read.size(), 1));
    vk::RunSideBySide(threads, [&](std::size_t t) {
        // With 3 threads and 8 files, t = 0 takes files 0, 3 and 6, t = 1 takes 1, 4 and 7, and t
        // = 2 takes 2 and 5.
        for (std::size_t i = t; i < read.size(); i += threads) {
            const QFileInfo& file = files[static_cast<qsizetype>(i)];
            // Kept when it is a picture: the list holds the bytes and makes
            // the picture when it is first shown.
            QFile in(file.filePath());
            if (!in.open(QIODevice::ReadOnly))
                continue;
            QByteArray bytes = in.readAll();
            // The decoded picture is only a test and is thrown away. A size of 0 or less keeps
            // nothing, as Prepared could make no picture from it.
            if (size > 0 && !QImage::fromData(bytes).isNull())
                read[i] = DecodedIcon{LeadingNumber(file.completeBaseName()), std::move(bytes)};
        }
    });
    std::vector<DecodedIcon> icons;
    icons.reserve(read.size());
    // Slot order keeps the sorting whichever worker finished first. A skipped file leaves no gap,
    // so later icons move up one position.
    for (std::optional<DecodedIcon>& icon : read)
        if (icon)
            icons.push_back(std::move(*icon));
    return icons;
}

int CResourceImageList::AddDecoded(std::vector<DecodedIcon> icons)
{
    for (DecodedIcon& icon : icons) {
        auto img = std::make_unique<CResourceImage>();
        img->AdoptFile(std::move(icon.file), icon.id, m_nSize);
        Append(std::move(img));
    }
    // Only the bytes inside the elements were moved out, so the vector still has its full count.
    return static_cast<int>(icons.size());
}

const CResourceImage* CResourceImageList::FindById(int id) const
{
    auto it = m_firstById.constFind(id);
    return it == m_firstById.constEnd() ? nullptr : m_images[static_cast<std::size_t>(*it)].get();
}

const CResourceImage* CResourceImageList::GetImageAt(int position) const
{
    if (position < 0 || position >= GetCount())
        return nullptr;
    return m_images[static_cast<std::size_t>(position)].get();
}

int CResourceImageList::IndexOf(const CResourceImage* image) const
{
    for (std::size_t i = 0; i < m_images.size(); ++i)
        if (m_images[i].get() == image)
            return static_cast<int>(i);
    // An image that is not in the list, or null, gives 0, the same answer as the first image.
    return 0;
}

const QList<QImage>& CResourceImageList::GetImageList(bool rebuild)
{
    // Building the tiles asks every image for its pixels, so all icons still held as bytes are
    // decoded here.
    if (!m_bImageListValid || rebuild) {
        m_imageList.clear();
        m_imageList.reserve(GetCount());
        for (const auto& img : m_images) {
            QImage tile(m_nSize, m_nSize, QImage::Format_ARGB32_Premultiplied);
            tile.fill(Qt::white);
            QPainter p(&tile);
            p.drawImage(QRect(0, 0, m_nSize, m_nSize), img->GetImage());
            // The painter must let go of the tile before it is copied into the list.
            p.end();
            m_imageList.append(tile);
        }
        m_bImageListValid = true;
    }
    return m_imageList;
}

void CResourceImageList::Clear()
{
    // The list owns its images, so pointers handed out by FindById and GetImageAt end here.
    m_images.clear();
    m_firstById.clear();
    m_imageList.clear();
    m_bImageListValid = false;
}
