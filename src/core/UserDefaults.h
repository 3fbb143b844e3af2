// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class QSettings;

// The per-user settings store: an INI file (QSettings) with an in-memory registration domain
// that answers only for keys the user has never stored.
class UserDefaults
{
public:
    explicit UserDefaults(const QString &iniPath);
    ~UserDefaults();

    // The process-wide store; its file is the XDG config one unless redirected (tests).
    static UserDefaults &standardUserDefaults();
    static void setStandardFile(const QString &iniPath);
    static QString defaultFilePath();

    QString fileName() const;

    void registerDefaults(const QVariantMap &defaults);

    QVariant objectForKey(const QString &key) const;
    // What registerDefaults gave for the key, whatever is stored.
    QVariant registeredDefault(const QString &key) const { return m_registered.value(key); }
    bool boolForKey(const QString &key) const;
    float floatForKey(const QString &key) const;

    void setObjectForKey(const QVariant &value, const QString &key);
    void setBoolForKey(bool value, const QString &key);
    void setFloatForKey(float value, const QString &key);
    void removeObjectForKey(const QString &key);

private:
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
};
