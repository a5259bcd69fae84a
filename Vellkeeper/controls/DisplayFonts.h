// The user's display font in its three sizes: small (the size divided by
// 1.2), normal and large (the size divided by 0.8), in tenths of a point as
// the program always made them. Labels take the small one, values the
// normal one and record descriptions the large one; the views follow a new
// choice at once through changed().
#pragma once

#include <QFont>
#include <QObject>
#include <QString>

class CDisplayFonts : public QObject {
    Q_OBJECT
public:
    static CDisplayFonts& Instance();

    // Face and size of the stored display font; "Open Sans" 12 when none
    // is stored. Rebuilds the fonts.
    void LoadFromPreferences();
    // A newly chosen face and size (in points): the fonts are made anew and
    // every open view takes them.
    void SetDisplayFont(const QString& face, int points);
    // (Re)makes the three fonts from the face and size and tells the views.
    void CreateDisplayFonts();

    const QString& Face() const { return m_face; }
    int Size() const { return m_nSize; }
    const QFont& Small() const { return m_small; }
    const QFont& Normal() const { return m_normal; }
    const QFont& Large() const { return m_large; }

    // Sizes in tenths of a point for a display font of `points`.
    static int SmallTenths(int points) { return static_cast<int>(points / 1.2 * 10); }
    static int LargeTenths(int points) { return static_cast<int>(points / 0.8 * 10); }

    static constexpr int kDefaultSize = 12;

signals:
    void changed();

private:
    CDisplayFonts();
    static QFont Make(const QString& face, int tenths);

    QString m_face;
    int m_nSize = kDefaultSize;
    QFont m_small;
    QFont m_normal;
    QFont m_large;
};
