// A small key-value store with the shape of a per-user registry key, kept as
// files. Its one use is the run-at-log-on value: the "Run" key is the XDG
// autostart folder, and each value is a desktop entry "<name>.desktop" whose
// Exec line holds the value's text, so the desktop session starts it at
// log-on. Results are true on success and false otherwise.
#pragma once

#include <QString>

class CRegistry {
public:
    // The per-user run-at-log-on key: <XDG config folder>/autostart.
    static CRegistry CurrentUserRun();

    // root: an existing folder; subkey: the key's folder below it.
    CRegistry(QString root, QString subkey);
    virtual ~CRegistry();
    CRegistry(const CRegistry&) = default;
    CRegistry& operator=(const CRegistry&) = default;

    // Succeeds when the root exists; the key's folder is made (0700) by the
    // first write.
    bool Open();
    // False, and value unchanged, when the value is missing; an empty value
    // that was written reads as true and empty.
    bool ReadString(const QString& name, QString& value);
    // Creates or replaces the value. Texts with line breaks are refused.
    bool WriteString(const QString& name, const QString& value);
    bool DeleteValue(const QString& name);
    void Close();

    // The file that holds a value (exposed for the tests).
    QString ValuePath(const QString& name) const;

private:
    bool IsUsableName(const QString& name) const;

    QString m_subkey;
    QString m_root;
    bool m_open = false;
};
