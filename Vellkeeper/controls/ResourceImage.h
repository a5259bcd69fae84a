// One PNG picture held as a square premultiplied image: a built-in image by
// its resource number, or an icon file.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

class QPainter;

class CResourceImage {
public:
    // Loads built-in PNG `resourceId` (":/PNG/<id>") scaled to size x size.
    // True at once when already loaded.
    bool LoadFromResource(int resourceId, int imageId, int size);
    bool LoadFromResource(const QString& name, int imageId, int size);
    bool LoadFromFile(const QString& path, int imageId, int size);
    // The picture as this class keeps it: size x size, premultiplied; null
    // when it cannot be made. Safe on any thread.
    static QImage Prepared(const QImage& source, int size);
    // Takes a picture made by Prepared (not null) as image `imageId`, marked
    // with the screen's resolution.
    void Adopt(QImage prepared, int imageId);
    // Takes a picture file's bytes, of which Prepared made a picture at
    // `size`, as image `imageId`. The picture is made again when first
    // asked for: an icon set of hundreds of pictures, of which a view shows
    // a few, keeps its files' bytes instead of every picture's pixels.
    void AdoptFile(QByteArray file, int imageId, int size);

    // Draws the image into the box (left, top)-(right, bottom): at its own
    // size centred one pixel right and down, or fitted when it is larger
    // than the box both ways. False (nothing drawn) when not loaded.
    bool Draw(QPainter& painter, int left, int top, int right, int bottom) const;
    void Release();

    bool IsLoaded() const { return !m_image.isNull() || !m_file.isEmpty(); }
    int GetId() const { return m_nId; }
    // Made from the file's bytes here when taken by AdoptFile (on the thread
    // of the interface, as every reader of an icon set is).
    const QImage& GetImage() const;

    // Where an image of w x h lands in `box` on screen.
    static QRect ScreenPlacement(int w, int h, const QRect& box);
    // Where it lands when printing.
    static QRect PrintPlacement(const QRect& box);

private:
    bool Prepare(const QImage& source, int imageId, int size);

    int m_nId = 0;
    mutable QImage m_image;
    // The file's bytes until the picture is made from them.
    mutable QByteArray m_file;
    int m_fileSize = 0;
};
