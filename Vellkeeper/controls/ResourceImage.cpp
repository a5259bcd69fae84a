/*
 * Holds one picture either as finished pixels or as the undecoded bytes of its file, and draws it
 * on screen or paper. The Load functions prepare the pixels at once through Prepare and Adopt,
 * while AdoptFile only keeps the bytes. GetImage turns such bytes into pixels on first use and
 * then drops them, so Draw works the same for both forms. IsLoaded is true for either form, and a
 * loaded object ignores further loads until Release.
 */
#include "controls/ResourceImage.h"

#include "res/Resources.h"
#include "controls/AppMetrics.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

namespace {

bool IsPrinting(const QPainter& painter)
{
    const QPaintDevice* d = painter.device();
    const QPaintEngine* e = painter.paintEngine();
    // Either test is enough: the engine type also catches PDF output whose device does not report
    // itself as a printer.
    return (d && d->devType() == QInternal::Printer) || (e && e->type() == QPaintEngine::Pdf);
}

// Dots per inch over metres per inch, rounded to nearest: 96 / 0.0254 is 3779.5, which gives 3780.
int DotsPerMeter(int dpi) { return static_cast<int>(dpi / 0.0254 + 0.5); }

} // namespace

bool CResourceImage::LoadFromResource(int resourceId, int imageId, int size)
{
    return LoadFromResource(QString::number(resourceId), imageId, size);
}

bool CResourceImage::LoadFromResource(const QString& name, int imageId, int size)
{
    // The new id and size are ignored here too; the first picture keeps its own.
    if (IsLoaded())
        return true;
    const QByteArray bytes = vk::LoadResourceBytes(QStringLiteral(":/PNG/") + name);
    if (bytes.isEmpty())
        return false;
    return Prepare(QImage::fromData(bytes, "PNG"), imageId, size);
}

bool CResourceImage::LoadFromFile(const QString& path, int imageId, int size)
{
    if (IsLoaded())
        return true;
    return Prepare(QImage(path), imageId, size);
}

QImage CResourceImage::Prepared(const QImage& source, int size)
{
    if (source.isNull() || size <= 0)
        return QImage();
    // A stretched thumbnail: icons are square, and a picture that is not
    // is made square, as the icon chooser stores it.
    return source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
        .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void CResourceImage::Adopt(QImage prepared, int imageId)
{
    const CAppMetrics& m = CAppMetrics::Instance();
    prepared.setDotsPerMeterX(DotsPerMeter(m.DpiX()));
    prepared.setDotsPerMeterY(DotsPerMeter(m.DpiY()));
    m_image = std::move(prepared);
    m_file.clear();
    m_nId = imageId;
}

void CResourceImage::AdoptFile(QByteArray file, int imageId, int size)
{
    m_image = QImage();
    m_file = std::move(file);
    m_fileSize = size;
    m_nId = imageId;
}

const QImage& CResourceImage::GetImage() const
{
    // Writes the mutable members from a const method without a lock. The bytes are dropped even
    // when no picture came out, so decoding is tried once and IsLoaded then turns false.
    if (m_image.isNull() && !m_file.isEmpty()) {
        QImage prepared = Prepared(QImage::fromData(m_file), m_fileSize);
        const CAppMetrics& m = CAppMetrics::Instance();
        prepared.setDotsPerMeterX(DotsPerMeter(m.DpiX()));
        prepared.setDotsPerMeterY(DotsPerMeter(m.DpiY()));
        m_image = std::move(prepared);
        m_file = QByteArray();
    }
    return m_image;
}

bool CResourceImage::Prepare(const QImage& source, int imageId, int size)
{
    QImage img = Prepared(source, size);
    // A failed load leaves the object as it was.
    if (img.isNull())
        return false;
    Adopt(std::move(img), imageId);
    return true;
}

void CResourceImage::Release()
{
    m_image = QImage();
    m_file = QByteArray();
}

QRect CResourceImage::ScreenPlacement(int w, int h, const QRect& box)
{
    const int W = box.width();
    const int H = box.height();
    // A 100 x 50 image in a 40 x 40 box has ratio 2, so w becomes 40 and h becomes 50 / 2.5 = 20.
    // An image too large in one direction only keeps its size and sticks out evenly.
    if (w > W && h > H && w > 0 && h > 0) {
        // Larger than the box both ways: fit the longer side.
        const double iw = w, ih = h;
        if (iw / ih < 1.0) {
            h = H;
            w = static_cast<int>(iw / (ih / H));
        } else {
            w = W;
            h = static_cast<int>(ih / (iw / W));
        }
    }
    return QRect(box.left() + ((W - w) >> 1) + 1, box.top() + ((H - h) >> 1) + 1, w, h);
}

QRect CResourceImage::PrintPlacement(const QRect& box)
{
    // On paper the picture sits in the lower right part of its box at a
    // fifth of the box's stretched size.
    const int W = box.width();
    const int H = box.height();
    // A 300 x 180 box at the origin gives x = 200, y = 105 and a picture of 30 x 12; the image's
    // own proportions play no part.
    const int x = box.left() + static_cast<int>(W / 1.5);
    const int y = box.top() + static_cast<int>(H / 1.7);
    const int bw = W / 2;
    const int bh = H / 3;
    return QRect(x, y, bw / 5, bh / 5);
}

bool CResourceImage::Draw(QPainter& painter, int left, int top, int right, int bottom) const
{
    if (!IsLoaded())
        return false;
    // The right and bottom edges lie outside the box, since its size is their plain difference.
    const QRect box(left, top, right - left, bottom - top);
    const QImage& image = GetImage();
    const QRect target = IsPrinting(painter) ? PrintPlacement(box)
                                             : ScreenPlacement(image.width(), image.height(), box);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(target, image);
    painter.restore();
    return true;
}
