/*
 * Turns record ids and fixed picture names into square QImages. RenderRecordIcon tries three
 * sources in turn: the table of specials, the brand rows that ParseBrandRows has read from CSV
 * text, and a pool of glyphs cycled by id. Whatever it picks is rendered as a transparent layer,
 * which Tile lays over a coloured rounded square. NamedImages is a separate way in and pairs names
 * with functions that draw a picture when called. The tables and colours shared by both are
 * constant, so the one order to keep is parsing the brand rows before passing them on.
 */
#include "IconArt.h"

#include "Glyphs.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <utility>

namespace vkgen {
namespace {

// Marks the active state as well as the logo: the switch when on, the ticked check box and the
// selected settings pictures use it. Icon 21 repeats the same numbers in its own table entry, so a
// change here does not reach that tile.
const QColor kAccent(0, 127, 255);
// Ink for the quiet half of a pair, such as a settings picture that is not selected.
const QColor kSlate(96, 110, 126);
// Stands for "off" or "empty": the track of a switch that is off, the outline of an unticked box
// and the disc of the clear button.
const QColor kLightGrey(170, 180, 192);

// Tile colours: saturated enough for white glyphs, none of them near a
// well-known mark's colour scheme by design (they cycle by id).
const std::array<QColor, 14> kPalette = {
    QColor(47, 128, 237), QColor(39, 174, 96),  QColor(235, 87, 87),   QColor(242, 153, 74),
    QColor(155, 81, 224), QColor(0, 163, 163),  QColor(224, 168, 0),   QColor(30, 155, 215),
    QColor(142, 68, 173), QColor(239, 71, 111), QColor(17, 138, 178),  QColor(92, 107, 192),
    QColor(141, 110, 99), QColor(96, 125, 139),
};

// The factor 5 shares no divisor with the 14 colours, so 14 ids in a row from a multiple of 14 get
// 14 different colours: ids 0, 1, 2 take entries 0, 5, 10. Adding id / 14 shifts the next block by
// one, so id 14 gives 71 % 14 = 1 and not the colour of id 0 again. If the palette changes length,
// keep the factor coprime to it and adjust the divisor.
QColor PaletteColour(int id) { return kPalette[static_cast<std::size_t>(id * 5 + id / 14) % kPalette.size()]; }

// The record types that come with a new wallet, and icon 24 (the icon of
// types made on the fly): real pictures in chosen colours.
struct Special {
    // Compared for equality by RenderRecordIcon before anything else, so a brand row with the same
    // id has no effect on the picture.
    int id;
    Glyph glyph;
    QColor colour;
};
// Ids may leave gaps, since the table is scanned and not indexed. Each id appears once; with a
// duplicate, the earlier entry would win.
const Special kSpecials[] = {
    {0, Glyph::Key, QColor(96, 125, 139)},
    {2, Glyph::Bank, QColor(52, 73, 160)},        // Bank Accounts
    {3, Glyph::CreditCard, QColor(242, 133, 50)}, // Credit Cards
    {9, Glyph::Pill, QColor(235, 87, 87)},        // Prescriptions
    {10, Glyph::Barcode, QColor(84, 99, 115)},    // Serial Numbers
    {14, Glyph::Car, QColor(30, 136, 229)},       // Vehicles
    {16, Glyph::Plane, QColor(3, 169, 244)},      // Frequent Flyer
    {18, Glyph::Envelope, QColor(0, 150, 136)},   // Email Accounts
    {21, Glyph::Globe, QColor(0, 127, 255)},      // Web Logins, Servers
    {22, Glyph::ComboLock, QColor(126, 87, 194)}, // Combinations
    {24, Glyph::IdCard, QColor(63, 81, 181)},     // Identification / no type
    {29, Glyph::Shirt, QColor(236, 64, 122)},     // Clothes Size
    {31, Glyph::Document, QColor(69, 90, 100)},   // Files
    {32, Glyph::Phone, QColor(67, 160, 71)},      // Phone Numbers
    {34, Glyph::Shield, QColor(46, 125, 50)},     // Insurance
    {35, Glyph::StarBadge, QColor(224, 150, 0)},  // Memberships
};

// Glyphs for the remaining ids, taken in turn.
const Glyph kPool[] = {
    Glyph::Heart, Glyph::House,  Glyph::Cart,   Glyph::Gift,     Glyph::Music,   Glyph::Camera,
    Glyph::Gear,  Glyph::Cloud,  Glyph::Bolt,   Glyph::Book,     Glyph::Briefcase, Glyph::Chat,
    Glyph::Calendar, Glyph::Tag, Glyph::Wifi,   Glyph::Monitor,  Glyph::Gamepad, Glyph::Cup,
    Glyph::Bed,   Glyph::Train,  Glyph::GradCap, Glyph::Person,  Glyph::MedicalCross, Glyph::Coin,
    Glyph::Ticket, Glyph::Clock, Glyph::Folder, Glyph::Padlock,  Glyph::Tooth,   Glyph::Leaf,
    Glyph::Paw,   Glyph::Ship,   Glyph::Bus,    Glyph::Bike,     Glyph::Pin,     Glyph::Film,
    Glyph::Server, Glyph::Code,  Glyph::Scissors, Glyph::Fuel,   Glyph::Wrench,  Glyph::Ball,
    Glyph::Mountain, Glyph::Key, Glyph::Shield, Glyph::Document, Glyph::Globe,   Glyph::StarBadge,
};

// Brand rows are shown by what they name: a keyword picks the picture, and
// rows without one get their name's letters.
const std::pair<const char*, Glyph> kKeywords[] = {
    {"insurance", Glyph::Shield},   {"loan", Glyph::Coin},         {"gift card", Glyph::Gift},
    {"loyalty", Glyph::Tag},        {"library card", Glyph::Book}, {"metro card", Glyph::Train},
    {"fuel", Glyph::Fuel},          {"gas station", Glyph::Fuel},  {"bank", Glyph::Bank},
    {"credit union", Glyph::Bank},  {"building society", Glyph::Bank}, {"brokerage", Glyph::Bank},
    {"mortgage", Glyph::House},     {"pension", Glyph::Coin},      {"payroll", Glyph::Coin},
    {"tax", Glyph::Document},       {"crypto", Glyph::Coin},       {"stock", Glyph::Coin},
    {"dental", Glyph::Tooth},       {"dentist", Glyph::Tooth},     {"vision", Glyph::Person},
    {"pet", Glyph::Paw},            {"vet", Glyph::Paw},           {"dog", Glyph::Paw},
    {"kennel", Glyph::Paw},         {"air", Glyph::Plane},         {"hotel", Glyph::Bed},
    {"rail", Glyph::Train},         {"transit", Glyph::Train},     {"bus", Glyph::Bus},
    {"bike", Glyph::Bike},          {"cruise", Glyph::Ship},       {"marina", Glyph::Ship},
    {"motorcycle", Glyph::Bike},    {"car ", Glyph::Car},          {"taxi", Glyph::Car},
    {"mechanic", Glyph::Wrench},    {"parking", Glyph::Pin},       {"toll", Glyph::Ticket},
    {"travel", Glyph::Plane},       {"passport", Glyph::IdCard},   {"license", Glyph::IdCard},
    {"registration", Glyph::IdCard}, {"social security", Glyph::IdCard}, {"coffee", Glyph::Cup},
    {"restaurant", Glyph::Cup},     {"pizza", Glyph::Cup},         {"food", Glyph::Cup},
    {"bakery", Glyph::Cup},         {"florist", Glyph::Leaf},      {"grocery", Glyph::Cart},
    {"store", Glyph::Cart},         {"shop", Glyph::Cart},         {"market", Glyph::Cart},
    {"furniture", Glyph::House},    {"hosting", Glyph::Server},    {"domain", Glyph::Globe},
    {"internet", Glyph::Globe},     {"router", Glyph::Wifi},       {"network", Glyph::Wifi},
    {"vpn", Glyph::Shield},         {"phone", Glyph::Phone},       {"landline", Glyph::Phone},
    {"mobile", Glyph::Phone},       {"tv", Glyph::Monitor},        {"streaming", Glyph::Film},
    {"video", Glyph::Film},         {"cinema", Glyph::Film},       {"mail", Glyph::Envelope},
    {"post", Glyph::Envelope},      {"courier", Glyph::Envelope},  {"search", Glyph::Globe},
    {"cloud", Glyph::Cloud},        {"backup", Glyph::Cloud},      {"file", Glyph::Folder},
    {"photo", Glyph::Camera},       {"camera", Glyph::Camera},     {"social", Glyph::Chat},
    {"messenger", Glyph::Chat},     {"dating", Glyph::Heart},      {"blog", Glyph::Book},
    {"news", Glyph::Book},          {"magazine", Glyph::Book},     {"reader", Glyph::Book},
    {"recipe", Glyph::Book},        {"podcast", Glyph::Music},     {"radio", Glyph::Music},
    {"music", Glyph::Music},        {"game", Glyph::Gamepad},      {"app store", Glyph::Cart},
    {"software", Glyph::Code},      {"antivirus", Glyph::Shield},  {"code", Glyph::Code},
    {"course", Glyph::GradCap},     {"university", Glyph::GradCap}, {"school", Glyph::GradCap},
    {"tutor", Glyph::GradCap},      {"student", Glyph::GradCap},   {"town hall", Glyph::Bank},
    {"hospital", Glyph::MedicalCross}, {"doctor", Glyph::MedicalCross}, {"health", Glyph::MedicalCross},
    {"optician", Glyph::Person},    {"eyeglasses", Glyph::Person}, {"gym", Glyph::Ball},
    {"sports", Glyph::Ball},        {"tennis", Glyph::Ball},       {"golf", Glyph::Ball},
    {"swimming", Glyph::Ball},      {"electric", Glyph::Bolt},     {"power", Glyph::Bolt},
    {"gas", Glyph::Fuel},           {"water", Glyph::Leaf},        {"security", Glyph::Padlock},
    {"smart home", Glyph::House},   {"landlord", Glyph::House},    {"property", Glyph::House},
    {"moving", Glyph::Briefcase},   {"storage", Glyph::Folder},    {"cleaning", Glyph::House},
    {"plumber", Glyph::Wrench},     {"lawn", Glyph::Leaf},         {"work", Glyph::Briefcase},
    {"intranet", Glyph::Briefcase}, {"time", Glyph::Clock},        {"project", Glyph::Calendar},
    {"crm", Glyph::Briefcase},      {"bookkeeping", Glyph::Coin},  {"invoice", Glyph::Document},
    {"office", Glyph::Briefcase},   {"print", Glyph::Document},    {"theatre", Glyph::Ticket},
    {"museum", Glyph::Ticket},      {"zoo", Glyph::Paw},           {"theme park", Glyph::Ticket},
    {"ski", Glyph::Mountain},       {"lottery", Glyph::Ticket},    {"casino", Glyph::Ticket},
    {"charity", Glyph::Heart},      {"church", Glyph::Cross},      {"wedding", Glyph::Gift},
    {"baby", Glyph::Gift},          {"genealogy", Glyph::Person},  {"fitness", Glyph::Clock},
    {"childcare", Glyph::Person},   {"language", Glyph::Chat},     {"laptop", Glyph::Monitor},
    {"tablet", Glyph::Monitor},     {"smartphone", Glyph::Phone},
};

// Searches all names of a row at once and gives Glyph::None when no keyword occurs, which sends
// the caller on to letters. The comparison is case-sensitive and the keywords are lower case, so
// names have to arrive in lower case to match.
Glyph KeywordGlyph(const QStringList& names)
{
    // The bar keeps a keyword from matching across the end of one name and the start of the next.
    // The added space lets the keyword "car ", which ends in a space, match when the last name
    // ends in "car".
    const QString all = names.join(QLatin1Char('|')) + QLatin1Char(' ');
    // Table order decides, not the order of the names: "car insurance" gives Shield because
    // "insurance" stands before "car ". Matching is by substring, so a longer phrase must come
    // before a shorter one it contains if their glyphs differ. "social security" gives IdCard only
    // because it precedes "social", which would give Chat.
    for (const auto& [word, glyph] : kKeywords)
        if (all.contains(QLatin1String(word)))
            return glyph;
    return Glyph::None;
}

// "chase" -> "Ch", "google play" -> "GP", a name with "&" or "+" keeps its
// symbol ("1&1", "G+").
QString LettersFor(const QStringList& names)
{
    // Symbols are looked for in every name before the first name is cut into initials, so a later
    // alias with a symbol beats an earlier plain name.
    for (const QString& n : names) {
        // Finding a plus also proves that the name is not empty, which makes n[0] valid.
        if (n.contains(QLatin1Char('+')))
            return QString(n[0].toUpper()) + QLatin1Char('+');
        // Spaces are dropped before measuring, so "a & b" becomes "a&b", three characters, and
        // yields "A&B". A result of more than four characters is too long to use, and the loop
        // goes on to the next name.
        if (n.contains(QLatin1Char('&'))) {
            QString compact = n;
            compact.remove(QLatin1Char(' '));
            if (compact.size() <= 4)
                return compact.toUpper();
        }
    }
    // From here on only the first name counts. value(0) gives an empty string for an empty list,
    // and skipping empty parts means that each word has at least one character to index, even
    // after double spaces.
    const QStringList words = names.value(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() >= 2)
        return QString(words[0][0].toUpper()) + words[1][0].toUpper();
    // With no words at all this is an empty string, and the function then returns an empty string
    // too. A single character is returned in upper case on its own.
    const QString w = words.value(0);
    if (w.size() >= 2)
        return QString(w[0].toUpper()) + w[1].toLower();
    return w.toUpper();
}

// Shared base of the record icons and the logo. The layer is drawn at the origin without scaling,
// so it must have been rendered at the same size as the tile.
QImage Tile(int size, const QColor& colour, const QImage& layer)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before painting or the corners
    // outside the rounded box would show garbage. The other drawing functions here clear their
    // images for the same reason.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The margin and radius grow with the size, so tiles keep their proportions. At 48 pixels the
    // margin is 2, the box 44 wide and the radius about 10.
    const double margin = size / 24.0;
    const QRectF box(margin, margin, size - 2 * margin, size - 2 * margin);
    const double radius = size * 0.21;
    // The gradient runs straight down from a slightly lighter to a slightly darker shade of the
    // one colour passed in.
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0.0, colour.lighter(112));
    g.setColorAt(1.0, colour.darker(106));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(box, radius, radius);
    p.drawImage(0, 0, layer);
    return img;
}

// White is fixed here, so the colours handed in must be dark enough to carry it.
QImage GlyphTile(Glyph glyph, int size, const QColor& colour)
{
    return Tile(size, colour, RenderGlyph(glyph, size, Qt::white, 0.22));
}

// A glyph alone on a transparent square (buttons, lists).
QImage Plain(Glyph glyph, int size, const QColor& ink, double inset = 0.08)
{
    return RenderGlyph(glyph, size, ink, inset);
}

// A glyph in a round disc (account picture, application button).
QImage Disc(Glyph glyph, int size, const QColor& disc, const QColor& ink)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    // The half-pixel border keeps the antialiased rim inside the image; at size 64 the disc is 63
    // wide.
    p.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    p.drawImage(0, 0, RenderGlyph(glyph, size, ink, 0.24));
    return img;
}

// The on/off switch of the toggle buttons.
QImage Switch(int size, bool on)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The track is a centred band whose corner radius is half its height, which gives fully round
    // ends. At size 24 it is 13.44 high and starts at y = 5.28.
    const double h = size * 0.56;
    const QRectF track(size * 0.04, (size - h) / 2, size * 0.92, h);
    p.setPen(Qt::NoPen);
    p.setBrush(on ? kAccent : kLightGrey);
    p.drawRoundedRect(track, h / 2, h / 2);
    // The knob is shorter than the track by twice the 0.08 gap used below, so 0.16 and 0.08 must
    // change together to keep it centred. At size 24 the knob is 9.6 wide and its left edge lies
    // at 2.88 when off and 11.52 when on.
    const double d = h - size * 0.16;
    const double x = on ? track.right() - d - size * 0.08 : track.left() + size * 0.08;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + size * 0.08, d, d));
    return img;
}

// The check boxes of the record list in check mode.
QImage CheckBox(int size, bool checked)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Both states use the same box, so toggling does not make it jump. The 12 percent border also
    // leaves room for the unticked outline, half of whose width falls outside the box.
    const QRectF box(size * 0.12, size * 0.12, size * 0.76, size * 0.76);
    const double r = size * 0.16;
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawRoundedRect(box, r, r);
        QPen pen(Qt::white, size * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        QPainterPath tick;
        tick.moveTo(size * 0.3, size * 0.52);
        tick.lineTo(size * 0.44, size * 0.66);
        tick.lineTo(size * 0.7, size * 0.36);
        // drawPath fills even an open path with the current brush, so the brush is cleared to
        // leave the tick as a stroke only.
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(kLightGrey, size * 0.08));
        p.setBrush(Qt::white);
        p.drawRoundedRect(box, r, r);
    }
    return img;
}

QImage ClearButton(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kLightGrey);
    p.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    p.setPen(QPen(Qt::white, size * 0.13, Qt::SolidLine, Qt::RoundCap));
    // Both strokes run between the same two coordinates, which are symmetric about the middle
    // (0.32 + 0.68 = 1), so the cross stays centred on the disc.
    const double a = size * 0.32, b = size * 0.68;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(a, b), QPointF(b, a));
    return img;
}

QImage LogoTile(int size) { return Tile(size, kAccent, RenderGlyph(Glyph::Logo, size, Qt::white, 0.2)); }

} // namespace

// Reads lines of the form "id,name,name..." into lists of names by id. Names keep their case, and
// an empty cell after the id is kept as an empty name.
BrandRows ParseBrandRows(const QByteArray& csv)
{
    BrandRows rows;
    QByteArray text = csv;
    // Quotes are removed before splitting, so they do not protect a comma: a quoted "acme, gas
    // station" becomes the two names "acme" and "gas station".
    text.replace('"', "");
    for (const QByteArray& line : text.split('\n')) {
        // Trimming the line also takes off the carriage return of Windows line ends. Blank lines
        // then give a single cell and are skipped.
        const QList<QByteArray> cells = line.trimmed().split(',');
        if (cells.size() < 2)
            continue;
        bool ok = false;
        const int id = cells[0].trimmed().toInt(&ok);
        // Drops a heading or any other line whose first cell is not a whole number.
        if (!ok)
            continue;
        // Creates the entry on first use, so several lines with the same id add their names to one
        // list in file order.
        QStringList& names = rows[id];
        for (int i = 1; i < cells.size(); ++i)
            names << QString::fromLatin1(cells[i].trimmed());
    }
    return rows;
}

QImage RenderRecordIcon(int id, int size, const BrandRows& brands)
{
    for (const Special& s : kSpecials)
        if (s.id == id)
            return GlyphTile(s.glyph, size, s.colour);

    // A row with a known keyword gets that picture, otherwise its letters; both use the colour of
    // the id, so the tile keeps its colour if a changed name leads to another picture.
    if (auto it = brands.find(id); it != brands.end()) {
        const Glyph g = KeywordGlyph(it->second);
        if (g != Glyph::None)
            return GlyphTile(g, size, PaletteColour(id));
        return Tile(size, PaletteColour(id), RenderLetters(LettersFor(it->second), size, Qt::white));
    }

    // The step of 7 shares no divisor with the 48 pool entries, so ids from 0 up reach every entry
    // before the glyphs repeat, and neighbours look different: id 1 takes entry 7, Cloud, and id 4
    // takes entry 28, Tooth. A pool length divisible by 7 would leave most entries unused.
    constexpr int kPoolSize = sizeof(kPool) / sizeof(kPool[0]);
    return GlyphTile(kPool[(id * 7) % kPoolSize], size, PaletteColour(id));
}

std::vector<NamedImage> NamedImages()
{
    // Returns a function that draws, not a picture. It captures by value because the parameters
    // are gone by the time the function is called.
    auto plain = [](Glyph g, int size, QColor ink, double inset = 0.08) {
        return [=] { return Plain(g, size, ink, inset); };
    };
    // The names are the keys by which pictures are told apart, so each must stay unique. Pictures
    // that show two states of one thing, such as "376" and "377" or "346" and "347", share glyph,
    // size and inset and differ only in ink, so that swapping them does not shift the shape.
    std::vector<NamedImage> v = {
        // application icon, logo and application-menu button
        {"app-icon", [] { return LogoTile(256); }},
        {"418", [] { return LogoTile(72); }},
        {"app-button", [] { return Disc(Glyph::Logo, 45, kAccent, Qt::white); }},
        {"412", plain(Glyph::Folder, 32, kAccent)},
        {"413", plain(Glyph::Folder, 16, kAccent, 0.04)},
        // record list and record toolbar
        {"339", plain(Glyph::Trash, 24, kAccent, 0.1)},
        {"340", plain(Glyph::Copy, 24, kAccent, 0.1)},
        {"341", plain(Glyph::Move, 24, kAccent, 0.1)},
        {"345", plain(Glyph::Share, 24, kAccent, 0.1)},
        {"434", plain(Glyph::CheckAll, 24, kAccent, 0.1)},
        {"355", plain(Glyph::Monitor, 24, kAccent, 0.1)},
        {"356", plain(Glyph::DesktopCheck, 24, kAccent, 0.1)},
        {"343", [] { return Switch(24, false); }},
        {"344", [] { return Switch(24, true); }},
        {"346", plain(Glyph::Sort, 24, kSlate, 0.14)},
        {"347", plain(Glyph::Sort, 24, kAccent, 0.14)},
        {"423", [] { return CheckBox(24, true); }},
        {"424", [] { return CheckBox(24, false); }},
        {"430", [] { return ClearButton(16); }},
        // navigation pane
        {"392", plain(Glyph::Padlock, 48, kAccent, 0.14)},
        {"385", plain(Glyph::BarChart, 48, kAccent, 0.16)},
        {"391", plain(Glyph::CloudUp, 48, kAccent, 0.1)},
        {"390", plain(Glyph::Gear, 48, kAccent, 0.12)},
        {"386", plain(Glyph::Tag, 48, kAccent, 0.14)},
        {"387", plain(Glyph::Layers, 48, kAccent, 0.12)},
        {"388", plain(Glyph::Help, 48, kAccent, 0.12)},
        // settings list, normal and selected
        {"376", plain(Glyph::Sliders, 48, kSlate, 0.16)},
        {"377", plain(Glyph::Sliders, 48, kAccent, 0.16)},
        {"378", plain(Glyph::Sync, 48, kSlate, 0.14)},
        {"379", plain(Glyph::Sync, 48, kAccent, 0.14)},
        {"374", plain(Glyph::Person, 48, kSlate, 0.14)},
        {"375", plain(Glyph::Person, 48, kAccent, 0.14)},
        // sync methods, account, handheld sync
        {"415", plain(Glyph::CloudCheck, 64, kAccent, 0.06)},
        {"417", plain(Glyph::PhoneWifi, 64, kAccent, 0.08)},
        {"416", plain(Glyph::NoSync, 64, kSlate, 0.06)},
        {"368", [] { return Disc(Glyph::Person, 64, QColor(229, 241, 255), kAccent); }},
        {"422", plain(Glyph::PhoneWifi, 48, kAccent, 0.08)},
        // security dashboard: repeated, weak, old passwords
        {"426", plain(Glyph::Keys, 32, QColor(242, 133, 50), 0.06)},
        {"428", plain(Glyph::OpenLock, 32, QColor(235, 87, 87), 0.08)},
        {"427", plain(Glyph::Clock, 32, QColor(224, 150, 0), 0.06)},
        // two-factor code dialog
        {"two-factor", plain(Glyph::TwoFactor, 64, kAccent, 0.06)},
    };
    return v;
}

} // namespace vkgen
