// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/UserDefaults.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {
std::unique_ptr<UserDefaults> &standardInstance()
{
    // Held by pointer so that setStandardFile() can replace the whole store.
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}
} // namespace

UserDefaults::UserDefaults(const QString &iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::defaultFilePath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(dir).filePath(QStringLiteral("Jelvane/Jelvane.ini"));
}

// Opens the default file only on first use; calling setStandardFile() earlier keeps that file from
// being opened here.
UserDefaults &UserDefaults::standardUserDefaults()
{
    auto &instance = standardInstance();
    if (!instance)
        instance = std::make_unique<UserDefaults>(defaultFilePath());
    return *instance;
}

// Destroys the previous store: references obtained from standardUserDefaults() become invalid, and
// defaults registered there must be registered again.
void UserDefaults::setStandardFile(const QString &iniPath)
{
    standardInstance() = std::make_unique<UserDefaults>(iniPath);
}

QString UserDefaults::fileName() const
{
    return m_settings->fileName();
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    // Merges into what is registered: a repeated key takes the newer value, other keys stay.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    const QVariant stored = m_settings->value(key);
    // Tests for presence, not truth: a stored false wins over a registered true. A key found in
    // neither place gives an invalid variant, which boolForKey() turns into false and
    // floatForKey() into 0.
    if (stored.isValid())
        return stored;
    return m_registered.value(key);
}

bool UserDefaults::boolForKey(const QString &key) const
{
    return objectForKey(key).toBool();
}

float UserDefaults::floatForKey(const QString &key) const
{
    return objectForKey(key).toFloat();
}

void UserDefaults::setObjectForKey(const QVariant &value, const QString &key)
{
    m_settings->setValue(key, value);
    // Writes through at once instead of waiting for QSettings to do so from the event loop, and
    // picks up changes other processes made to the file.
    m_settings->sync();
}

void UserDefaults::setBoolForKey(bool value, const QString &key)
{
    setObjectForKey(value, key);
}

void UserDefaults::setFloatForKey(float value, const QString &key)
{
    setObjectForKey(value, key);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    // Afterwards the registered default, if there is one, answers for the key again. QSettings
    // also removes keys nested below this one, such as "a/b" when removing "a".
    m_settings->remove(key);
    m_settings->sync();
}
