// A keyed list of square images: the icon sets (built-in record icons, then
// the user's) and the small image sets of lists and panes.
#pragma once

#include "controls/ResourceImage.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class CResourceImageList {
public:
    // An icon file read, and found to be a picture, for a list: its id and
    // the file's bytes (the list makes the picture when it is first shown).
    struct DecodedIcon
    {
        int id = 0;
        QByteArray file;
    };

    explicit CResourceImageList(int size);

    // Appends built-in PNG `resourceId` with `imageId`; false when it does
    // not load (then nothing is appended).
    bool AddFromResource(int resourceId, int imageId);
    // Appends an icon file; its id is the number its name starts with.
    bool AddFromFile(const QString& path);
    // Appends every PNG file of `folder` in the order of their ids, so a
    // built-in icon's position equals its id. Returns how many were added.
    int LoadFolder(const QString& folder, bool clearFirst);
    // What LoadFolder appends for `folder` at `size`, read and checked on up
    // to `threads` threads; safe on any thread, so a list can be read while
    // the program does other work.
    static std::vector<DecodedIcon> DecodeFolder(const QString& folder, int size, std::size_t threads);
    // Appends icons read for this list's size, in their order. Returns how
    // many were added.
    int AddDecoded(std::vector<DecodedIcon> icons);

    const CResourceImage* FindById(int id) const;
    const CResourceImage* GetImageAt(int position) const;
    // Position of `image`; 0 also when it is not in the list.
    int IndexOf(const CResourceImage* image) const;
    // The images laid on white, in list order (built once, kept).
    const QList<QImage>& GetImageList(bool rebuild);
    void Clear();

    int GetCount() const { return static_cast<int>(m_images.size()); }
    int GetSize() const { return m_nSize; }

    // The number a file name starts with (leading blanks, an optional sign,
    // then digits); 0 when there is none.
    static int LeadingNumber(const QString& text);

private:
    void Append(std::unique_ptr<CResourceImage> image);

    std::vector<std::unique_ptr<CResourceImage>> m_images;
    QHash<int, int> m_firstById;
    QList<QImage> m_imageList;
    bool m_bImageListValid = false;
    int m_nSize;
};
