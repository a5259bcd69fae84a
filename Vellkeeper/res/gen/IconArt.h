// The program's pictures: the built-in record icons (ids 0 to 329) and the
// named images of buttons, lists and dialogs.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

namespace vkgen {

constexpr int kBuiltInIconCount = 330;

// Brand rows as the program ships them: icon id -> its names.
using BrandRows = std::map<int, QStringList>;
BrandRows ParseBrandRows(const QByteArray& csv);

// Record icon `id` as a square tile of `size` pixels.
QImage RenderRecordIcon(int id, int size, const BrandRows& brands);

struct NamedImage {
    QString alias;  // the name in the resource file ("339", "app-icon")
    std::function<QImage()> render;
};
std::vector<NamedImage> NamedImages();

} // namespace vkgen
