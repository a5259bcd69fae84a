// Build-time generator of the program's own pictures and sound.
//
//   vkresgen --brands BrandIcons.csv --out <dir> --icons <dir> --app-icon <png>
//            --qrc <file> [--static alias=path]...
//
// Writes the record icons (<icons>/48px/<id>.png and 64px), the named images
// (<out>/png/<alias>.png), the lock sound (<out>/sound/370.wav), the
// application icon, and a resource list naming all of them plus the static
// files given. Resources are named by type and number as the program asks
// for them (":/PNG/418", ":/WAVE/370", ":/CSV/384"). Output depends only on the inputs, so builds are repeatable.
#include "IconArt.h"
#include "LockSound.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

namespace {

bool WriteFile(const QString& path, const QByteArray& data)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(data);
    return f.commit();
}

bool SavePng(QImage img, const QString& path)
{
    img.setDotsPerMeterX(3780); // 96 dots per inch
    img.setDotsPerMeterY(3780);
    return img.save(path, "PNG");
}

int Fail(const QString& what)
{
    std::fprintf(stderr, "vkresgen: %s\n", qPrintable(what));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QString brands, out, icons, appIcon, qrc;
    QStringList statics;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& k = args[i];
        const QString& v = args[i + 1];
        if (k == QLatin1String("--brands")) brands = v;
        else if (k == QLatin1String("--out")) out = v;
        else if (k == QLatin1String("--icons")) icons = v;
        else if (k == QLatin1String("--app-icon")) appIcon = v;
        else if (k == QLatin1String("--qrc")) qrc = v;
        else if (k == QLatin1String("--static")) statics << v;
        else return Fail(QStringLiteral("unknown option ") + k);
    }
    if (brands.isEmpty() || out.isEmpty() || icons.isEmpty() || appIcon.isEmpty() || qrc.isEmpty())
        return Fail(QStringLiteral("missing option"));

    QFile bf(brands);
    if (!bf.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("cannot read ") + brands);
    const vkgen::BrandRows rows = vkgen::ParseBrandRows(bf.readAll());

    for (int size : {48, 64}) {
        const QString dir = icons + QStringLiteral("/%1px").arg(size);
        if (!QDir().mkpath(dir))
            return Fail(QStringLiteral("cannot create ") + dir);
        for (int id = 0; id < vkgen::kBuiltInIconCount; ++id)
            if (!SavePng(vkgen::RenderRecordIcon(id, size, rows), dir + QStringLiteral("/%1.png").arg(id)))
                return Fail(QStringLiteral("cannot write icon %1").arg(id));
    }

    if (!QDir().mkpath(out + QStringLiteral("/png")) || !QDir().mkpath(out + QStringLiteral("/sound")))
        return Fail(QStringLiteral("cannot create ") + out);

    QString list;
    QTextStream qs(&list);
    qs << "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    for (const vkgen::NamedImage& n : vkgen::NamedImages()) {
        const QString rel = QStringLiteral("png/") + n.alias + QStringLiteral(".png");
        if (!SavePng(n.render(), out + QLatin1Char('/') + rel))
            return Fail(QStringLiteral("cannot write ") + rel);
        qs << "  <file alias=\"PNG/" << n.alias << "\">" << rel << "</file>\n";
        if (n.alias == QLatin1String("app-icon") && !SavePng(n.render(), appIcon))
            return Fail(QStringLiteral("cannot write ") + appIcon);
    }
    if (!WriteFile(out + QStringLiteral("/sound/370.wav"), vkgen::LockSoundWav()))
        return Fail(QStringLiteral("cannot write the lock sound"));
    qs << "  <file alias=\"WAVE/370\">sound/370.wav</file>\n";
    for (const QString& s : statics) {
        const qsizetype eq = s.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return Fail(QStringLiteral("bad --static ") + s);
        qs << "  <file alias=\"" << s.left(eq) << "\">" << s.mid(eq + 1) << "</file>\n";
    }
    qs << "</qresource>\n</RCC>\n";
    qs.flush();
    if (!WriteFile(qrc, list.toUtf8()))
        return Fail(QStringLiteral("cannot write ") + qrc);
    return 0;
}
