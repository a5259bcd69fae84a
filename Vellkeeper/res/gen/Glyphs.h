// Vector pictograms drawn in a 100 x 100 unit box. Every picture of the
// program (record icons, buttons, navigation images, the logo) is made from
// these, so that they share one line weight and one style.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace vkgen {

enum class Glyph {
    None,
    Key, Bank, CreditCard, Pill, Barcode, Car, Plane, Envelope, Globe,
    ComboLock, IdCard, Shirt, Document, Phone, Shield, StarBadge, Padlock,
    Heart, House, Cart, Gift, Music, Camera, Gear, Cloud, Bolt, Book,
    Briefcase, Chat, Calendar, Tag, Wifi, Monitor, Gamepad, Cup, Bed, Train,
    GradCap, Person, MedicalCross, Coin, Ticket, Clock, Warning, Folder,
    Trash, Copy, Move, Share, Sort, CheckAll, Sync, Sliders, Layers, Help,
    BarChart, CloudUp, CloudCheck, NoSync, PhoneWifi, TwoFactor, DesktopCheck,
    Keys, OpenLock, Logo, Tooth, Leaf, Paw, Ship, Bus, Bike, Cross, Pin,
    Film, Server, Code, Scissors, Fuel, Wrench, Ball, Mountain,
};

// Draws `glyph` in `ink` into a transparent square image of `size` pixels.
// Parts of a glyph that show the background are cleared, not painted, so the
// result can lie on any tile or surface.
QImage RenderGlyph(Glyph glyph, int size, const QColor& ink, double inset = 0.0);

// Two letters (or one) in the application font, centred, as a glyph layer.
QImage RenderLetters(const QString& letters, int size, const QColor& ink);

} // namespace vkgen
